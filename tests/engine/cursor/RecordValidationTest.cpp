/*
 * Checks how minimum, maximum and required constraints are enforced on a record, and with which
 * error text. Small builders turn C++ values into stored field bytes, and a one-record table lays
 * out the fields, stores those bytes through the field writer and runs the constraint check. The
 * check's outcome comes back as a message string, empty for a pass, which the tests compare with
 * the expected texts. The tests change constraints directly in the table's own field list between
 * checks.
 */
#include "engine/cursor/RecordValidation.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/Bcd.h"
#include "engine/base/ConvertError.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/RecordImage.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using Bytes = std::vector<std::uint8_t>;

// Passed as the table locale to get English collation; the tables here otherwise use locale 0.
constexpr TLocaleId kEnglishUS = 0x0409;

// Builds a descriptor without number or offset, which TableRecord assigns. Type, subtype and size
// must be set before the two physical-size calls, since those take their input from the
// descriptor.
TFieldDescriptor Field(const std::string& name, TEngineDataType type, TEngineSubType subType = st::None,
                       std::uint16_t size = 0) {
  TFieldDescriptor f;
  f.FieldName = name;
  f.DataType = type;
  f.SubType = subType;
  f.Size = size;
  SetFieldPhysicalSize(f);
  SetFieldPhysicalScale(f);
  return f;
}

// Copies the value's bytes as they lie in memory, so T must be trivially copyable and exactly as
// wide as the field stores it: int16_t for a SmallInt, double for a Timestamp.
template <typename T>
Bytes Stored(T v) {
  Bytes bytes(sizeof v);
  std::memcpy(bytes.data(), &v, sizeof v);
  return bytes;
}

// The extra byte is the terminating zero, so "B" becomes 0x42, 0x00.
Bytes Text(const std::string& text) { return Bytes(text.c_str(), text.c_str() + text.size() + 1); }

// Writes each UTF-16 unit low byte first and ends with a two-byte zero: the euro sign U+20AC
// becomes AC 20, followed by 00 00.
Bytes Wide(const std::u16string& text) {
  Bytes bytes;
  for (char16_t u : text) {
    bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// The currency value counts ten-thousandths, so 100050 with 4 decimals stands for 10.005.
Bytes Bcd(TCurrency value, int decimals) {
  TStoredBCD bcd;
  CurrToStoredBCD(decimals, bcd, value);
  Bytes bytes(StoredBCDSize);
  bcd.StoreTo(bytes.data());
  return bytes;
}

// A table whose fields lie one after another from offset 25, and a record
// of it filled through the field writer.
class TableRecord {
 public:
  explicit TableRecord(std::vector<TFieldDescriptor> fields, TLocaleId locale = 0)
      : Fields(std::move(fields)), Access(locale, {.Database = "/data", .Table = "T"}) {
    std::uint16_t offset = RecordFieldsOffset;
    // Each field takes one byte more than its physical size, for the null flag that Offset points
    // at; the value follows it. An Integer at 25 has its flag at 25 and its value from 26, and the
    // next field starts at 30.
    for (std::size_t i = 0; i < Fields.size(); ++i) {
      Fields[i].FieldNumber = static_cast<std::int16_t>(i + 1);
      Fields[i].Offset = offset;
      offset = static_cast<std::uint16_t>(offset + Fields[i].PhysicalSize + 1);
    }
    // A zeroed record has all null flags clear, so every field is null until it is set.
    Record.assign(ComputeRecordSize(Fields, {}), 0);
  }

  // Positions count from 1, like field numbers. A null pointer is handed on to the writer in place
  // of value bytes.
  void Set(std::size_t position, const Bytes* value) {
    Access.WriteFieldValue(Fields[position - 1], Record, false, false, value ? value->data() : nullptr);
  }

  // The message of the violation raised, "" when the record passes.
  std::string Violation() {
    TFieldLookup lookup(Fields, Access.GetErrorArgs());
    try {
      // Only engine errors become a message. A conversion error from a malformed bound leaves this
      // method, and the last test depends on that.
      CheckFieldConstraints(lookup, Record, Access);
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorTableName, "T");
      EXPECT_EQ(e.ErrorDatabaseName, "/data");
      return e.what();
    }
    return "";
  }

  std::vector<TFieldDescriptor> Fields;
  TFieldAccess Access;
  Bytes Record;
};

std::string Below(const std::string& field) {
  return "Tarn Engine Error # 9730 The value for the field '" + field +
         "' in the table 'T' is below the minimum allowable value";
}
std::string Above(const std::string& field) {
  return "Tarn Engine Error # 9731 The value for the field '" + field +
         "' in the table 'T' is above the maximum allowable value";
}
std::string Required(const std::string& field) {
  return "Tarn Engine Error # 9732 A value must be provided for the field '" + field + "' in the table 'T'";
}

// An empty min or max leaves that side unbounded.
struct BoundCase {
  const char* name;
  TFieldDescriptor field;
  const char* min;
  const char* max;
  Bytes value;
  const char* outcome;  // "", "below" or "above"
};

TEST(RecordValidation, BoundsByType) {
  // Bounds are inclusive, so a value equal to one passes. Times are milliseconds since midnight:
  // 08:00 is 28800000 and 07:59 is 28740000, hence below. Timestamps are the day number times
  // 86400000 plus the milliseconds of that day. The last row's bounds, "z" to "a", would refuse
  // any ordered value, so its pass shows that Bytes fields skip the comparison.
  const BoundCase cases[] = {
      {"large integer at the bound", Field("N", dt::LargeInt), "", "5000000000", Stored<std::int64_t>(4999999999), ""},
      {"large integer past it", Field("N", dt::LargeInt), "", "5000000000", Stored<std::int64_t>(5000000001),
       "above"},
      {"time after the minimum", Field("N", dt::Time), "08:00", "", Stored<std::int32_t>((9 * 60 + 30) * 60000), ""},
      {"time before it", Field("N", dt::Time), "08:00", "", Stored<std::int32_t>((7 * 60 + 59) * 60000), "below"},
      {"time at the minimum", Field("N", dt::Time), "08:00", "", Stored<std::int32_t>(8 * 3600000), ""},
      // 2024-01-01 is day 738886.
      {"date on the minimum", Field("N", dt::Date), "2024-01-01", "2024-12-31", Stored<std::int32_t>(738886), ""},
      {"date the day before", Field("N", dt::Date), "2024-01-01", "2024-12-31", Stored<std::int32_t>(738885),
       "below"},
      {"timestamp a millisecond late", Field("N", dt::Timestamp), "", "2024-01-01 12:00",
       Stored<double>(738886.0 * 86400000 + 12 * 3600000 + 1), "above"},
      {"timestamp on the maximum", Field("N", dt::Timestamp), "", "2024-01-01 12:00",
       Stored<double>(738886.0 * 86400000 + 12 * 3600000), ""},
      {"integer", Field("N", dt::Integer), "-5", "5", Stored<std::int32_t>(-6), "below"},
      {"small integer", Field("N", dt::SmallInt), "-5", "5", Stored<std::int16_t>(6), "above"},
      // A word is unsigned: 40000 lies above 30000, not below 0.
      {"word", Field("N", dt::Word), "0", "30000", Stored<std::uint16_t>(40000), "above"},
      {"float", Field("N", dt::Float), "0.5", "", Stored<double>(0.25), "below"},
      {"BCD compares as currency", Field("N", dt::BCD), "", "10.005", Bcd(100051, 4), "above"},
      {"BCD on the bound", Field("N", dt::BCD), "", "10.005", Bcd(100050, 4), ""},
      {"boolean FALSE before TRUE", Field("N", dt::Boolean), "TRUE", "", Stored<std::uint16_t>(0), "below"},
      {"boolean TRUE after FALSE", Field("N", dt::Boolean), "", "false", Stored<std::uint16_t>(1), "above"},
      {"string compares case-sensitively", Field("N", dt::String, st::None, 10), "b", "", Text("B"), "below"},
      {"string below", Field("N", dt::String, st::None, 10), "B", "", Text("Abc"), "below"},
      {"string above", Field("N", dt::String, st::None, 10), "", "M", Text("Smith"), "above"},
      {"wide string by units", Field("N", dt::String, st::WideString, 10), "", "\xC9t\xE9", Wide(u"\u00C9t\u00E9s"),
       "above"},
      // The bound is Windows-1252 text: 0x80 is the euro sign.
      {"wide string equal to the bound", Field("N", dt::String, st::WideString, 10), "5\x80", "5\x80",
       Wide(u"5\u20AC"), ""},
      {"bytes carry no order", Field("N", dt::Bytes, st::None, 2), "z", "a", Bytes{1, 2}, ""},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are const, so the bounds go into a copy, and each case gets a fresh table.
    TFieldDescriptor f = c.field;
    f.MinValue = c.min;
    f.MaxValue = c.max;
    TableRecord table({f});
    table.Set(1, &c.value);
    const std::string outcome = c.outcome;
    EXPECT_EQ(table.Violation(), outcome.empty() ? "" : outcome == "below" ? Below("N") : Above("N"));
  }
}

// The steps build on one another: each changes a constraint or value left by the step before, so
// their order matters.
TEST(RecordValidation, NullValuesAndRequiredFields) {
  TFieldDescriptor name = Field("Name", dt::String, st::None, 10);
  TFieldDescriptor count = Field("Count", dt::Integer);
  count.MinValue = "1";
  TableRecord table({name, count});

  // A null integer skips its bounds.
  EXPECT_EQ(table.Violation(), "");
  // A null string is checked as the empty string, required or not.
  table.Fields[0].MinValue = "B";
  EXPECT_EQ(table.Violation(), Below("Name"));
  table.Fields[0].MinValue = "";

  // The writer stores blanks as null, which a required field refuses.
  table.Fields[0].Required = true;
  const Bytes blanks = Text("   ");
  table.Set(1, &blanks);
  // The byte at Offset is the null flag, and 0 means null.
  EXPECT_EQ(table.Record[table.Fields[0].Offset], 0);
  EXPECT_EQ(table.Violation(), Required("Name"));

  // Required comes before the bounds, and the first failing field stops the
  // check.
  table.Fields[0].MinValue = "zzz";
  table.Fields[1].Required = true;
  EXPECT_EQ(table.Violation(), Required("Name"));
  const Bytes smith = Text("Smith");
  table.Set(1, &smith);
  // Name now has a value, so Required is met and the bound decides: 'S' (0x53) sorts before 'z'
  // (0x7A).
  EXPECT_EQ(table.Violation(), Below("Name"));
  table.Fields[0].MinValue = "";
  EXPECT_EQ(table.Violation(), Required("Count"));
  // Zero is a value, not null: it satisfies Required and then fails the minimum of 1.
  const Bytes zero = Stored<std::int32_t>(0);
  table.Set(2, &zero);
  EXPECT_EQ(table.Violation(), Below("Count"));
}

TEST(RecordValidation, StringBoundsFollowTheTableLocale) {
  TFieldDescriptor name = Field("Name", dt::String, st::None, 10);
  name.MinValue = "B";
  const Bytes lower = Text("abc");
  // Locale 0 compares bytes: 'a' (0x61) lies above 'B' (0x42).
  TableRecord bytewise({name}, 0);
  bytewise.Set(1, &lower);
  EXPECT_EQ(bytewise.Violation(), "");
  // English collates letters before case: abc comes before B.
  TableRecord english({name}, kEnglishUS);
  english.Set(1, &lower);
  EXPECT_EQ(english.Violation(), Below("Name"));
}

// The bound is parsed during the check, so storing the value succeeds. The value must not be null,
// because a null number skips its bounds.
TEST(RecordValidation, ABoundThatIsNoValueRaisesTheConversionError) {
  TFieldDescriptor day = Field("Day", dt::Date);
  day.MinValue = "2024-13-01";
  TableRecord table({day});
  const Bytes value = Stored<std::int32_t>(738886);
  table.Set(1, &value);
  try {
    table.Violation();
    // Reached when the check passes and also when it reports an ordinary violation, as both return
    // normally.
    ADD_FAILURE() << "no conversion error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'2024-13-01' is not a valid date");
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
