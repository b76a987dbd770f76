/*
 * Checks how a new record is filled from the default texts of its fields: the stored bytes, the
 * null flags, the conversion errors and the constraint check that follows. Field builds a
 * descriptor, and TableRecord lays the descriptors out over a buffer of junk bytes. Its Init runs
 * InitRecord on that buffer with a fixed clock and GUID, and the tests compare the result with
 * bytes packed by the small helpers. Two tests call InitRecord directly, because they need a
 * moving clock or the engine's own sources.
 */
#include "engine/cursor/RecordDefaults.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/Bcd.h"
#include "engine/base/CanonicalText.h"
#include "engine/base/ConvertError.h"
#include "engine/base/LittleEndian.h"
#include "engine/cursor/RecordValidation.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/RecordImage.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using Bytes = std::vector<std::uint8_t>;

const std::string kGuid = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";

TFieldDescriptor Field(const std::string& name, TEngineDataType type, TEngineSubType subType = st::None,
                       std::uint16_t size = 0, const std::string& defaultText = "") {
  TFieldDescriptor f;
  f.FieldName = name;
  f.DataType = type;
  f.SubType = subType;
  f.Size = size;
  f.DefaultValue = defaultText;
  // Both derive from the members set above, so they come last: a String of size 10 gets 11 value
  // bytes, a String of size 4 gets 5.
  SetFieldPhysicalSize(f);
  SetFieldPhysicalScale(f);
  return f;
}

Bytes Text(const std::string& text, std::size_t room) {
  Bytes bytes(text.begin(), text.end());
  bytes.resize(room, 0);
  return bytes;
}

// Units go in low byte first, at twice their index. A wide field of 4 characters has 9 value
// bytes, so two units fill bytes 0 to 3 and the rest stay zero.
Bytes Wide(const std::u16string& text, std::size_t room) {
  Bytes bytes(room, 0);
  for (std::size_t i = 0; i < text.size(); ++i) WriteU16LE(bytes.data() + 2 * i, text[i]);
  return bytes;
}

// Copies the value as it lies in memory, so T must have the exact width of the field. Callers name
// T because a plain literal would be an int.
template <typename T>
Bytes Stored(T v) {
  Bytes bytes(sizeof v);
  std::memcpy(bytes.data(), &v, sizeof v);
  return bytes;
}

// value counts ten-thousandths, so 12.345 is passed as 123450; decimals is the scale at which the
// number is packed.
Bytes Bcd(TCurrency value, int decimals) {
  TStoredBCD bcd;
  CurrToStoredBCD(decimals, bcd, value);
  Bytes bytes(StoredBCDSize);
  bcd.StoreTo(bytes.data());
  return bytes;
}

TTimeStamp StampOf(TDateTime value) {
  TTimeStamp stamp;
  EXPECT_TRUE(TryDateTimeToTimeStamp(value, stamp));
  return stamp;
}

// A timestamp is stored as one double of milliseconds. day is widened before the multiplication,
// since the product for a present-day date does not fit 32 bits.
double Ms(std::int32_t day, std::int32_t ms) { return static_cast<double>(day) * MSecsPerDay + ms; }

// The moment every CURRENT_* default of these tests sees: 2026-12-12 at
// 14:30:15.250.
const TDateTime kNow = SQLTextToDateTime("2026-12-12 14:30:15.250");
// Must stay below kNow, since constants of one file are initialised in the order written. Its time
// part is 50400000 + 1800000 + 15250 = 52215250 ms, the number the expected values use.
const TTimeStamp kNowStamp = StampOf(kNow);

// A table whose fields lie one after another from offset 25.
class TableRecord {
 public:
  // A slot is one null-flag byte followed by PhysicalSize value bytes, so two Timestamp fields of
  // 8 bytes start at 25 and 34.
  explicit TableRecord(std::vector<TFieldDescriptor> fields)
      : Fields(std::move(fields)), Access(0, {.Database = "/data", .Table = "T"}) {
    std::uint16_t offset = RecordFieldsOffset;
    for (std::size_t i = 0; i < Fields.size(); ++i) {
      Fields[i].FieldNumber = static_cast<std::int16_t>(i + 1);
      Fields[i].Offset = offset;
      offset = static_cast<std::uint16_t>(offset + Fields[i].PhysicalSize + 1);
    }
    // The buffer starts as 0xEE and not as zero, so that a byte InitRecord leaves uncleared shows
    // up in the comparisons.
    Record.assign(ComputeRecordSize(Fields, {}), 0xEE);
  }

  void Init() {
    TFieldLookup lookup(Fields, Access.GetErrorArgs());
    InitRecord(lookup, Record, Access, {.Now = [] { return kNow; }, .NewGuid = [] { return kGuid; }});
  }
  std::uint8_t Flag(std::size_t position) const { return Record[Fields[position - 1].Offset]; }
  // position counts from 1. The whole slot behind the flag is returned, padding included, so
  // expected bytes must have the full physical size.
  Bytes Value(std::size_t position) const {
    const TFieldDescriptor& f = Fields[position - 1];
    return Bytes(Record.begin() + f.Offset + 1, Record.begin() + f.Offset + 1 + f.PhysicalSize);
  }

  std::vector<TFieldDescriptor> Fields;
  TFieldAccess Access;
  Bytes Record;
};

// Each case is a table of one field that must end up with flag 1 and the given bytes. Times are
// milliseconds of the day, so 13:45:30 is 49530000. A date alone gives a timestamp at midnight,
// and a time alone one on day DateDelta. Byte fields get a value but not their text: "abcd"
// becomes zeros.
TEST(RecordDefaults, EachTypeStoresItsDefault) {
  struct Case {
    const char* name;
    TFieldDescriptor field;
    Bytes stored;
  } cases[] = {
      {"string as given", Field("N", dt::String, st::None, 10, "Main St."), Text("Main St.", 11)},
      {"string trimmed by the writer", Field("N", dt::String, st::None, 10, "abc  "), Text("abc", 11)},
      {"CHAR keeps its blanks", Field("N", dt::String, st::FixedChar, 10, "abc  "), Text("abc  ", 11)},
      {"string cut to its size", Field("N", dt::String, st::None, 4, "abcdef"), Text("abcd", 5)},
      {"GUID text", Field("N", dt::String, st::Guid, 38, "current_guid"), Text(kGuid, 39)},
      {"wide string from the code page", Field("N", dt::String, st::WideString, 4, "5\x80"),
       Wide(u"5\u20AC", 9)},
      {"date", Field("N", dt::Date, st::None, 0, "2024-02-29"),
       Stored<std::int32_t>(StampOf(SQLTextToDate("2024-02-29")).Date)},
      {"current date in lower case", Field("N", dt::Date, st::None, 0, "current_date"),
       Stored<std::int32_t>(kNowStamp.Date)},
      {"time", Field("N", dt::Time, st::None, 0, "13:45:30"), Stored<std::int32_t>((13 * 3600 + 45 * 60 + 30) * 1000)},
      {"current time", Field("N", dt::Time, st::None, 0, "CURRENT_TIME"), Stored<std::int32_t>(52215250)},
      {"timestamp", Field("N", dt::Timestamp, st::None, 0, "2024-02-29 13:45"),
       Stored<double>(Ms(StampOf(SQLTextToDate("2024-02-29")).Date, (13 * 60 + 45) * 60000))},
      {"timestamp from a date", Field("N", dt::Timestamp, st::None, 0, "2024-02-29"),
       Stored<double>(Ms(StampOf(SQLTextToDate("2024-02-29")).Date, 0))},
      {"current timestamp", Field("N", dt::Timestamp, st::None, 0, "Current_Timestamp"),
       Stored<double>(Ms(kNowStamp.Date, 52215250))},
      {"timestamp of current date: midnight", Field("N", dt::Timestamp, st::None, 0, "CURRENT_DATE"),
       Stored<double>(Ms(kNowStamp.Date, 0))},
      {"timestamp of current time: on 1899-12-30", Field("N", dt::Timestamp, st::None, 0, "CURRENT_TIME"),
       Stored<double>(Ms(DateDelta, 52215250))},
      {"boolean true", Field("N", dt::Boolean, st::None, 0, "tRuE"), Stored<std::uint16_t>(1)},
      {"boolean false has a value", Field("N", dt::Boolean, st::None, 0, "FALSE"), Stored<std::uint16_t>(0)},
      {"small integer", Field("N", dt::SmallInt, st::None, 0, "-5"), Stored<std::int16_t>(-5)},
      {"word", Field("N", dt::Word, st::None, 0, "65535"), Stored<std::uint16_t>(65535)},
      {"integer", Field("N", dt::Integer, st::None, 0, "-70000"), Stored<std::int32_t>(-70000)},
      {"auto-increment", Field("N", dt::Integer, st::AutoInc, 0, "10"), Stored<std::int32_t>(10)},
      {"large integer", Field("N", dt::LargeInt, st::None, 0, "5000000000"), Stored<std::int64_t>(5000000000)},
      {"float", Field("N", dt::Float, st::None, 0, "2.5"), Stored<double>(2.5)},
      {"BCD at the stored scale", Field("N", dt::BCD, st::None, 2, "12.345"), Bcd(123450, 2)},
      {"bytes are zeros", Field("N", dt::Bytes, st::None, 4, "abcd"), Bytes(4, 0)},
      {"variable bytes are zeros", Field("N", dt::VarBytes, st::None, 6, "abcd"), Bytes(6, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case is const, so the scale is set on a copy. Field derived the physical scale while
    // Scale was still unset, so it has to be derived again here.
    TFieldDescriptor field = c.field;
    if (field.DataType == dt::BCD) {
      field.Scale = 2;
      SetFieldPhysicalScale(field);
    }
    TableRecord table({field});
    table.Init();
    EXPECT_EQ(table.Flag(1), 1);
    EXPECT_EQ(table.Value(1), c.stored);
  }
}

// Code has no default, Notes is a BLOB with one and Blank has only spaces, so all three must come
// out null and Name alone is set.
TEST(RecordDefaults, InitRecordClearsTheWholeRecordAndSkipsFieldsWithoutDefaults) {
  TFieldDescriptor name = Field("Name", dt::String, st::None, 10, "smith");
  name.CharCase = TFieldCharCase::fcUpperCase;
  TableRecord table({Field("Code", dt::Integer), name, Field("Notes", dt::Blob, st::Memo, 0, "x"),
                     Field("Blank", dt::String, st::None, 10, "   ")});
  table.Init();
  // The system area and every field without a value are zero.
  EXPECT_EQ(Bytes(table.Record.begin(), table.Record.begin() + RecordFieldsOffset), Bytes(RecordFieldsOffset, 0));
  EXPECT_EQ(table.Flag(1), 0);
  EXPECT_EQ(table.Value(1), Bytes(4, 0));
  // Case changes as for any stored text.
  EXPECT_EQ(table.Flag(2), 1);
  EXPECT_EQ(table.Value(2), Text("SMITH", 11));
  // A BLOB takes no default; blanks store as null.
  EXPECT_EQ(table.Flag(3), 0);
  EXPECT_EQ(table.Value(3), Bytes(table.Fields[2].PhysicalSize, 0));
  EXPECT_EQ(table.Flag(4), 0);
  // The first byte behind the last slot: its offset, one flag byte and its value bytes. Whatever
  // the record holds from there on must be zero too.
  const std::size_t end = table.Fields[3].Offset + 1u + table.Fields[3].PhysicalSize;
  EXPECT_EQ(Bytes(table.Record.begin() + end, table.Record.end()), Bytes(table.Record.size() - end, 0));
}

TEST(RecordDefaults, EveryFieldOfOneRecordSeesTheSameMoment) {
  TableRecord table({Field("A", dt::Timestamp, st::None, 0, "CURRENT_TIMESTAMP"),
                     Field("B", dt::Timestamp, st::None, 0, "CURRENT_TIMESTAMP")});
  TDateTime now = kNow;
  TFieldLookup lookup(table.Fields, table.Access.GetErrorArgs());
  // The clock moves on by a day whenever it is read, so a second read would give B a later day
  // than A. Both must hold kNow plus one day.
  InitRecord(lookup, table.Record, table.Access, {.Now = [&now] { return now += 1.0; }});
  EXPECT_EQ(table.Value(1), Stored<double>(Ms(kNowStamp.Date + 1, 52215250)));
  EXPECT_EQ(table.Value(2), table.Value(1));
}

TEST(RecordDefaults, TheEngineSourcesServeWhenNoneIsGiven) {
  TableRecord table({Field("Id", dt::String, st::Guid, 38, "CURRENT_GUID"),
                     Field("Day", dt::Date, st::None, 0, "CURRENT_DATE")});
  TFieldLookup lookup(table.Fields, table.Access.GetErrorArgs());
  // Without a sources argument InitRecord uses the engine's clock. It is set only around the call,
  // or later tests in the same process would see kNow as well.
  SetDateTimeClock([] { return kNow; });
  InitRecord(lookup, table.Record, table.Access);
  SetDateTimeClock({});
  // The engine makes its own GUID, so only the shape can be checked: braces at 0 and 37, then the
  // zero that ends the text.
  const Bytes guid = table.Value(1);
  EXPECT_EQ(guid[0], '{');
  EXPECT_EQ(guid[37], '}');
  EXPECT_EQ(guid[38], 0);
  EXPECT_EQ(table.Value(2), Stored<std::int32_t>(kNowStamp.Date));
}

TEST(RecordDefaults, ADefaultThatIsNoValueRaisesTheConversionError) {
  struct Case {
    TFieldDescriptor field;
    const char* message;
  } cases[] = {
      {Field("N", dt::Date, st::None, 0, "2024-13-01"), "'2024-13-01' is not a valid date"},
      {Field("N", dt::Time, st::None, 0, "25:00"), "'25:00' is not a valid time"},
      {Field("N", dt::Boolean, st::None, 0, "yes"), "'yes' is not a valid boolean"},
      {Field("N", dt::Integer, st::None, 0, "1.5"), "'1.5' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TableRecord table({c.field});
    try {
      table.Init();
      // Reached only when Init did not throw; without it a bad default that is accepted would pass
      // unnoticed.
      ADD_FAILURE() << "no conversion error";
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// The Bytes field counts although its text is stored as zeros, because its default still decides
// that the field is not null.
TEST(RecordDefaults, HasFieldDefaultsIgnoresBlobsAndEmptyTexts) {
  TableRecord none({Field("A", dt::Integer), Field("B", dt::Blob, st::Memo, 0, "x")});
  EXPECT_FALSE(HasFieldDefaults(TFieldLookup(none.Fields, {})));
  TableRecord some({Field("A", dt::Integer), Field("B", dt::Bytes, st::None, 2, "x")});
  EXPECT_TRUE(HasFieldDefaults(TFieldLookup(some.Fields, {})));
}

// A record made from defaults is checked like any other before it is stored.
TEST(RecordDefaults, ARecordOfDefaultsMeetsTheFieldConstraints) {
  TFieldDescriptor name = Field("Name", dt::String, st::None, 10);
  name.Required = true;
  TFieldDescriptor count = Field("Count", dt::Integer, st::None, 0, "0");
  TableRecord table({name, count});
  // Fills the record anew and returns the constraint error's text, or an empty string if it
  // passes. The table is captured by reference, so field changes between calls take effect.
  auto violation = [&table] {
    table.Init();
    try {
      CheckFieldConstraints(TFieldLookup(table.Fields, table.Access.GetErrorArgs()), table.Record, table.Access);
    } catch (const ETarnEngineError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(violation(), "Tarn Engine Error # 9732 A value must be provided for the field 'Name' in the table 'T'");
  table.Fields[0].DefaultValue = "Smith";
  table.Fields[1].MinValue = "1";
  EXPECT_EQ(violation(),
            "Tarn Engine Error # 9730 The value for the field 'Count' in the table 'T' is below the minimum "
            "allowable value");
  table.Fields[1].DefaultValue = "101";
  table.Fields[1].MaxValue = "100";
  EXPECT_EQ(violation(),
            "Tarn Engine Error # 9731 The value for the field 'Count' in the table 'T' is above the maximum "
            "allowable value");
  // A value equal to MaxValue passes, so the upper bound is inclusive.
  table.Fields[1].DefaultValue = "100";
  EXPECT_EQ(violation(), "");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
