// Keys of an index and the one comparison every ordering decision of the
// B-tree goes through.
//
// A key of a primary or secondary index is, per key field in index order, a
// null-flag byte (1 = the field has a value) followed by the field's key
// bytes (GetFieldKeySize of them); an index that is not unique appends the
// record's RecordID as a 4-byte integer key, so that all its keys differ.
// A key of the text index is 68 bytes: a 3-byte prefix (non-null flag and
// the field number), a 61-byte word slot (at most 60 characters and a
// terminating zero) and the 4-byte RecordID.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/base/LocaleText.h"
#include "engine/storage/IndexDescriptor.h"

namespace tarn {

// Bytes of every buffer that holds a key of any index: a non-unique index
// whose fields sum to the largest key length still has room for its suffix.
constexpr std::size_t KeyBufferSize = MaxIndexKeyLength + 4;
using TKeyBuffer = std::array<std::uint8_t, KeyBufferSize>;

// How one key field takes part in a comparison.
struct TKeyFieldFormat {
  std::uint32_t KeySize = 0;  // key bytes after the null flag
  bool LocaleText = false;    // compared by the table locale's collation
  bool Descending = false;
};

class TIndexKeyComparer {
 public:
  // A primary or secondary index of key length keyLength made of fields.
  // Their key sizes with their null flags, plus 4 when not unique, must make
  // up keyLength, which must fit a key buffer: else the definition is
  // damaged and 8961 is raised with errorArgs.
  TIndexKeyComparer(std::vector<TKeyFieldFormat> fields, std::uint16_t keyLength, bool unique, TLocaleId locale,
                    const TErrorArgs& errorArgs = {});

  // The comparer of an index as its descriptor defines it; findField
  // resolves table field numbers (RecordID and RecordHash need none). With
  // a locale, String fields other than wide strings compare by collation;
  // a field is descending when its own flag says so.
  static TIndexKeyComparer ForIndex(std::uint8_t indexNumber, const TIndexDescriptor& index,
                                    const TFieldByNumber& findField, TLocaleId locale,
                                    const TErrorArgs& errorArgs = {});
  // The text index: prefix bytes, then the word by collation, then the
  // RecordID; the compared length plays no part.
  static TIndexKeyComparer ForTextIndex(TLocaleId locale);

  std::uint16_t GetKeyLength() const { return FKeyLength; }
  bool IsUnique() const { return FUnique; }
  bool IsTextIndex() const { return FTextIndex; }
  TLocaleId GetLocale() const { return FLocale; }
  // The bytes that hold field values: the key length less the RecordID
  // suffix of an index that is not unique.
  std::uint16_t GetFieldsLength() const { return FUnique ? FKeyLength : static_cast<std::uint16_t>(FKeyLength - 4); }
  // Whether keys order as their bytes do (no descending or collated field,
  // no text index).
  bool OrdersAsBytes() const { return FPlainBytes && !FTextIndex; }

  // -1, 0 or 1: the order of key1 relative to key2 over their first length
  // bytes (at most the key length). Comparing over 0 bytes answers 0.
  int Compare(const std::uint8_t* key1, const std::uint8_t* key2, std::uint32_t length) const;
  int Compare(const std::uint8_t* key1, const std::uint8_t* key2) const { return Compare(key1, key2, FKeyLength); }

 private:
  TIndexKeyComparer() = default;
  int CompareTextIndexKeys(const std::uint8_t* key1, const std::uint8_t* key2) const;

  std::vector<TKeyFieldFormat> FFields;
  std::uint16_t FKeyLength = 0;
  bool FUnique = true;
  bool FTextIndex = false;
  TLocaleId FLocale = 0;
  // No field is descending or collated: the key orders as its bytes do.
  bool FPlainBytes = false;
};

// -1 when a < b, 1 when a > b, else 0.
int CompareIntegers(std::int64_t a, std::int64_t b);

}  // namespace tarn
