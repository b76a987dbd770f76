/*
 * Answers questions about engine types by switching on the type code: how many bytes a value takes
 * in a record, a buffer or an index key, and which texts may stand as its default.
 * SetFieldPhysicalSize writes the stored size into the descriptor and GetFieldKeySize reads it
 * back, so it must run first. The rest are comparisons for sorted lists, each reduced to -1, 0 or
 * 1. No state is kept between calls.
 */
#include "engine/storage/DataTypes.h"

#include <algorithm>

#include "engine/base/CanonicalText.h"
#include "engine/base/NumberText.h"
#include "engine/storage/FieldDescriptor.h"

namespace tarn {

std::uint16_t GetFixedStoredSize(TEngineDataType type) {
  switch (type) {
    case dt::Date:
    case dt::Integer:
    case dt::Time:
      return 4;
    case dt::Blob:
    case dt::Float:
    case dt::Timestamp:
    case dt::LargeInt:
      return 8;
    case dt::Boolean:
    case dt::SmallInt:
    case dt::Word:
      return 2;
    case dt::BCD:
      return 34;
    default:
      return 0;
  }
}

void SetFieldPhysicalSize(TFieldDescriptor& field) {
  switch (field.DataType) {
    case dt::String: {
      // Wide strings keep two bytes per character; both forms add the
      // terminating zero. A declared size too large for the 16-bit stored size
      // (only a damaged or invalid definition has one; verification refuses
      // it) is held at the largest stored size instead of wrapping round to a
      // small one that the text would overrun.
      const std::uint32_t stored =
          field.SubType == st::WideString ? field.Size * 2u + 1u : static_cast<std::uint32_t>(field.Size) + 1u;
      // A Size of 20 is stored as 21 bytes, or 41 when wide. A wide Size of 40,000 works out at
      // 80,001 and is held at 65,535.
      field.PhysicalSize = static_cast<std::uint16_t>(std::min<std::uint32_t>(stored, 0xFFFFu));
      break;
    }
    default: {
      const std::uint16_t fixed = GetFixedStoredSize(field.DataType);
      // A fixed size of 0 means the declaration decides, so Bytes and VarBytes keep their declared
      // Size, without the extra byte strings get.
      field.PhysicalSize = fixed != 0 ? fixed : field.Size;
      break;
    }
  }
}

void SetFieldPhysicalScale(TFieldDescriptor& field) { field.PhysicalScale = field.Scale; }

std::uint32_t GetMaxValueSize(TEngineDataType type, TEngineSubType subType) {
  switch (type) {
    case dt::String:
      // A wide string holds up to 256 characters stored two bytes each, plus
      // the terminating zero; the largest plain buffer covers that too.
      if (subType == st::Guid) return 39;
      return MaxValueBufferSize;
    case dt::Blob:
    case dt::Bytes:
    case dt::VarBytes:
      return MaxValueBufferSize;
    case dt::Date:
    case dt::Integer:
    case dt::Time:
      return 4;
    case dt::Boolean:
    case dt::SmallInt:
    case dt::Word:
      return 2;
    case dt::Float:
    case dt::Timestamp:
    case dt::LargeInt:
      return 8;
    case dt::BCD:
      return 34;
    default:
      return 0;
  }
}

std::uint32_t GetFieldKeySize(const TFieldDescriptor& field) {
  // A BCD key part takes 8 bytes although the record holds 34, so key offsets must come from here
  // and not from PhysicalSize.
  if (field.DataType == dt::BCD) return 8;
  return field.PhysicalSize;
}

namespace {

template <typename T>
int CompareValues(T a, T b) {
  // Compares instead of subtracting, because the difference of two unsigned or far-apart values
  // can wrap and give the wrong sign.
  return a < b ? -1 : (b < a ? 1 : 0);
}

int Normalized(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// Blanks and control characters at both ends go.
std::string TrimBlanks(const std::string& s) {
  // The cast keeps characters from 128 up out of the blanks; as signed chars they would be
  // negative and get trimmed.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::size_t first = 0;
  std::size_t last = s.size();
  while (first < last && blank(s[first])) ++first;
  while (last > first && blank(s[last - 1])) --last;
  return s.substr(first, last - first);
}

bool SameWord(const std::string& text, const char* word) { return CompareShortText(text, word) == 0; }

}  // namespace

// Empty text passes for every type, Blob included, because it is tested before the switch. A Blob
// refuses any other text.
bool IsValidDefaultValue(const std::string& text, TEngineDataType type) {
  if (type == dt::String || type == dt::Bytes || type == dt::VarBytes) return true;
  if (text.empty()) return true;
  switch (type) {
    case dt::Blob:
      return false;
    case dt::Boolean:
      return IsValidSQLBooleanText(text);
    case dt::SmallInt:
      return IsValidSmallIntText(text);
    case dt::Integer:
      return IsValidIntegerText(text);
    case dt::Word:
      return IsValidWordText(text);
    case dt::LargeInt:
      return IsValidLargeIntText(text);
    case dt::Float:
      return IsValidSQLFloatText(text);
    case dt::BCD:
      return IsValidSQLCurrText(text);
    case dt::Date:
      return SameWord(text, "CURRENT_DATE") || IsValidSQLDateText(text);
    case dt::Time:
      return SameWord(text, "CURRENT_TIME") || IsValidSQLTimeText(text);
    case dt::Timestamp:
      // A timestamp also takes a date or a time alone, and any of the three keywords, while Date
      // and Time each take just their own.
      return SameWord(text, "CURRENT_TIMESTAMP") || SameWord(text, "CURRENT_DATE") || SameWord(text, "CURRENT_TIME") ||
             IsValidSQLDateText(text) || IsValidSQLDateTimeText(text) || IsValidSQLTimeText(text);
    default:
      return true;
  }
}

int CompareLocaleCharOrder(TLocaleId locale, char a, char b) { return Normalized(CompareLocaleChar(locale, a, b)); }

int CompareRegisteredFileNames(const std::string& itemName, const std::string& name) {
  // Only the list's entry is trimmed; the name looked for is compared as given.
  return Normalized(CompareShortText(TrimBlanks(itemName), name));
}

int CompareOpenTableNames(const std::string& tableName, const std::string& name) {
  return Normalized(CompareShortText(TrimBlanks(tableName), name));
}

int CompareLocaleNames(const std::string& a, const std::string& b) {
  // Compares by byte value, with no locale rules, so "Z" sorts before "a".
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareByteRanges(std::int64_t rangeStart, std::int64_t position) { return CompareValues(rangeStart, position); }

int CompareBufferNumbers(std::uint32_t bufferNumber, std::uint32_t number) {
  return CompareValues(bufferNumber, number);
}

int CompareIntegerItems(std::int32_t item, std::int32_t key) { return CompareValues(item, key); }

int CompareTableLockSlots(std::uint32_t slotA, std::uint32_t slotB) { return CompareValues(slotA, slotB); }

}  // namespace tarn
