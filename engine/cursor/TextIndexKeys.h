// The keys of a table's full-text index (index 31) as one operation changes
// them: one key per distinct word of a field value of a record.
//
// A key is 68 bytes: byte 0 the null flag (always 1), bytes 1-2 the field
// number in key form, bytes 3-63 the word (at most 60 characters)
// upper-cased under the table's locale and zero-filled, bytes 64-67 the
// record's RecordID in key form.
// The entry's reference is the record's physical record number.
//
// The changes are all or nothing: unless Keep is called, the destructor
// takes back every key this object put in or took out, newest first, so a
// record write that fails after its words leaves none of them behind.
//
// Runs under the table write lock or on a table opened exclusively.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/base/LocaleText.h"
#include "engine/cursor/IndexFilePageStore.h"
#include "engine/cursor/IndexKey.h"
#include "engine/storage/CacheCursor.h"
#include "engine/storage/IndexFile.h"

namespace tarn {

class TTextIndexKeys {
 public:
  TTextIndexKeys(TIndexFile& file, TCacheCursor* cursor, TLocaleId locale);
  ~TTextIndexKeys();
  TTextIndexKeys(const TTextIndexKeys&) = delete;
  TTextIndexKeys& operator=(const TTextIndexKeys&) = delete;

  // The key of word (at most its first 60 characters) in field for the
  // record with recordID, into key (a key buffer).
  void BuildKey(std::int16_t field, const std::string& word, std::int32_t recordID, std::uint8_t* key) const {
    BuildWordKey(FLocale, field, word, recordID, key);
  }
  static void BuildWordKey(TLocaleId locale, std::int16_t field, const std::string& word, std::int32_t recordID,
                           std::uint8_t* key);

  void Insert(const std::uint8_t* key, std::int32_t recordNumber);
  // Removes the entry equal to key; false, changing nothing, when there is
  // none.
  bool DeleteIfPresent(const std::uint8_t* key);
  // An entry equal to key names recordNumber.
  bool Contains(const std::uint8_t* key, std::int32_t recordNumber);

  // Whether any key was put in or taken out.
  bool Changed() const { return !FChanges.empty(); }
  // The operation succeeded: its changes stay.
  void Keep() { FKept = true; }

 private:
  struct TChange {
    bool Inserted;
    std::int32_t RecordNumber;
    std::vector<std::uint8_t> Key;
  };
  void TakeBack() noexcept;
  [[noreturn]] void RaiseDamaged() const;

  TLocaleId FLocale;
  TIndexKeyComparer FKeys;
  TIndexFilePageStore FStore;
  std::vector<TChange> FChanges;
  bool FKept = false;
};

}  // namespace tarn
