// Fields of every supported type: what they store natively, what their
// accessors read back, how they show, and what they refuse.
#include <gtest/gtest.h>

#include <functional>

#include "DataSetTestSupport.h"
#include "dataset/BCDField.h"
#include "dataset/BinaryFields.h"
#include "dataset/CurrencyText.h"
#include "dataset/DatabaseError.h"
#include "dataset/FloatField.h"
#include "engine/base/Bcd.h"
#include "engine/base/ConvertError.h"
#include "engine/base/FormatSettings.h"
#include "engine/base/LittleEndian.h"

namespace dataset::testing {
namespace {
namespace BELVANE_UNITY_ID {

using tarn::EConvertError;

// 2006-11-09 22:30:35.120: day number 732,624, 81,035,120 ms into the day.
constexpr double kStamp = 39030 + 81035120.0 / 86400000.0;

// One row of the table that the write, null and bad-text tests share. Other tests build one by
// hand with just Type and Size filled in, since InsertingInto uses nothing else.
struct TFieldCase {
  const char* Name;
  TFieldType Type;
  // Means what the type makes of it: a length for text and bytes, the number of decimals for BCD.
  // The other types pass 0.
  int Size;
  TVariant Written;
  std::string Text;         // AsString of the written value
  std::string DisplayText;  // DisplayText of it
  TVarType ValueType;       // the type Value gives back
  const char* BadText;      // a text the field cannot read; null when any text reads
};

// Some values change when stored. FixedChar of size 4 cuts "toolong" to "tool". The BCD amount
// 123456 counts ten-thousandths, so 12.3456 becomes 12.35 at two decimals. Bytes of size 4 fills
// "ab" up with two zero bytes, while VarBytes keeps just the three it was given. Date and Time
// each take their own part of the same stamp.
const TFieldCase kCases[] = {
    {"String", TFieldType::String, 10, TVariant("hello"), "hello", "hello", TVarType::String, nullptr},
    {"FixedChar", TFieldType::FixedChar, 4, TVariant("toolong"), "tool", "tool", TVarType::String, nullptr},
    {"Smallint", TFieldType::Smallint, 0, TVariant(-1234), "-1234", "-1234", TVarType::SmallInt, "12x"},
    {"Integer", TFieldType::Integer, 0, TVariant(2000000000), "2000000000", "2000000000", TVarType::Integer, "1e3"},
    {"Word", TFieldType::Word, 0, TVariant(65535), "65535", "65535", TVarType::Word, "-"},
    {"AutoInc", TFieldType::AutoInc, 0, TVariant(7), "7", "7", TVarType::Integer, "seven"},
    {"Largeint", TFieldType::Largeint, 0, TVariant(std::int64_t{-9000000000}), "-9000000000", "-9000000000",
     TVarType::LargeInt, "9 000"},
    {"Boolean", TFieldType::Boolean, 0, TVariant(true), "True", "True", TVarType::Boolean, "yes"},
    {"Float", TFieldType::Float, 0, TVariant(-2.5), "-2.5", "-2.5", TVarType::Double, "2,5"},
    {"Currency", TFieldType::Currency, 0, TVariant(-1234.5), "-1234.5", "($1,234.50)", TVarType::Double, "$1"},
    {"BCD", TFieldType::BCD, 2, TVariant::FromCurrency(123456), "12.35", "12.35", TVarType::Currency, "12..3"},
    {"Date", TFieldType::Date, 0, TVariant::FromDate(kStamp), "11/9/2006", "11/9/2006", TVarType::Date, "2006-11-9"},
    {"Time", TFieldType::Time, 0, TVariant::FromDate(kStamp), "10:30:35 PM", "10:30:35 PM", TVarType::Date, "25:00"},
    {"DateTime", TFieldType::DateTime, 0, TVariant::FromDate(kStamp), "11/9/2006 10:30:35 PM",
     "11/9/2006 10:30:35 PM", TVarType::Date, "11/9/2006 noon"},
    {"Bytes", TFieldType::Bytes, 4, TVariant::FromBytes({'a', 'b'}), std::string("ab\0\0", 4), "(Bytes)",
     TVarType::Bytes, nullptr},
    {"VarBytes", TFieldType::VarBytes, 8, TVariant::FromBytes({'x', 'y', 'z'}), "xyz", "(VarBytes)",
     TVarType::Bytes, nullptr},
};

// A dataset "tbl" with one column "f" of the case's type, inserting a record.
std::unique_ptr<TMemoryDataSet> InsertingInto(const TFieldCase& c) {
  auto dataSet = std::make_unique<TMemoryDataSet>(nullptr, "tbl");
  dataSet->AddColumn("f", c.Type, c.Size);
  dataSet->Open();
  // Fields accept writes only in edit or insert mode, so the dataset is handed over with a new
  // record open. Its field is null until a test writes to it.
  dataSet->Insert();
  return dataSet;
}

TEST(FieldTypesTest, WritesReadsAndShowsEachType) {
  for (const TFieldCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    auto dataSet = InsertingInto(c);
    TField* field = dataSet->FieldByName("f");
    EXPECT_EQ(field->GetDataType(), c.Type);
    field->SetValue(c.Written);
    EXPECT_FALSE(field->GetIsNull());
    EXPECT_EQ(field->GetAsString(), c.Text);
    // Shown text and plain text can differ: the currency case reads "-1234.5" but shows
    // "($1,234.50)", and byte fields show their type name in place of the content.
    EXPECT_EQ(field->GetDisplayText(), c.DisplayText);
    EXPECT_EQ(field->GetValue().GetType(), c.ValueType);
    // The text written back gives the same text again.
    field->SetAsString(c.Text);
    EXPECT_EQ(field->GetAsString(), c.Text);
  }
}

TEST(FieldTypesTest, NullReadsAsNothing) {
  for (const TFieldCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    auto dataSet = InsertingInto(c);
    TField* field = dataSet->FieldByName("f");
    field->SetValue(c.Written);
    // A value is written first so that Clear has something to remove.
    field->Clear();
    EXPECT_TRUE(field->GetIsNull());
    EXPECT_TRUE(field->GetValue().IsNull());
    EXPECT_EQ(field->GetAsString(), "");
    // For the types asked here, null reads as zero and raises nothing. Boolean and byte fields are
    // left out of this check.
    if (c.Type != TFieldType::Boolean && c.Type != TFieldType::Bytes && c.Type != TFieldType::VarBytes) {
      EXPECT_EQ(field->GetAsFloat(), 0.0);
    }
    // An empty text clears a value of every type but text and bytes.
    field->SetValue(c.Written);
    // The value was written again just before, so a null found now comes from the empty text and
    // not from the Clear above.
    field->SetAsString("");
    const bool keepsEmptyText = c.Type == TFieldType::String || c.Type == TFieldType::FixedChar ||
                                c.Type == TFieldType::Bytes || c.Type == TFieldType::VarBytes;
    // Text and byte fields hold the empty text as a value of its own, different from null.
    EXPECT_EQ(field->GetIsNull(), !keepsEmptyText);
  }
}

TEST(FieldTypesTest, TextThatDoesNotReadRaisesConvertErrorAndKeepsTheValue) {
  for (const TFieldCase& c : kCases) {
    // Text and byte fields take any text, so they have no bad one to try.
    if (c.BadText == nullptr) continue;
    SCOPED_TRACE(c.Name);
    auto dataSet = InsertingInto(c);
    TField* field = dataSet->FieldByName("f");
    field->SetValue(c.Written);
    EXPECT_THROW(field->SetAsString(c.BadText), EConvertError);
    // The text must be read in full before anything is stored; a failed write leaves the earlier
    // value as it was.
    EXPECT_EQ(field->GetAsString(), c.Text);
  }
}

TEST(FieldTypesTest, WholeNumbersOutsideTheirTypeAreRefused) {
  struct TCase {
    TFieldType Type;
    std::int64_t Value;
    const char* Message;
  };
  // Each value lies one step outside its range: 32768 is 32767 + 1, -1 is just below 0, and
  // 2147483648 is 2147483647 + 1. The last is shifted as a 64-bit number because it does not fit
  // in 32 signed bits.
  const TCase cases[] = {
      {TFieldType::Smallint, 32768, "32768 is not a valid value for field 'f'. The allowed range is -32768 to 32767"},
      {TFieldType::Word, -1, "-1 is not a valid value for field 'f'. The allowed range is 0 to 65535"},
      {TFieldType::Integer, std::int64_t{1} << 31,
       "2147483648 is not a valid value for field 'f'. The allowed range is -2147483648 to 2147483647"},
  };
  for (const TCase& c : cases) {
    // Just the type matters here; the expected texts of the case are not read.
    TFieldCase fieldCase{"", c.Type, 0, {}, "", "", TVarType::Null, nullptr};
    auto dataSet = InsertingInto(fieldCase);
    TField* field = dataSet->FieldByName("f");
    try {
      field->SetAsLargeInt(c.Value);
      // Reached when the write did not throw. The try block is used because EXPECT_THROW would not
      // show the message to compare.
      ADD_FAILURE() << "no error for " << c.Value;
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
    // The refused value was not stored, not even cut to fit, so the new record's field is still
    // null.
    EXPECT_TRUE(field->GetIsNull());
  }
}

TEST(FieldTypesTest, ReadsTextFieldsAsNumbersAndRefusesOtherAccessors) {
  TFieldCase text{"", TFieldType::String, 10, {}, "", "", TVarType::Null, nullptr};
  auto dataSet = InsertingInto(text);
  TField* field = dataSet->FieldByName("f");
  field->SetAsString("42");
  EXPECT_EQ(field->GetAsInteger(), 42);
  // The write succeeds, as any text suits a text field. The error comes when the text is read as a
  // number.
  field->SetAsString("4x2");
  EXPECT_THROW(field->GetAsInteger(), EConvertError);

  TFieldCase number{"", TFieldType::Integer, 0, {}, "", "", TVarType::Null, nullptr};
  auto numbers = InsertingInto(number);
  try {
    // An integer field has no date form, so the accessor raises even though the field is null.
    numbers->FieldByName("f")->GetAsDateTime();
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot access field 'f' as type DateTime");
  }
}

TEST(FieldTypesTest, DateTimeTravelsThroughTheEngineForm) {
  TFieldCase c{"", TFieldType::DateTime, 0, {}, "", "", TVarType::Null, nullptr};
  auto dataSet = InsertingInto(c);
  TField* field = dataSet->FieldByName("f");
  // The stamp counts 39,030 days while the stored form counts 732,624, so the two day counts lie
  // 693,594 apart. The stored form is a double holding milliseconds.
  field->SetAsDateTime(kStamp);
  std::uint8_t native[8];
  ASSERT_TRUE(field->GetData(native));
  EXPECT_EQ(tarn::ReadF64LE(native), 63298794635120.0);  // 732,624 * 86,400,000 + 81,035,120
  // Compared with a tolerance because the day fraction is worked out again from milliseconds; 1e-9
  // of a day is less than a tenth of a millisecond.
  EXPECT_NEAR(field->GetAsDateTime(), kStamp, 1e-9);

  // Date and time fields keep their part in 32 bits.
  dataSet->Cancel();
  auto parts = std::make_unique<TMemoryDataSet>();
  parts->AddColumn("d", TFieldType::Date);
  parts->AddColumn("t", TFieldType::Time);
  parts->Open();
  parts->Insert();
  parts->FieldByName("d")->SetAsDateTime(kStamp);
  parts->FieldByName("t")->SetAsDateTime(kStamp);
  std::uint8_t day[4], time[4];
  parts->FieldByName("d")->GetData(day);
  parts->FieldByName("t")->GetData(time);
  EXPECT_EQ(tarn::ReadI32LE(day), 732624);
  // 22:30:35.120 is 79,200,000 + 1,800,000 + 35,120 milliseconds.
  EXPECT_EQ(tarn::ReadI32LE(time), 81035120);
  // The time of day is dropped, so the whole day number compares exactly.
  EXPECT_EQ(parts->FieldByName("d")->GetAsDateTime(), 39030.0);
}

TEST(FieldTypesTest, BCDRoundTripsThroughTheStoredRecord) {
  struct TCase {
    int Scale;
    tarn::TCurrency Written;
    tarn::TCurrency Read;
  };
  // Amounts count ten-thousandths. With scale 2, 12.3456 is stored as 12.35, which reads back as
  // 123500. With scale 0, -1.5 is stored as -2, so storing rounds a half away from zero, whereas
  // showing rounds it up.
  const TCase cases[] = {{4, 123456789, 123456789}, {2, 123456, 123500}, {0, -15000, -20000}, {4, 0, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Written);
    TFieldCase fieldCase{"", TFieldType::BCD, c.Scale, {}, "", "", TVarType::Null, nullptr};
    auto dataSet = InsertingInto(fieldCase);
    TField* field = dataSet->FieldByName("f");
    field->SetAsCurrency(c.Written);
    EXPECT_EQ(field->GetAsCurrency(), c.Read);
    std::uint8_t native[34];
    ASSERT_TRUE(field->GetData(native));
    tarn::TStoredBCD bcd;
    bcd.LoadFrom(native);
    // The precision is 32 whatever the scale; only the number of places follows the column's size.
    EXPECT_EQ(bcd.Precision(), 32);
    EXPECT_EQ(bcd.Places(), c.Scale);
    EXPECT_EQ(tarn::StoredBCDToCurr(bcd), c.Read);
  }
}

TEST(FieldTypesTest, CurrencyShowsInTheSettingsCurrencyFormat) {
  // A negative value that rounds to zero must show without its sign: -0.005 is half a cent below
  // zero and goes up to "$0.00", while -0.015 goes up to one cent below.
  struct TCase {
    double Value;
    const char* Shown;
  };
  // Halves of a cent go up, whichever side of the half the binary value
  // lies: 10.825, 1.005 and 2.675 are stored a little under it.
  const TCase cases[] = {{0, "$0.00"},          {1234567.891, "$1,234,567.89"}, {-0.004, "$0.00"},
                         {-1234.5, "($1,234.50)"}, {0.005, "$0.01"},             {10.825, "$10.83"},
                         {1.005, "$1.01"},        {2.675, "$2.68"},             {-0.005, "$0.00"},
                         {-0.015, "($0.01)"},     {-0.0051, "($0.01)"},          {1234.565, "$1,234.57"}};
  TFieldCase fieldCase{"", TFieldType::Currency, 0, {}, "", "", TVarType::Null, nullptr};
  auto dataSet = InsertingInto(fieldCase);
  TField* field = dataSet->FieldByName("f");
  for (const TCase& c : cases) {
    field->SetAsFloat(c.Value);
    EXPECT_EQ(field->GetDisplayText(), c.Shown) << c.Value;
    // The text for editing keeps the full number, with no currency sign, grouping or rounding to
    // cents.
    EXPECT_EQ(field->GetText(), TVariant(c.Value).AsString());
  }

  // A reference to the shared settings, which the field reads each time it shows a value. They are
  // copied and put back below, or later tests would show euros. Use EXPECT and not ASSERT in
  // between, since ASSERT returns before the restore.
  tarn::TFormatSettings& settings = tarn::GetFormatSettings();
  const tarn::TFormatSettings saved = settings;
  settings.CurrencyString = "EUR";
  settings.CurrencyFormat = 3;  // "1 EUR"
  settings.NegCurrFormat = 8;   // "-1 EUR"
  settings.ThousandSeparator = '.';
  settings.DecimalSeparator = ',';
  field->SetAsFloat(-1234.5);
  EXPECT_EQ(field->GetDisplayText(), "-1.234,50 EUR");
  settings = saved;

  // A BCD field flagged as currency shows the same way.
  TFieldCase bcdCase{"", TFieldType::BCD, 4, {}, "", "", TVarType::Null, nullptr};
  auto bcds = InsertingInto(bcdCase);
  // The cast holds because the column was added with type BCD.
  auto* bcd = static_cast<TBCDField*>(bcds->FieldByName("f"));
  // -12345678 ten-thousandths is -1234.5678. Without the flag all four decimals show; with it the
  // amount is rounded to cents and takes the currency form.
  bcd->SetAsCurrency(-12345678);
  EXPECT_EQ(bcd->GetDisplayText(), "-1234.5678");
  bcd->SetCurrency(true);
  EXPECT_EQ(bcd->GetDisplayText(), "($1,234.57)");
}

// Every amount of three decimals from -30.000 to 30.000, stored as a
// double: shown in cents with halves up, against cents worked out in
// integers.
TEST(FieldTypesTest, EveryStoredAmountShowsItsCentsRoundedHalfUp) {
  TFieldCase fieldCase{"", TFieldType::Currency, 0, {}, "", "", TVarType::Null, nullptr};
  auto dataSet = InsertingInto(fieldCase);
  TField* field = dataSet->FieldByName("f");
  int wrong = 0;
  // Runs through 60,001 amounts but stops after five wrong ones, so a broken rule does not flood
  // the output.
  for (int thousandths = -30000; thousandths <= 30000 && wrong < 5; ++thousandths) {
    // Cents = floor((thousandths + 5) / 10).
    const int shifted = thousandths + 5;
    // Integer division cuts toward zero, so the floor of a negative number is worked out by hand.
    // For -15 thousandths, shifted is -10 and the result is -((10 + 9) / 10) = -1. For -16,
    // shifted is -11 and the result is -2.
    const int cents = shifted >= 0 ? shifted / 10 : -((-shifted + 9) / 10);
    const int magnitude = cents < 0 ? -cents : cents;
    // The two cent digits are written one by one to keep a leading zero: 5 cents gives "$0.05".
    // Amounts end at 30, so no thousand separator is needed.
    std::string expected = "$" + std::to_string(magnitude / 100) + "." + std::to_string(magnitude % 100 / 10) +
                           std::to_string(magnitude % 10);
    // The sign comes from the rounded cents and not from the amount, so -0.004 is expected as
    // "$0.00" without brackets.
    if (cents < 0) expected = "(" + expected + ")";
    field->SetAsFloat(thousandths / 1000.0);
    if (field->GetDisplayText() != expected) {
      ++wrong;
      ADD_FAILURE() << thousandths / 1000.0 << " shows " << field->GetDisplayText() << ", not " << expected;
    }
  }
}

TEST(FieldTypesTest, ShownUnitsRoundHalvesTowardPlusInfinity) {
  // Value counts ten-thousandths, and Shown counts units of the last decimal shown: 1083 with two
  // decimals stands for 10.83.
  struct TCase {
    tarn::TCurrency Value;
    int Decimals;
    std::int64_t Shown;
  };
  // 10.8250 is 1082.5 cents and goes up to 1083. -150 is -1.5 cents and goes up to -1, but -151
  // lies past the half and gives -2. The largest and smallest amounts are there because adding a
  // half before dividing would overflow 64 bits. The largest ends in .5807, so with no decimals it
  // goes up by one.
  const TCase cases[] = {
      {108250, 2, 1083},
      {108249, 2, 1082},
      {-50, 2, 0},
      {-51, 2, -1},
      {-150, 2, -1},
      {-151, 2, -2},
      {49, 2, 0},
      {50, 2, 1},
      {0, 2, 0},
      {5000, 0, 1},
      {-5000, 0, 0},
      {-5001, 0, -1},
      {12345, 4, 12345},
      {12345, 3, 1235},
      {-12345, 3, -1234},
      // Past four decimals and below none, the nearest there is.
      {12345, 6, 12345},
      {12345, -1, 1},
      {tarn::CurrencyMaxValue, 2, tarn::CurrencyMaxValue / 100},
      {tarn::CurrencyMaxValue, 0, tarn::CurrencyMaxValue / 10000 + 1},
      {tarn::CurrencyMinValue, 2, tarn::CurrencyMinValue / 100},
      {tarn::CurrencyMinValue, 4, tarn::CurrencyMinValue},
  };
  for (const TCase& c : cases) EXPECT_EQ(ShownUnits(c.Value, c.Decimals), c.Shown) << c.Value << " " << c.Decimals;

  // Currency values show through the same rule: -0.005 is no money.
  tarn::TFormatSettings us = tarn::TFormatSettings::UsEnglish();
  us.NegCurrFormat = 1;  // "-$1.00"
  // The sign is decided after rounding: -50 rounds to zero and loses it, while -51 still shows one
  // cent below zero.
  EXPECT_EQ(FormatCurrencyText(tarn::TCurrency{-50}, 2, us), "$0.00");
  EXPECT_EQ(FormatCurrencyText(tarn::TCurrency{-51}, 2, us), "-$0.01");
  EXPECT_EQ(FormatCurrencyText(tarn::TCurrency{108250}, 2, us), "$10.83");
  // Decimals beyond the four that the amount holds are filled with zeros.
  EXPECT_EQ(FormatCurrencyText(tarn::TCurrency{12345}, 6, us), "$1.234500");
  // The smallest amount has no positive counterpart in 64 signed bits, so its digits cannot be had
  // by simply negating it.
  EXPECT_EQ(FormatCurrencyText(tarn::CurrencyMinValue, 2, us), "-$922,337,203,685,477.58");
  // Takes units already rounded, so -1 with two decimals is one cent below zero and not one
  // ten-thousandth.
  EXPECT_EQ(FormatShownUnits(-1, 2, us), "-$0.01");
  // Past what the currency holds, a double is written from its binary
  // value.
  EXPECT_EQ(FormatCurrencyText(1e15, 2, us), "$1,000,000,000,000,000.00");
}

TEST(FieldTypesTest, FieldByNameNamesTheDataset) {
  auto dataSet = MakeNumbered(1);
  dataSet->Open();
  try {
    dataSet->FieldByName("x");
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "tbl: Field 'x' not found");
  }
  // Names match whatever their case, and both lookups give the same field object.
  EXPECT_EQ(dataSet->FieldByName("NAME"), dataSet->FindField("name"));
}

TEST(FieldTypesTest, OnValidateSeesTheNewValueAndCanRefuseIt) {
  auto dataSet = MakeNumbered(1);
  dataSet->Open();
  TField* name = dataSet->FieldByName("name");
  std::vector<std::string> seen;
  // Runs inside the write, when the field already reads as the new value, so the handler can judge
  // it with the ordinary accessors.
  name->SetOnValidate([&](TField& field) {
    seen.push_back(field.GetAsString());
    if (field.GetAsString() == "bad") throw EDatabaseError("refused");
  });
  dataSet->Edit();
  name->SetAsString("good");
  EXPECT_THROW(name->SetAsString("bad"), EDatabaseError);
  // The exception took the refused value back out, leaving the last accepted one.
  EXPECT_EQ(name->GetAsString(), "good");
  // The handler ran once for each write, the refused one included.
  EXPECT_EQ(seen, (std::vector<std::string>{"good", "bad"}));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace dataset::testing
