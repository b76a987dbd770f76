/*
 * Builds a comparer from an index's definition and orders two keys with it. ForIndex turns each
 * key field into a size and two flags, and the public constructor checks that the sizes make up
 * the key length; ForTextIndex goes round both, as its layout is fixed. Compare then takes one of
 * three paths: the text layout, a single memcmp when no field is collated or descending, or a walk
 * field by field that stops at the first difference.
 */
#include "engine/cursor/IndexKey.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/storage/DataTypes.h"

namespace tarn {

namespace {

// Text-index key: prefix, word, RecordID.
constexpr std::uint32_t kTextPrefixSize = 3;
constexpr std::uint32_t kTextWordSize = 61;
// 3 + 61 = 64, so the RecordID takes bytes 64 to 67 of the key.
constexpr std::uint32_t kTextSuffixOffset = kTextPrefixSize + kTextWordSize;
constexpr std::uint32_t kTextSuffixSize = 4;

constexpr std::uint32_t kRecordIDKeySize = 4;
constexpr std::uint32_t kRecordHashKeySize = 16;
constexpr std::uint32_t kRecordIDSuffixSize = 4;

// memcmp promises only the sign of its result, while Compare answers exactly -1, 0 or 1.
int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

const char* Text(const std::uint8_t* key) { return reinterpret_cast<const char*>(key); }

}  // namespace

// A subtraction could overflow for values far apart, such as the smallest integer and 1.
int CompareIntegers(std::int64_t a, std::int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

TIndexKeyComparer::TIndexKeyComparer(std::vector<TKeyFieldFormat> fields, std::uint16_t keyLength, bool unique,
                                     TLocaleId locale, const TErrorArgs& errorArgs)
    : FFields(std::move(fields)), FKeyLength(keyLength), FUnique(unique), FLocale(locale) {
  // Summed in 64 bits, so that damaged sizes do not wrap round to a matching length. One 4-byte
  // field in an index that is not unique gives 4 + 4 + 1 = 9.
  std::uint64_t total = FUnique ? 0 : kRecordIDSuffixSize;
  for (const TKeyFieldFormat& field : FFields) total += static_cast<std::uint64_t>(field.KeySize) + 1;
  if (FFields.empty() || total != FKeyLength || FKeyLength > KeyBufferSize) RaiseError(err::HeaderCorrupt, errorArgs);
  FPlainBytes = std::none_of(FFields.begin(), FFields.end(),
                             [](const TKeyFieldFormat& field) { return field.LocaleText || field.Descending; });
}

TIndexKeyComparer TIndexKeyComparer::ForIndex(std::uint8_t indexNumber, const TIndexDescriptor& index,
                                              const TFieldByNumber& findField, TLocaleId locale,
                                              const TErrorArgs& errorArgs) {
  if (indexNumber == TextIndexNumber) return ForTextIndex(locale);
  std::vector<TKeyFieldFormat> fields;
  // With a stored count beyond the limit, no more than MaxIndexKeyFields slots are read; a count
  // of 0 leaves no fields, which the constructor refuses.
  const std::size_t count = std::min<std::size_t>(index.KeyFieldCount, MaxIndexKeyFields);
  for (std::size_t k = 0; k < count; ++k) {
    TKeyFieldFormat format;
    format.Descending = index.FieldDescending[k] != 0;
    const std::int16_t number = index.KeyFields[k];
    if (number == RecordIDFieldNumber) {
      format.KeySize = kRecordIDKeySize;
    } else if (number == RecordHashFieldNumber) {
      format.KeySize = kRecordHashKeySize;
    } else {
      // A number not handled above must be positive to be looked up; zero or less ends as a
      // corrupt header.
      const TFieldDescriptor* field = number > 0 ? findField(number) : nullptr;
      if (field == nullptr || field->DataType == dt::Blob) RaiseError(err::HeaderCorrupt, errorArgs);
      format.KeySize = GetFieldKeySize(*field);
      // Wide strings are UTF-16 units: they order by their bytes.
      format.LocaleText = locale != 0 && field->DataType == dt::String && field->SubType != st::WideString;
    }
    fields.push_back(format);
  }
  return TIndexKeyComparer(std::move(fields), index.KeyLength, index.Unique, locale, errorArgs);
}

TIndexKeyComparer TIndexKeyComparer::ForTextIndex(TLocaleId locale) {
  TIndexKeyComparer comparer;
  comparer.FKeyLength = TextIndexKeyLength;
  comparer.FUnique = false;
  comparer.FTextIndex = true;
  comparer.FLocale = locale;
  return comparer;
}

int TIndexKeyComparer::Compare(const std::uint8_t* key1, const std::uint8_t* key2, std::uint32_t length) const {
  if (FTextIndex) return CompareTextIndexKeys(key1, key2);
  const std::uint32_t limit = std::min<std::uint32_t>(length, FKeyLength);
  // Field by field the comparison would go over the same bytes in order.
  if (FPlainBytes) return Sign(std::memcmp(key1, key2, limit));
  // A length short of the whole key compares just its leading part. With one collated 4-byte field
  // and a key length of 9, length 5 ends after the field and ignores the RecordID, while 9 brings
  // it in.
  std::uint32_t offset = 0;
  for (const TKeyFieldFormat& field : FFields) {
    if (offset >= limit) return 0;
    const std::uint32_t left = limit - offset;
    int result;
    std::uint32_t covered;
    if (field.LocaleText) {
      // The null flag first, so a null sorts before every value (after, in
      // a descending field); then as many characters as the length leaves.
      result = CompareBytes(key1 + offset, key2 + offset, 1, field.Descending);
      covered = 1;
      if (result == 0) {
        // left is at least 1 here, so left - 1 cannot wrap. With a KeySize of 20 and 6 bytes left,
        // 5 characters are compared.
        const std::uint32_t chars = std::min(field.KeySize, left - 1);
        // A length of 0 would ask for the whole texts.
        if (chars > 0) {
          result = Sign(CompareLocaleText(FLocale, Text(key1 + offset + 1), Text(key2 + offset + 1), false,
                                          static_cast<std::uint16_t>(chars)));
          // CompareBytes is given the direction itself; the collation result has to be turned
          // round here.
          if (field.Descending) result = -result;
        }
        covered += chars;
      }
    } else {
      covered = std::min(field.KeySize + 1, left);
      result = CompareBytes(key1 + offset, key2 + offset, static_cast<std::uint16_t>(covered), field.Descending);
    }
    if (result != 0) return result;
    offset += covered;
  }
  // The RecordID suffix of an index that is not unique, always ascending.
  if (offset < limit) return CompareBytes(key1 + offset, key2 + offset, static_cast<std::uint16_t>(limit - offset), false);
  return 0;
}

int TIndexKeyComparer::CompareTextIndexKeys(const std::uint8_t* key1, const std::uint8_t* key2) const {
  int result = CompareBytes(key1, key2, kTextPrefixSize, false);
  if (result != 0) return result;
  result = Sign(CompareLocaleText(FLocale, Text(key1 + kTextPrefixSize), Text(key2 + kTextPrefixSize), false,
                                  static_cast<std::uint16_t>(kTextWordSize)));
  if (result != 0) return result;
  // Reached when prefix and word are equal, so the entries of one word in many records are ordered
  // by RecordID.
  return CompareBytes(key1 + kTextSuffixOffset, key2 + kTextSuffixOffset, kTextSuffixSize, false);
}

}  // namespace tarn
