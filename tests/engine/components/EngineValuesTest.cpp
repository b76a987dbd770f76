// Parameters in the engine's form: the descriptors and record a statement's
// execution takes (seen through real statements that store the values),
// BLOB slots numbering a list of values, blank strings as NULL, long texts
// as memos, the refusals, and the way back from an engine record.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/Component.h"
#include "dataset/DatabaseError.h"
#include "engine/base/Bcd.h"
#include "engine/base/ConvertError.h"
#include "engine/base/LittleEndian.h"
#include "engine/components/EngineParamValues.h"
#include "engine/components/TarnParams.h"
#include "engine/cursor/DataCursor.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/components/StoredFieldValue.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

using dataset::TFieldType;
using TBytes = std::vector<std::uint8_t>;

// Checks how parameters travel into the engine and back. On the way in, ParseSQL turns the
// references of a statement into parameters, a test gives them values, CreateEngineValues lays
// these out as descriptors, one record buffer and a list of BLOB values, and a prepared statement
// stores them in a table that is then read back byte by byte. On the way out, LoadFromEngineRecord
// rebuilds a parameter list from descriptors and a record. Both directions share one layout: a
// flag byte, 1 when there is a value, followed by the value at the descriptor's offset.
TBytes Bytes(std::string_view text) { return TBytes(text.begin(), text.end()); }

// The table is made in the constructor and the parameters are a member, so each test starts with
// an empty vals and no parameters.
class EngineValuesTest : public ::testing::Test {
 protected:
  EngineValuesTest() {
    TFieldDescriptor bcd = MakeField(0, "D", dt::BCD, 0, 0);
    // The scale has to be in the descriptor before SetFieldPhysicalScale is called, since the
    // descriptor is all that call receives.
    bcd.Scale = 4;
    SetFieldPhysicalScale(bcd);
    Db.CreateTable("vals", {MakeField(0, "I", dt::Integer, 0, 0), MakeField(0, "S", dt::SmallInt, 0, 0),
                            MakeField(0, "W", dt::Word, 0, 0), MakeField(0, "B", dt::Boolean, 0, 0),
                            MakeField(0, "F", dt::Float, 0, 0), MakeField(0, "M", dt::Float, 0, 0, st::Money), bcd,
                            MakeField(0, "Dt", dt::Date, 0, 0), MakeField(0, "Tm", dt::Time, 0, 0),
                            MakeField(0, "Ts", dt::Timestamp, 0, 0), MakeField(0, "L", dt::LargeInt, 0, 0),
                            MakeField(0, "Txt", dt::String, 20, 0), MakeField(0, "Fx", dt::String, 5, 0, st::FixedChar),
                            MakeField(0, "Notes", dt::Blob, 0, 0, st::Memo),
                            MakeField(0, "Pic", dt::Blob, 0, 0, st::Graphic)});
  }

  // Turns the references of Sql into markers and parameters.
  std::string Parse(const std::string& sql) {
    // A new position each time makes the scan begin at the start of Sql. Params is kept between
    // calls, so a test can parse again and go on with the same list.
    TSqlScanPosition position;
    return Params.ParseSQL(sql, position, true);
  }

  // Runs Text with the parameters' values as the components hand them over.
  void Execute(const std::string& text) {
    // Held in a local so that it outlives the execution that reads from it.
    const TEngineParamValues values = Params.CreateEngineValues();
    auto statement = Db.NewStatement();
    // The two ones are the line and column at which the statement begins; the parser counts from
    // there when it reports an error.
    statement->Prepare(text, 1, 1);
    statement->Execute(values.GetValues(), false);
  }

  // The stored bytes of a field of the Row-th record (from 0); none when null.
  std::optional<TBytes> Stored(std::size_t row, const std::string& name) {
    return StoredFieldValue(*Db.Directory, "vals", row, name);
  }

  // A stored text up to its terminator.
  std::optional<std::string> StoredText(std::size_t row, const std::string& name) {
    const std::optional<TBytes> bytes = Stored(row, name);
    if (!bytes) return std::nullopt;
    // The conversion stops at the first zero byte, so this suits text columns, not BLOBs, which
    // can hold zeros and are compared whole.
    return std::string(reinterpret_cast<const char*>(bytes->data()));
  }

  TSqlTestDatabase Db;
  TTarnParams Params;
};

// One parameter for each column type, set through its typed setter and checked in the column's
// stored form, where the representation often differs from the value set.
TEST_F(EngineValuesTest, EveryTypeReachesItsColumn) {
  const std::string text = Parse(
      "INSERT INTO vals (I, S, W, B, F, M, D, Dt, Tm, Ts, L, Txt, Fx, Notes, Pic) "
      "VALUES (:i, :s, :w, :b, :f, :m, :d, :dt, :tm, :ts, :l, :txt, :fx, :notes, :pic)");
  TDateTime day = 0, time = 0;
  ASSERT_TRUE(TryEncodeDate(2026, 12, 13, day));
  // Date and time are made apart because they go to separate columns; their sum is the timestamp.
  ASSERT_TRUE(TryEncodeTime(13, 14, 15, 16, time));
  Params.ParamByName("i").SetAsInteger(-7);
  Params.ParamByName("s").SetAsSmallInt(-2);
  Params.ParamByName("w").SetAsWord(65535);
  Params.ParamByName("b").SetAsBoolean(true);
  Params.ParamByName("f").SetAsFloat(2.5);
  // Currency values are whole numbers of ten-thousandths: 123456 is 12.3456, the number the Money
  // column is expected to hold. The BCD value below is scaled the same way.
  Params.ParamByName("m").SetAsCurrency(123456);
  Params.ParamByName("d").SetAsBCD(987654);
  Params.ParamByName("dt").SetAsDate(day);
  Params.ParamByName("tm").SetAsTime(time);
  Params.ParamByName("ts").SetAsDateTime(day + time);
  Params.ParamByName("l").SetAsLargeInt(5000000000000);
  Params.ParamByName("txt").SetAsString("hello");
  // The type is given explicitly, since a plain string value would be sent as an ordinary String
  // parameter.
  Params.ParamByName("fx").SetDataType(TFieldType::FixedChar);
  Params.ParamByName("fx").SetValue("ab");
  Params.ParamByName("notes").SetAsMemo("a memo");
  // The length is passed because of the zero byte in the middle; from the bare literal the string
  // would end after its first byte.
  Params.ParamByName("pic").SetAsBlob(std::string("\x01\x00\x02", 3));
  Execute(text);

  EXPECT_EQ(ReadI32LE(Stored(0, "I")->data()), -7);
  EXPECT_EQ(ReadI16LE(Stored(0, "S")->data()), -2);
  EXPECT_EQ(ReadU16LE(Stored(0, "W")->data()), 65535);
  EXPECT_EQ(ReadU16LE(Stored(0, "B")->data()), 1);
  EXPECT_EQ(ReadF64LE(Stored(0, "F")->data()), 2.5);
  EXPECT_EQ(ReadF64LE(Stored(0, "M")->data()), 12.3456);
  TStoredBCD bcd;
  // The stored BCD is converted back to ten-thousandths, so the number compared is the one that
  // was set.
  bcd.LoadFrom(Stored(0, "D")->data());
  EXPECT_EQ(StoredBCDToCurr(bcd), 987654);
  // Dates are stored as a count of days in which 1 January of year 1 is day 1; 13 December 2026 is
  // day 739963.
  EXPECT_EQ(ReadI32LE(Stored(0, "Dt")->data()), 739963);
  // Milliseconds since midnight: 13:14:15 is 47655 seconds, and the 16 milliseconds make it
  // 47655016.
  EXPECT_EQ(ReadI32LE(Stored(0, "Tm")->data()), 47655016);
  // Both parts in milliseconds: 739963 days of 86400000 each, plus 47655016.
  EXPECT_EQ(ReadF64LE(Stored(0, "Ts")->data()), 63932850855016.0);
  EXPECT_EQ(ReadI64LE(Stored(0, "L")->data()), 5000000000000);
  EXPECT_EQ(StoredText(0, "Txt"), "hello");
  // Only the first two characters are compared, so the check says nothing about how the rest of
  // the fixed width is filled.
  EXPECT_EQ(StoredText(0, "Fx").value_or("(null)").substr(0, 2), "ab");
  EXPECT_EQ(Stored(0, "Notes"), Bytes("a memo"));
  EXPECT_EQ(Stored(0, "Pic"), Bytes(std::string_view("\x01\x00\x02", 3)));
}

TEST_F(EngineValuesTest, DescriptorsLayTheValuesOutOneAfterAnother) {
  // BLOB and plain values alternate, so that the numbering of the BLOBs can be told apart from the
  // positions of the parameters.
  Params.Add("n").SetAsInteger(42);
  Params.Add("memo").SetAsMemo("first");
  Params.Add("amount").SetAsBCD(15000);
  Params.Add("pic").SetAsBlob("second");
  Params.Add("name").SetAsString("abc");
  Params.Add("cash").SetAsCurrency(10000);
  const TEngineParamValues values = Params.CreateEngineValues();

  struct TExpected {
    const char* Name;
    TEngineDataType Type;
    TEngineSubType SubType;
    std::uint16_t Size;
    std::uint8_t Scale;
    std::uint16_t Offset;
  };
  // Each entry takes its flag byte plus its size. The integer uses 1 + 4, so the memo starts at 5;
  // a BLOB slot uses 1 + 12, so the amount starts at 18; then 1 + 34 leads to 53, 1 + 12 to 66, 1
  // + 4 to 71, and 1 + 8 ends the record at 80. The string "abc" has size 4 because its terminator
  // counts.
  const std::vector<TExpected> expected = {
      {"n", dt::Integer, st::None, 4, 0, 0},     {"memo", dt::Blob, st::Memo, 12, 0, 5},
      {"amount", dt::BCD, st::None, 34, 4, 18},  {"pic", dt::Blob, st::None, 12, 0, 53},
      {"name", dt::String, st::None, 4, 0, 66},  {"cash", dt::Float, st::Money, 8, 0, 71},
  };
  ASSERT_EQ(values.GetCount(), expected.size());
  EXPECT_EQ(values.GetBuffer().size(), 80u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const TFieldDescriptor& d = values.GetDescriptors()[i];
    SCOPED_TRACE(expected[i].Name);
    // Field numbers start at 1, unlike the index into the descriptors.
    EXPECT_EQ(d.FieldNumber, static_cast<std::int16_t>(i + 1));
    EXPECT_EQ(d.FieldName, expected[i].Name);
    EXPECT_EQ(d.DataType, expected[i].Type);
    EXPECT_EQ(d.SubType, expected[i].SubType);
    EXPECT_EQ(d.PhysicalSize, expected[i].Size);
    EXPECT_EQ(d.PhysicalScale, expected[i].Scale);
    EXPECT_EQ(d.Offset, expected[i].Offset);
    // The offset points at the flag byte, not at the value; the value begins one byte later.
    EXPECT_EQ(values.GetBuffer()[d.Offset], 1);
  }
  // BLOB slots: the length, then the value's number in the list, from 1.
  const std::uint8_t* memoSlot = values.GetBuffer().data() + 6;
  EXPECT_EQ(ReadU32LE(memoSlot), 5u);
  // The number fills the last 8 of the slot's 12 bytes, after the 4 of the length.
  EXPECT_EQ(ReadU64LE(memoSlot + 4), 1u);
  // The pic entry starts at 53, and 54 skips its flag. It is the fourth parameter but the second
  // BLOB, so its number is 2.
  const std::uint8_t* picSlot = values.GetBuffer().data() + 54;
  EXPECT_EQ(ReadU32LE(picSlot), 6u);
  EXPECT_EQ(ReadU64LE(picSlot + 4), 2u);
  ASSERT_EQ(values.GetBlobCount(), 2u);
  EXPECT_EQ(values.GetBlobValue(1), Bytes("first"));
  EXPECT_EQ(values.GetBlobValue(2), Bytes("second"));
  const TParamValues engineForm = values.GetValues();
  // GetBlobValue takes the number from the slot, counted from 1, while BlobValues is an ordinary
  // list from 0; number 2 is therefore found at index 1.
  ASSERT_EQ(engineForm.BlobValues.size(), 2u);
  EXPECT_EQ(std::string(engineForm.BlobValues[1].begin(), engineForm.BlobValues[1].end()), "second");
}

TEST_F(EngineValuesTest, BlankStringsReachTheEngineAsNullFixedWidthOnesDoNot) {
  const std::string text = Parse("INSERT INTO vals (I, Txt, Fx) VALUES (:i, :t, :f)");
  struct TCase {
    std::string Value;
    std::optional<std::string> Txt;
  };
  // Trailing spaces are dropped and leading ones kept: "ab  " is stored as "ab", " a" stays " a".
  // A value of nothing but spaces has nothing left and becomes NULL.
  const std::vector<TCase> cases = {{"   ", std::nullopt}, {"", std::nullopt}, {"ab  ", "ab"}, {" a", " a"}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Params.ParamByName("i").SetAsInteger(static_cast<std::int32_t>(i));
    Params.ParamByName("t").SetAsString(cases[i].Value);
    TTarnParam& fixed = Params.ParamByName("f");
    fixed.SetDataType(TFieldType::FixedChar);
    // The fixed-width parameter gets the same text, or an x where the case has no characters, so
    // it has content in each row.
    fixed.SetValue(cases[i].Value.empty() ? "x" : cases[i].Value);
    const TEngineParamValues values = Params.CreateEngineValues();
    // Descriptors follow the order of the references in the statement: 1 is :t and 2 is :f. The
    // flag byte already says 0 for a blank Txt, before the engine sees the record.
    EXPECT_EQ(values.GetBuffer()[values.GetDescriptors()[1].Offset], cases[i].Txt ? 1 : 0) << i;
    EXPECT_EQ(values.GetBuffer()[values.GetDescriptors()[2].Offset], 1) << i;
    Execute(text);
  }
  // The rows are read in the order they were inserted, so row i belongs to case i.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(StoredText(i, "Txt"), cases[i].Txt) << i;
    EXPECT_TRUE(Stored(i, "Fx").has_value()) << i;
  }
  // The same three spaces that became NULL in Txt are kept as characters in the fixed-width
  // column.
  EXPECT_EQ(StoredText(0, "Fx").value_or("").substr(0, 3), "   ");
}

TEST_F(EngineValuesTest, TextsLongerThanAStringGoAsMemos) {
  const std::string text = Parse("INSERT INTO vals (I, Notes) VALUES (:i, :n)");
  Params.ParamByName("i").SetAsInteger(1);
  // 512 characters still go as a String; the size of 513 includes the terminator.
  Params.ParamByName("n").SetAsString(std::string(512, 'y'));
  {
    const TEngineParamValues values = Params.CreateEngineValues();
    const TFieldDescriptor& d = values.GetDescriptors()[1];
    EXPECT_EQ(d.DataType, dt::String);
    EXPECT_EQ(d.PhysicalSize, 513);
  }
  // With 600 characters the same parameter changes its form: the record holds only the 12-byte
  // slot, and the text moves to the BLOB list. The parameter was set as a string both times, so
  // the length alone makes the difference.
  Params.ParamByName("n").SetAsString(std::string(600, 'x'));
  {
    const TEngineParamValues values = Params.CreateEngineValues();
    const TFieldDescriptor& d = values.GetDescriptors()[1];
    EXPECT_EQ(d.DataType, dt::Blob);
    EXPECT_EQ(d.SubType, st::Memo);
    EXPECT_EQ(d.PhysicalSize, 12);
    // The added 1 skips the flag byte; the slot's first four bytes are the length of the text.
    EXPECT_EQ(ReadU32LE(values.GetBuffer().data() + d.Offset + 1), 600u);
    EXPECT_EQ(values.GetBlobValue(1).size(), 600u);
  }
  // The 512-character form was only inspected, so this is the first row in the table.
  Execute(text);
  EXPECT_EQ(Stored(0, "Notes"), Bytes(std::string(600, 'x')));
}

TEST_F(EngineValuesTest, ALoneColonReachesTheParserInsteadOfTakingAValue) {
  // Were the lone ':' a marker, the statement would run with i's value in
  // its place and nothing in the place of :i.
  Parse("INSERT INTO vals (I) VALUES (1)");
  // The row has I = 1 and no Txt, so an UPDATE that ran with :i as 1 would leave a visible 'x' in
  // it.
  Execute("INSERT INTO vals (I) VALUES (1)");
  const std::string text = Parse("UPDATE vals SET Txt = 'x' WHERE I = : OR I = :i");
  // The lone colon must not add a parameter; :i is the only one.
  ASSERT_EQ(Params.GetCount(), 1u);
  Params.ParamByName("i").SetAsInteger(1);
  EXPECT_EQ(ErrorCodeOf([&] { Execute(text); }), 11949);
  // Still NULL: the refused statement has changed nothing.
  EXPECT_EQ(StoredText(0, "Txt"), std::nullopt);
}

TEST_F(EngineValuesTest, AStatementAfterALiteralOverSeveralLinesReportsItsOwnPlace) {
  // The parser refuses the first statement's literal; a script run that
  // goes on past it must still report the second statement's own place.
  const std::string script = "INSERT INTO vals (I, Txt) VALUES (1, 'two\nlines');\n  SELECT * FROM vals WHERE";
  TSqlScanPosition position;
  std::string text = Params.ParseSQL(script, position, true);
  auto first = Db.NewStatement();
  // The failure comes from Prepare, after ParseSQL has already moved the position past the first
  // statement.
  EXPECT_EQ(ErrorCodeOf([&] { first->Prepare(text, position.StatementLine, position.StatementColumn); }), 11949);
  // The same position object is handed in again. It carries both the place to go on from and the
  // line count, so a new one would start over with the first statement.
  text = Params.ParseSQL(script, position, true);
  EXPECT_EQ(position.StatementLine, 3);
  // Two spaces come before SELECT, so it begins in column 3. The statement has 24 characters,
  // which makes column 27 in the message below the place just after WHERE.
  EXPECT_EQ(position.StatementColumn, 3);
  auto second = Db.NewStatement();
  EXPECT_EQ(MessageOf([&] { second->Prepare(text, position.StatementLine, position.StatementColumn); }),
            "Tarn Engine Error # 11949 SQL parsing error - Missing expression in SELECT SQL statement at line 3, "
            "column 27");
}

TEST_F(EngineValuesTest, ParametersTheEngineCannotTakeAreRefusedByName) {
  // The list's owner; its name is the prefix of the messages expected below.
  dataset::TComponent query;
  query.SetName("Query1");
  struct TCase {
    std::function<void(TTarnParam&)> Set;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {[](TTarnParam& p) { p.SetValue(dataset::TVariant::Null()); }, "Query1: No parameter type for parameter 'p'"},
      {[](TTarnParam& p) { p.SetDataType(TFieldType::Variant); }, "Query1: No parameter type for parameter 'p'"},
      {[](TTarnParam& p) { p.SetDataType(TFieldType::Cursor); }, "Query1: Field 'p' is of an unsupported type"},
  };
  for (const TCase& c : cases) {
    TTarnParams params(&query);
    // A valid parameter comes first, so the message has to name the one at fault and not simply
    // the first in the list.
    params.Add("ok").SetAsInteger(1);
    c.Set(params.Add("p"));
    try {
      params.CreateEngineValues();
      // ADD_FAILURE notes the failure and lets the loop go on to the remaining cases.
      ADD_FAILURE() << c.Message;
    } catch (const dataset::EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
  }
}

TEST_F(EngineValuesTest, AParameterBeyondTheReachOfSixteenBitOffsetsIsRefused) {
  // 128 strings of 512 characters end past 65,535 bytes, yet each one's
  // entry starts within reach; the 129th would start at 65,792.
  for (int i = 1; i <= 128; ++i) Params.Add("p" + std::to_string(i)).SetAsString(std::string(512, 'a' + i % 26));
  {
    const TEngineParamValues values = Params.CreateEngineValues();
    const TFieldDescriptor& last = values.GetDescriptors().back();
    // An entry takes 514 bytes: the flag, 512 characters and the terminator. The last one starts
    // at 127 * 514 = 65278, still below 65536.
    EXPECT_EQ(last.Offset, 127 * 514);
    // The first character of the last string. Each string repeats a letter picked by its number,
    // here 128 % 26 = 24, a y, so an offset that had wrapped round would most likely show another
    // letter.
    EXPECT_EQ(values.GetBuffer()[last.Offset + 1], 'a' + 128 % 26);
    EXPECT_EQ(values.GetBuffer().size(), 128u * 514u);
  }
  // Even a small integer is refused, because it is the start of the entry that is out of reach,
  // not its size.
  Params.Add("p129").SetAsInteger(7);
  EXPECT_THROW(
      {
        try {
          // The inner catch checks the message and throws on, so that EXPECT_THROW can check the
          // type as well.
          Params.CreateEngineValues();
        } catch (const dataset::EDatabaseError& e) {
          EXPECT_STREQ(e.what(), "Parameter 'p129' does not fit in the engine's parameter record");
          throw;
        }
      },
      dataset::EDatabaseError);

  // The other way to go too far: this entry starts at 0, but its 70000 bytes are more than a
  // 16-bit size can state.
  TTarnParams bytes;
  TTarnParam& big = bytes.Add("big");
  big.SetDataType(TFieldType::Bytes);
  big.SetValue(dataset::TVariant::FromBytes(TBytes(70000, 1)));
  EXPECT_THROW(bytes.CreateEngineValues(), dataset::EDatabaseError);
}

TEST_F(EngineValuesTest, AnEngineRecordComesBackAsParameters) {
  TTarnParams source;
  source.Add("n").SetAsInteger(42);
  source.Add("memo").SetAsMemo("short memo");
  source.Add("long").SetAsString(std::string(600, 'z'));
  source.Add("fixed").SetDataType(TFieldType::FixedChar);
  source.GetRawItem(3).SetValue("ab ");
  source.Add("cash").SetAsCurrency(25000);
  source.Add("when").SetAsDateTime(46369.5);
  // Setting a number first gives the parameter its type; Clear then takes the value away but
  // leaves the type Integer.
  source.Add("none").SetAsInteger(0);
  source.GetRawItem(6).Clear();
  const TEngineParamValues values = source.CreateEngineValues();
  // LoadFromEngineRecord takes an array of pointers to descriptors, not the descriptors
  // themselves. They point into values, which has to stay alive until the load is done.
  std::vector<const TFieldDescriptor*> descriptors;
  for (const TFieldDescriptor& d : values.GetDescriptors()) descriptors.push_back(&d);
  // The handle is the number from the BLOB slot, counted from 1. The view returned refers to bytes
  // owned by values and copies nothing.
  const TEngineBlobSource blobs = [&](std::uint64_t handle) {
    const TBytes& bytes = values.GetBlobValue(handle);
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };

  TTarnParams args;
  // Loading replaces the list, so this parameter must be gone afterwards; the count below would be
  // one too high if it stayed.
  args.Add("stale");
  args.LoadFromEngineRecord(descriptors.size(), descriptors.data(), values.GetBuffer().data(), blobs);
  struct TExpected {
    const char* Name;
    TFieldType Type;
    dataset::TVariant Value;
  };
  // Some types come back wider than they were sent: the fixed-width text returns as a String, with
  // its trailing space. The cleared parameter returns with its type and no value.
  const std::vector<TExpected> expected = {
      {"n", TFieldType::Integer, std::int32_t{42}},
      // A memo, and a text that went as one, arrive as BLOBs.
      {"memo", TFieldType::Blob, "short memo"},
      {"long", TFieldType::Blob, std::string(600, 'z')},
      {"fixed", TFieldType::String, "ab "},
      {"cash", TFieldType::Currency, dataset::TVariant::FromCurrency(25000)},
      {"when", TFieldType::DateTime, dataset::TVariant::FromDate(46369.5)},
      {"none", TFieldType::Integer, dataset::TVariant()},
  };
  ASSERT_EQ(args.GetCount(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const TTarnParam& p = args.GetItem(i);
    SCOPED_TRACE(expected[i].Name);
    EXPECT_EQ(p.GetName(), expected[i].Name);
    EXPECT_EQ(p.GetDataType(), expected[i].Type);
    EXPECT_TRUE(p.GetValue() == expected[i].Value);
    EXPECT_EQ(p.GetIsNull(), expected[i].Value.IsUnassigned());
  }
}

TEST_F(EngineValuesTest, ABcdArgumentThatIsNoNumberRaises) {
  TFieldDescriptor descriptor;
  descriptor.FieldName = "amount";
  descriptor.DataType = dt::BCD;
  descriptor.PhysicalSize = StoredBCDSize;
  // A record with a single field: the flag byte, then the stored BCD directly behind it.
  TBytes record(1 + StoredBCDSize, 0);
  record[0] = 1;
  TStoredBCD bcd;
  // 123456 ten-thousandths with a scale of 4, that is 12.3456.
  CurrToStoredBCD(4, bcd, 123456);
  bcd.StoreTo(record.data() + 1);
  const TFieldDescriptor* descriptors[] = {&descriptor};
  TTarnParams args;
  // No BLOB source is given, since the record has no BLOB field to look up.
  args.LoadFromEngineRecord(1, descriptors, record.data(), {});
  EXPECT_EQ(args.GetItem(0).GetDataType(), TFieldType::BCD);
  EXPECT_EQ(args.GetItem(0).GetAsBCD(), 123456);

  // A digit of 10 is no number: taking it as 0 would hand the function a
  // wrong amount without a word.
  record[1 + 2] = 0xA0;
  EXPECT_THROW(args.LoadFromEngineRecord(1, descriptors, record.data(), {}), EConvertError);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
