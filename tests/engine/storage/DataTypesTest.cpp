/*
 * Checks the rules that turn a field's type, subtype and declared size into stored, key and buffer
 * sizes, the test for default values given as text, and the comparison functions behind the
 * engine's sorted lists. Nearly all tests are tables of cases run through one function, so a new
 * type or rule is covered by adding a row. Stored size and scale are written into the field
 * descriptor, while the other functions return their answer. No engine, session or file is
 * involved.
 */
#include "engine/storage/DataTypes.h"

#include <gtest/gtest.h>

#include "engine/storage/FieldDescriptor.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// Sets the declared properties alone. The physical size and scale are left for the functions under
// test to fill in.
TFieldDescriptor Field(TEngineDataType type, TEngineSubType subType = st::None, std::uint16_t size = 0,
                       std::uint8_t scale = 0) {
  TFieldDescriptor f;
  f.DataType = type;
  f.SubType = subType;
  f.Size = size;
  f.Scale = scale;
  return f;
}

// One field as declared and the two sizes expected for it: the bytes its value takes in a record,
// without the flag byte in front, and the bytes it takes in an index key.
struct SizeCase {
  TEngineDataType type;
  TEngineSubType subType;
  std::uint16_t declared;
  std::uint16_t stored;
  std::uint32_t key;
};

TEST(DataTypes, StoredAndKeySizesFollowTypeSubtypeAndDeclaredSize) {
  // Text gets one terminating zero, so 30 characters take 31 bytes; wide text takes two bytes per
  // character and one zero, 2 x 30 + 1 = 61. For BCD the two results differ: 34 bytes in the
  // record, 8 in a key.
  const SizeCase cases[] = {
      {dt::String, st::None, 30, 31, 31},
      {dt::String, st::FixedChar, 30, 31, 31},
      {dt::String, st::WideString, 30, 61, 61},
      {dt::String, st::WideString, 256, 513, 513},
      {dt::String, st::Guid, 38, 39, 39},
      {dt::Date, st::None, 0, 4, 4},
      {dt::Blob, st::Memo, 0, 8, 8},
      {dt::Boolean, st::None, 0, 2, 2},
      {dt::SmallInt, st::None, 0, 2, 2},
      {dt::Integer, st::AutoInc, 0, 4, 4},
      {dt::Float, st::Money, 0, 8, 8},
      {dt::BCD, st::None, 0, 34, 8},
      {dt::Bytes, st::RecordHash, 16, 16, 16},
      {dt::Time, st::None, 0, 4, 4},
      {dt::Timestamp, st::None, 0, 8, 8},
      {dt::Word, st::None, 0, 2, 2},
      {dt::VarBytes, st::None, 200, 200, 200},
      {dt::LargeInt, st::None, 0, 8, 8},
      // Codes without table use keep their declared size.
      {dt::Unknown, st::None, 7, 7, 7},
      {13, st::None, 12, 12, 12},
  };
  for (const SizeCase& c : cases) {
    TFieldDescriptor f = Field(c.type, c.subType, c.declared);
    // A value that none of the cases expects, so a type the function forgot to handle shows up at
    // once.
    f.PhysicalSize = 9999;
    SetFieldPhysicalSize(f);
    EXPECT_EQ(f.PhysicalSize, c.stored) << "type " << int(c.type) << " subtype " << int(c.subType);
    EXPECT_EQ(GetFieldKeySize(f), c.key) << "type " << int(c.type) << " subtype " << int(c.subType);
  }
}

TEST(DataTypes, StringStoredSizeNeverWrapsRound) {
  // Only a damaged or invalid definition declares such sizes; its stored size
  // must still never come out smaller than the text it describes.
  struct Case {
    TEngineSubType subType;
    std::uint16_t declared;
    std::uint16_t stored;
  };
  // The stored size has 16 bits and stops at 65535. Plain text of 65535 would need 65536 and wrap
  // round to 0; wide text of 32768 would need 65537 and wrap to 1. The sizes just below, 65534 and
  // 32767, come to exactly 65535 and need no limit.
  const Case cases[] = {
      {st::None, 65534, 65535},       {st::None, 65535, 65535},       {st::FixedChar, 65535, 65535},
      {st::WideString, 32767, 65535}, {st::WideString, 32768, 65535}, {st::WideString, 65535, 65535},
  };
  for (const Case& c : cases) {
    TFieldDescriptor f = Field(dt::String, c.subType, c.declared);
    SetFieldPhysicalSize(f);
    EXPECT_EQ(f.PhysicalSize, c.stored) << "subtype " << int(c.subType) << " size " << c.declared;
  }
}

TEST(DataTypes, StoredScaleCopiesDeclaredScale) {
  TFieldDescriptor f = Field(dt::BCD, st::None, 0, 4);
  // Starts at another value than the 4 expected, so the check proves that the scale was copied.
  f.PhysicalScale = 9;
  SetFieldPhysicalScale(f);
  EXPECT_EQ(f.PhysicalScale, 4);
}

TEST(DataTypes, MaxValueSizeHoldsEveryValueOfTheType) {
  struct Case {
    TEngineDataType type;
    TEngineSubType subType;
    std::uint32_t size;
  };
  // The size depends on the type alone, with no declared length to go by, so text and byte types
  // get the largest buffer, 513 bytes. Codes without table use give 0 here, whereas their stored
  // size is the declared one.
  const Case cases[] = {
      {dt::String, st::None, 513},  {dt::String, st::FixedChar, 513}, {dt::String, st::Guid, 39},
      {dt::Blob, st::None, 513},    {dt::Bytes, st::None, 513},       {dt::VarBytes, st::None, 513},
      {dt::Date, st::None, 4},      {dt::Integer, st::None, 4},       {dt::Time, st::None, 4},
      {dt::Boolean, st::None, 2},   {dt::SmallInt, st::None, 2},      {dt::Word, st::None, 2},
      {dt::Float, st::None, 8},     {dt::Timestamp, st::None, 8},     {dt::LargeInt, st::None, 8},
      {dt::BCD, st::None, 34},      {dt::Unknown, st::None, 0},       {14, st::None, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetMaxValueSize(c.type, c.subType), c.size) << "type " << int(c.type) << " subtype " << int(c.subType);
}

TEST(DataTypes, WideStringValueBufferHoldsTheLargestStoredWideString) {
  // A wide string of 256 characters takes 2 x 256 bytes plus its terminating zero.
  TFieldDescriptor f = Field(dt::String, st::WideString, 256);
  SetFieldPhysicalSize(f);
  EXPECT_EQ(GetMaxValueSize(dt::String, st::WideString), 513u);
  // This is the rule callers depend on when they read any value into a buffer of this size: 2 x
  // 256 + 1 = 513 just fits. Raising the longest wide string means raising GetMaxValueSize as
  // well.
  EXPECT_GE(GetMaxValueSize(dt::String, st::WideString), f.PhysicalSize);
}

TEST(DataTypes, DefaultValueTextMustSuitTheType) {
  struct Case {
    const char* text;
    TEngineDataType type;
    bool valid;
  };
  // An empty text is accepted for both types tried with it, and for a BLOB it is the one accepted
  // default here. Numbers must fit the range of the type and use a point for decimals. Date and
  // time keywords ignore case; a timestamp also takes a date or a time alone, but a date does not
  // take CURRENT_TIME. Types without a rule accept any text.
  const Case cases[] = {
      {"anything at all", dt::String, true},
      {"\x01\xFF", dt::Bytes, true},
      {"x", dt::VarBytes, true},
      {"", dt::Blob, true},
      {"", dt::Date, true},
      {"1", dt::Blob, false},
      {"tRuE", dt::Boolean, true},
      {"FALSE", dt::Boolean, true},
      {"1", dt::Boolean, false},
      {" TRUE", dt::Boolean, false},
      {"70000", dt::Integer, true},
      {"70000", dt::SmallInt, false},
      {"70000", dt::Word, false},
      {"-32768", dt::SmallInt, true},
      {"65535", dt::Word, true},
      {"-1", dt::Word, false},
      {"2147483648", dt::Integer, false},
      {"9223372036854775807", dt::LargeInt, true},
      {"9223372036854775808", dt::LargeInt, false},
      {"12.5", dt::Float, true},
      {"12,5", dt::Float, false},
      {"1.2345", dt::BCD, true},
      {"1,5", dt::BCD, false},
      {"abc", dt::BCD, false},
      {"current_date", dt::Date, true},
      {"2026-02-28", dt::Date, true},
      {"2026-02-30", dt::Date, false},
      {"CURRENT_TIME", dt::Date, false},
      {"Current_Time", dt::Time, true},
      {"13:45:10", dt::Time, true},
      {"25:00", dt::Time, false},
      {"current_date", dt::Timestamp, true},
      {"CURRENT_TIMESTAMP", dt::Timestamp, true},
      {"current_time", dt::Timestamp, true},
      {"2026-01-05", dt::Timestamp, true},
      {"2026-01-05 10:30", dt::Timestamp, true},
      {"10:30", dt::Timestamp, true},
      {"tomorrow", dt::Timestamp, false},
      {"whatever", dt::Unknown, true},
      {"whatever", 14, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsValidDefaultValue(c.text, c.type), c.valid) << "'" << c.text << "' type " << int(c.type);
}

TEST(DataTypes, NameRulesTrimTheListedNameAndIgnoreCase) {
  // The first argument is the name from the list and the second the one being looked for. Swapping
  // them changes the result when either has blanks around it.
  EXPECT_EQ(CompareOpenTableNames("  Customer ", "CUSTOMER"), 0);
  EXPECT_EQ(CompareRegisteredFileNames("/data/cust.dat ", "/DATA/CUST.DAT"), 0);
  EXPECT_EQ(CompareOpenTableNames("Alpha", "beta"), -1);
  EXPECT_EQ(CompareOpenTableNames("gamma", "Beta"), 1);
  // Only the listed name is trimmed: a blank in the sought name counts.
  EXPECT_NE(CompareOpenTableNames("item", " item"), 0);
  EXPECT_EQ(CompareLocaleCharOrder(0, 'a', 'b'), -1);
  // An accented letter sorts after its base letter and is not equal to it, so the two remain
  // distinct in an ordered list.
  EXPECT_EQ(CompareLocaleCharOrder(0, '\xE9', 'e'), 1);
  EXPECT_EQ(CompareLocaleCharOrder(0, 'q', 'q'), 0);
}

TEST(DataTypes, SortedListRulesAnswerMinusOneZeroOrOne) {
  // A range start whose high word is negative sorts below every position.
  EXPECT_EQ(CompareByteRanges(-1, 0), -1);
  // The low 32 bits alone would give the opposite answer, 0 against 0xFFFFFFFF, so the high half
  // has to be compared first.
  EXPECT_EQ(CompareByteRanges(0x100000000LL, 0xFFFFFFFFLL), 1);
  EXPECT_EQ(CompareByteRanges(0x7FFFFFFFFFFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL), 0);
  // Buffer numbers are unsigned. Compared as signed values, 0x80000000 would be negative and come
  // before 1.
  EXPECT_EQ(CompareBufferNumbers(0x80000000u, 1), 1);
  // Rules out comparing by subtraction: the difference of -4,000,000,000 does not fit 32 bits and
  // would wrap to a positive number, reversing the order.
  EXPECT_EQ(CompareIntegerItems(-2000000000, 2000000000), -1);
  // A table without a slot (0) goes before every table holding one.
  EXPECT_EQ(CompareTableLockSlots(0, 1), -1);
  EXPECT_EQ(CompareTableLockSlots(4096, 12), 1);
  // Locale names compare case-sensitively, by byte.
  EXPECT_EQ(CompareLocaleNames("ANSI Standard", "ansi Standard"), -1);
  // Bytes compare as unsigned, so 0xE7 (231) comes after 'z' (122). The literal is split because
  // the 'a' that follows is a hexadecimal digit and would otherwise become part of the escape.
  EXPECT_EQ(CompareLocaleNames("Fran\xE7" "ais", "Franz"), 1);
  EXPECT_EQ(CompareLocaleNames("German", "German"), 0);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
