// The SQL runner's value text: one row per type and edge, stored bytes in,
// exact text out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/Bcd.h"
#include "engine/base/DateTime.h"
#include "engine/base/LittleEndian.h"
#include "engine/sql/tools/ValuePrinter.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

using TBytes = std::vector<std::uint8_t>;

// Sets Scale and PhysicalScale to the same number. The BCD rows rely on it, as the decimals
// printed follow the field's scale.
TFieldDescriptor Field(TEngineDataType type, TEngineSubType subType = st::None, std::uint8_t scale = 0) {
  TFieldDescriptor field = MakeField(1, "F", type, 0, 0, subType);
  field.Scale = scale;
  field.PhysicalScale = scale;
  return field;
}

// Takes the characters as they are, with no terminating zero, for memo values and for strings that
// lack one. Text below adds the zero.
TBytes Bytes(const std::string& text) { return TBytes(text.begin(), text.end()); }
TBytes Text(const std::string& text) {
  TBytes bytes = Bytes(text);
  bytes.push_back(0);
  return bytes;
}
// Two bytes for each UTF-16 code unit, low byte first, and two zero bytes left at the end as
// terminator. A character outside the basic plane takes two units, so the "wide" row has four
// units and 10 bytes.
TBytes Wide(const std::u16string& text) {
  TBytes bytes(text.size() * 2 + 2, 0);
  for (std::size_t i = 0; i < text.size(); ++i) WriteU16LE(bytes.data() + 2 * i, text[i]);
  return bytes;
}
// Also carries signed and Boolean values: 0xFFFB is 65531, which read as a signed 16-bit number is
// 65531 - 65536 = -5.
TBytes U16(std::uint16_t v) {
  TBytes b(2);
  WriteU16LE(b.data(), v);
  return b;
}
// Serves dates and times as well as integers: a date is stored as its day number and a time as its
// milliseconds since midnight.
TBytes I32(std::int32_t v) {
  TBytes b(4);
  WriteI32LE(b.data(), v);
  return b;
}
TBytes I64(std::int64_t v) {
  TBytes b(8);
  WriteI64LE(b.data(), v);
  return b;
}
TBytes F64(double v) {
  TBytes b(8);
  WriteF64LE(b.data(), v);
  return b;
}
// The amount is in ten-thousandths whatever the scale: 125000 at scale 2 is 12.50, and 12345 at
// scale 6 is 1.234500.
TBytes Bcd(TCurrency amount, int scale) {
  TBytes b(StoredBCDSize);
  TStoredBCD bcd;
  CurrToStoredBCD(scale, bcd, amount);
  bcd.StoreTo(b.data());
  return b;
}

// Day number of a date, where 0001-01-01 is day 1. EXPECT is used because ASSERT cannot stand in a
// function that returns a value.
std::int32_t Day(int year, int month, int day) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDate(year, month, day, value));
  TTimeStamp stamp;
  EXPECT_TRUE(TryDateTimeToTimeStamp(value, stamp));
  return stamp.Date;
}

// Milliseconds since midnight: 13:07:09.045 gives ((13 * 60 + 7) * 60 + 9) * 1000 + 45 = 47229045.
// The last millisecond of a day is 86399999, well inside 32 bits.
constexpr std::int32_t Ms(int h, int m, int s, int ms) { return ((h * 60 + m) * 60 + s) * 1000 + ms; }

struct TCase {
  const char* What;
  TFieldDescriptor Field;
  TBytes Value;
  std::string Text;
};

// Runs the rows through one printer with the null flag off. What labels the failing row in the
// trace.
void ExpectTexts(const std::vector<TCase>& cases, TLocaleId locale = 0) {
  const TValuePrinter printer(locale);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(printer.FormatValue(c.Field, false, c.Value), c.Text);
  }
}

// A null prints as a backslash and N, whatever the type, and needs no value bytes. A text holding
// those two characters stays distinct, because its backslash is doubled.
TEST(ValuePrinterTest, NullIsABackslashN) {
  const TValuePrinter printer(0);
  for (TEngineDataType type : {dt::String, dt::Integer, dt::Float, dt::Blob, dt::Date}) {
    SCOPED_TRACE(static_cast<int>(type));
    EXPECT_EQ(printer.FormatValue(Field(type), true, {}), "\\N");
  }
}

// Single-byte text is converted from the code page, so 0x80 becomes the euro sign in three UTF-8
// bytes. A surrogate without its partner becomes U+FFFD. The zero inside "ab\0cd" needs the
// explicit length 5, or std::string would already stop there.
TEST(ValuePrinterTest, TextIsEscapedAndWrittenAsUtf8) {
  ExpectTexts({
      {"plain", Field(dt::String), Text("Anna Berg"), "Anna Berg"},
      {"empty", Field(dt::String), Text(""), ""},
      {"escapes", Field(dt::String), Text("a\\b\tc\rd\ne"), "a\\\\b\\tc\\rd\\ne"},
      {"up to the terminating zero", Field(dt::String), Bytes(std::string("ab\0cd", 5)), "ab"},
      {"without a terminating zero", Field(dt::String), Bytes("abc"), "abc"},
      {"code page 1252", Field(dt::String), Text("caf\xE9 \x80 \x9C"), "caf\xC3\xA9 \xE2\x82\xAC \xC5\x93"},
      {"fixed length", Field(dt::String, st::FixedChar), Text("ab  "), "ab  "},
      {"wide", Field(dt::String, st::WideString), Wide(u"\u00C4\t\U0001F600"), "\xC3\x84\\t\xF0\x9F\x98\x80"},
      {"a lone surrogate", Field(dt::String, st::WideString), Wide(u"a\xD800z"), "a\xEF\xBF\xBDz"},
      {"memo", Field(dt::Blob, st::Memo), Bytes("line 1\r\nline \\2\xE9"), "line 1\\r\\nline \\\\2\xC3\xA9"},
  });
}

// Zero bytes are printed and not taken as an end. An empty BLOB gives "0x", which keeps it apart
// from a null.
TEST(ValuePrinterTest, BytesAndBlobsAreLowerCaseHex) {
  ExpectTexts({
      {"graphic", Field(dt::Blob, st::Graphic), TBytes{0x00, 0xAB, 0xFF}, "0x00abff"},
      {"other BLOB", Field(dt::Blob), TBytes{0x5C, 0x0A}, "0x5c0a"},
      {"empty BLOB", Field(dt::Blob), TBytes{}, "0x"},
      {"bytes", Field(dt::Bytes), TBytes{0xDE, 0xAD, 0x00}, "0xdead00"},
      {"variable bytes", Field(dt::VarBytes), TBytes{0x02, 0x00, 0x7F}, "0x02007f"},
  });
}

// Floats use the fewest digits that read back to the same value, written plainly from 1e-5 up to
// 1e15 and with an exponent outside that range. BCD values keep all decimals of their scale, so
// zero at scale 3 is "0.000".
TEST(ValuePrinterTest, NumbersAndBooleans) {
  ExpectTexts({
      {"true", Field(dt::Boolean), U16(1), "TRUE"},
      {"false", Field(dt::Boolean), U16(0), "FALSE"},
      {"small integer", Field(dt::SmallInt), U16(0xFFFB), "-5"},
      {"word", Field(dt::Word), U16(65535), "65535"},
      {"integer", Field(dt::Integer), I32(INT32_MIN), "-2147483648"},
      {"auto-increment", Field(dt::Integer, st::AutoInc), I32(42), "42"},
      {"large integer", Field(dt::LargeInt), I64(INT64_MIN), "-9223372036854775808"},
      {"float", Field(dt::Float), F64(0.1), "0.1"},
      {"whole float", Field(dt::Float), F64(100), "100"},
      {"zero", Field(dt::Float), F64(0), "0"},
      {"negative", Field(dt::Float), F64(-2.5), "-2.5"},
      {"shortest round trip", Field(dt::Float), F64(1.0 / 3), "0.3333333333333333"},
      {"money", Field(dt::Float, st::Money), F64(35.5), "35.5"},
      {"1e15 is plain", Field(dt::Float), F64(1e15), "1000000000000000"},
      {"beyond 1e15 an exponent", Field(dt::Float), F64(1e16), "1e+16"},
      {"just beyond 1e15", Field(dt::Float), F64(1000000000000000.2), "1.0000000000000002e+15"},
      {"1e-5 is plain", Field(dt::Float), F64(1e-5), "0.00001"},
      {"below 1e-5 an exponent", Field(dt::Float), F64(1.5e-7), "1.5e-07"},
      {"negative exponent form", Field(dt::Float), F64(-2e20), "-2e+20"},
      {"BCD with its scale", Field(dt::BCD, st::None, 2), Bcd(125000, 2), "12.50"},
      {"BCD without decimals", Field(dt::BCD, st::None, 0), Bcd(70000, 0), "7"},
      {"BCD of four decimals", Field(dt::BCD, st::None, 4), Bcd(-1, 4), "-0.0001"},
      {"BCD below one", Field(dt::BCD, st::None, 2), Bcd(-5000, 2), "-0.50"},
      {"BCD zero", Field(dt::BCD, st::None, 3), Bcd(0, 3), "0.000"},
      {"BCD of six decimals", Field(dt::BCD, st::None, 6), Bcd(12345, 6), "1.234500"},
  });
}

TEST(ValuePrinterTest, DatesTimesAndTimestamps) {
  const std::int32_t day = Day(2026, 12, 13);
  // Milliseconds appear only when they are not zero, padded to three digits. A timestamp is one
  // double, day number times MSecsPerDay plus the time; the day is cast first so the product is
  // formed in floating point, where it is still exact.
  ExpectTexts({
      {"date", Field(dt::Date), I32(day), "2026-12-13"},
      {"first day", Field(dt::Date), I32(1), "0001-01-01"},
      {"last day", Field(dt::Date), I32(MaxDayNumber), "9999-12-31"},
      {"time", Field(dt::Time), I32(Ms(13, 7, 9, 0)), "13:07:09"},
      {"time with milliseconds", Field(dt::Time), I32(Ms(13, 7, 9, 45)), "13:07:09.045"},
      {"midnight", Field(dt::Time), I32(0), "00:00:00"},
      {"last millisecond", Field(dt::Time), I32(Ms(23, 59, 59, 999)), "23:59:59.999"},
      {"timestamp", Field(dt::Timestamp), F64(static_cast<double>(day) * MSecsPerDay + Ms(8, 30, 0, 0)),
       "2026-12-13 08:30:00"},
      {"timestamp with milliseconds", Field(dt::Timestamp), F64(static_cast<double>(day) * MSecsPerDay + 1),
       "2026-12-13 00:00:00.001"},
  });
}

// The stored length is checked against the type: 4 bytes for a large integer that needs 8, and 8
// bytes for a BCD value, must both throw.
TEST(ValuePrinterTest, AShortValueIsRefusedRatherThanOverread) {
  const TValuePrinter printer(0);
  EXPECT_THROW(printer.FormatValue(Field(dt::LargeInt), false, I32(1)), std::length_error);
  EXPECT_THROW(printer.FormatValue(Field(dt::BCD, st::None, 2), false, I64(1)), std::length_error);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
