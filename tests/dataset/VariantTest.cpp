// Conversions of the variant between its types, under the process format
// settings.
#include <gtest/gtest.h>

#include "dataset/Variant.h"
#include "engine/base/ConvertError.h"
#include "engine/base/FormatSettings.h"

namespace dataset {
namespace {
namespace BELVANE_UNITY_ID {

using tarn::EConvertError;

TEST(VariantTest, ConvertsBetweenTypes) {
  // One value with what it must give as text, as a double and as a 64-bit integer.
  struct TCase {
    TVariant Value;
    std::string Text;
    double Float;
    std::int64_t Whole;
  };
  // A date counts days with the time as a fraction: 0.9375 * 24 is 22.5 hours, hence 10:30 PM, and
  // as a whole number 39030.9375 rounds up to 39031. Currency is built from units of 1/10,000, so
  // -12345 is -1.2345. The empty variant converts to "" and 0, whereas Null refuses conversion, as
  // RefusesWhatDoesNotConvert shows.
  const TCase cases[] = {
      {TVariant(true), "True", 1, 1},
      {TVariant::FromSmallInt(-12), "-12", -12, -12},
      {TVariant(2147483647), "2147483647", 2147483647.0, 2147483647},
      {TVariant::FromWord(65535), "65535", 65535, 65535},
      {TVariant(std::int64_t{9000000000}), "9000000000", 9e9, 9000000000},
      {TVariant(2.5), "2.5", 2.5, 2},  // halves round to the even neighbour
      {TVariant(3.5), "3.5", 3.5, 4},
      {TVariant::FromCurrency(-12345), "-1.2345", -1.2345, -1},
      {TVariant::FromDate(39030.9375), "11/9/2006 10:30:00 PM", 39030.9375, 39031},
      {TVariant("42"), "42", 42, 42},
      {TVariant("-7.5"), "-7.5", -7.5, -8},
      {TVariant(), "", 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(c.Value.AsString(), c.Text);
    EXPECT_DOUBLE_EQ(c.Value.AsDouble(), c.Float);
    EXPECT_EQ(c.Value.AsLargeInt(), c.Whole);
  }
}

TEST(VariantTest, ReadsTextsAsBooleansDatesAndCurrency) {
  EXPECT_TRUE(TVariant("true").AsBoolean());
  EXPECT_FALSE(TVariant("FALSE").AsBoolean());
  // Text that is a number also works as a boolean, with a nonzero value reading as true.
  EXPECT_TRUE(TVariant("-1").AsBoolean());
  // 12.34567 is 123456.7 units of 1/10,000, which rounds to 123457.
  EXPECT_EQ(TVariant("12.34567").AsCurrency(), 123457);
  EXPECT_DOUBLE_EQ(TVariant("11/9/2006").AsDateTime(), 39030);
  // A time without a date gives only the fraction of a day, with zero for the days.
  EXPECT_DOUBLE_EQ(TVariant("10:30:00 PM").AsDateTime(), 0.9375);
  EXPECT_DOUBLE_EQ(TVariant("11/9/2006 10:30:00 PM").AsDateTime(), 39030.9375);
}

// A float becomes currency as the program's money does: the decimal it
// shows rounded to 1/10,000, halves to the even neighbour (2.5 units to 2,
// 3.5 to 4), whichever side of the half its binary value lies.
TEST(VariantTest, FloatsBecomeCurrencyWithHalvesToEven) {
  struct TCase {
    double Value;
    tarn::TCurrency Units;
  };
  // 0.00015 is 1.5 units and goes up to 2, while 0.00025 is 2.5 and goes down to 2. The large
  // values check that this holds where a double has few digits to spare: -9223372036.85465 is
  // -92233720368546.5 units and stays at the even -92233720368546.
  for (const TCase& c : {TCase{0.00025, 2}, TCase{-0.00025, -2}, TCase{0.00035, 4}, TCase{0.00015, 2},
                         TCase{-0.00015, -2}, TCase{0.00005, 0}, TCase{12345.67895, 123456790},
                         TCase{-9223372036.85465, -92233720368546}, TCase{2.997, 29970}}) {
    EXPECT_EQ(TVariant(c.Value).AsCurrency(), c.Units) << c.Value;
    // A date variant holds a double too and must round by the same rule.
    EXPECT_EQ(TVariant::FromDate(c.Value).AsCurrency(), c.Units) << c.Value;
  }
}

TEST(VariantTest, FollowsTheProcessDecimalSeparator) {
  tarn::TFormatSettings& settings = tarn::GetFormatSettings();
  // The settings are shared by the whole process, so a copy is kept and put back at the end;
  // without that, later tests would read and write numbers with a comma.
  const tarn::TFormatSettings saved = settings;
  settings.DecimalSeparator = ',';
  EXPECT_EQ(TVariant(2.5).AsString(), "2,5");
  EXPECT_DOUBLE_EQ(TVariant("1,25").AsDouble(), 1.25);
  // The separator replaces the point and is not an addition to it, so the usual spelling is now
  // refused.
  EXPECT_THROW(TVariant("1.25").AsDouble(), EConvertError);
  settings = saved;
}

TEST(VariantTest, RefusesWhatDoesNotConvert) {
  struct TCase {
    const char* Name;
    std::function<void()> Convert;
    const char* Message;
  };
  // Two kinds of message are expected. Text that cannot be parsed is quoted in the message; a
  // value whose type or size does not fit is described by the two type names. Thus 1 << 40 is a
  // whole number but too large for a 32-bit integer, and 1e300 is far beyond the range of
  // currency.
  const TCase cases[] = {
      {"null to integer", [] { TVariant::Null().AsInteger(); },
       "Could not convert variant of type (Null) into type (Integer)"},
      {"null to string", [] { TVariant::Null().AsString(); },
       "Could not convert variant of type (Null) into type (String)"},
      {"text to integer", [] { TVariant("abc").AsInteger(); }, "'abc' is not a valid integer value"},
      {"text to float", [] { TVariant("1.2.3").AsDouble(); }, "'1.2.3' is not a valid floating point value"},
      {"text to boolean", [] { TVariant("maybe").AsBoolean(); }, "'maybe' is not a valid boolean"},
      {"text to date", [] { TVariant("soon").AsDateTime(); }, "'soon' is not a valid date and time"},
      {"large to integer", [] { TVariant(std::int64_t{1} << 40).AsInteger(); },
       "Could not convert variant of type (Int64) into type (Integer)"},
      {"huge float to currency", [] { TVariant(1e300).AsCurrency(); },
       "Could not convert variant of type (Double) into type (Currency)"},
      {"array to string", [] { TVariant(std::vector<TVariant>{TVariant(1)}).AsString(); },
       "Could not convert variant of type (Array) into type (String)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      c.Convert();
      // Reached only when the conversion did not throw, which would otherwise let the case pass
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
}

TEST(VariantTest, ComparesTypeAndValue) {
  EXPECT_EQ(TVariant(1), TVariant(1));
  // Equality does not convert: the same number held as Integer and as Int64, or as a double and as
  // a date, counts as different.
  EXPECT_FALSE(TVariant(1) == TVariant(std::int64_t{1}));
  EXPECT_FALSE(TVariant(1.0) == TVariant::FromDate(1.0));
  EXPECT_EQ(TVariant::Null(), TVariant::Null());
  // Null and the empty variant are distinct values, though each Null equals another.
  EXPECT_FALSE(TVariant::Null() == TVariant());
  // Arrays built separately are equal when their elements match in type and value.
  EXPECT_EQ(TVariant(std::vector<TVariant>{TVariant("a"), TVariant(2)}),
            TVariant(std::vector<TVariant>{TVariant("a"), TVariant(2)}));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace dataset
