// A comparison of a column with a value of another type, restated in the
// column's own type for its index: the bound moves to the nearest value of
// the column's type on the side that keeps every answer, an equality with a
// value the type cannot hold finds nothing and its inequality everything,
// and values beyond the type's range clamp to its ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "engine/expr/ColumnTypeComparison.h"
#include "tests/engine/expr/EvalTestSupport.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

using O = TRestatedOutcome;

// The column's type comes first, the value's second, and the order matters: BCD is accepted as the
// value beside SmallInt or Float but refused as the column.
TEST(CanRestateInColumnType, NumbersBesideNumberColumnsAndDatesBesideTimestamps) {
  EXPECT_TRUE(CanRestateInColumnType(dt::Integer, dt::Float));
  EXPECT_TRUE(CanRestateInColumnType(dt::SmallInt, dt::BCD));
  EXPECT_TRUE(CanRestateInColumnType(dt::Word, dt::Integer));
  EXPECT_TRUE(CanRestateInColumnType(dt::LargeInt, dt::Float));
  EXPECT_TRUE(CanRestateInColumnType(dt::Float, dt::LargeInt));
  EXPECT_TRUE(CanRestateInColumnType(dt::Float, dt::BCD));
  EXPECT_TRUE(CanRestateInColumnType(dt::Date, dt::Timestamp));
  EXPECT_TRUE(CanRestateInColumnType(dt::Timestamp, dt::Date));
  // The same type needs nothing; a decimal column has no index key; truth
  // values compare by truth, not by order; texts and times meet only their
  // own type.
  EXPECT_FALSE(CanRestateInColumnType(dt::Integer, dt::Integer));
  EXPECT_FALSE(CanRestateInColumnType(dt::BCD, dt::Integer));
  EXPECT_FALSE(CanRestateInColumnType(dt::Integer, dt::Boolean));
  EXPECT_FALSE(CanRestateInColumnType(dt::String, dt::Integer));
  EXPECT_FALSE(CanRestateInColumnType(dt::Time, dt::Timestamp));
  EXPECT_FALSE(CanRestateInColumnType(dt::Date, dt::Date));
}

// One comparison and its expected restatement. Value is a function, so the token is built only
// when the case runs.
struct TCase {
  const char* Name;
  TEngineDataType Column;
  TOpcode Opcode;
  std::function<TExpTokenPtr()> Value;
  TRestatedOutcome Outcome;
  // Rows that expect NoRecord or EveryRecord stop at Outcome; these defaults are never compared
  // for them.
  TOpcode RestatedOpcode = op::None;
  // The bound in the column's units (a number, a day number, milliseconds).
  long double Bound = 0;
};

// Reads a bound by the token's own type, so one expected number serves integers, dates and
// timestamps alike. Where long double is no wider than double, 2^53+1 rounds to 2^53 on both sides
// and the largeint case can no longer tell the two apart.
long double BoundOf(const TExpToken& token) {
  switch (token.DataType) {
    case dt::SmallInt: return ReadTokenInt16(token);
    case dt::Word: return ReadTokenWord(token);
    case dt::LargeInt: return static_cast<long double>(ReadTokenInt64(token));
    case dt::Float:
    case dt::Timestamp: return ReadTokenDouble(token);
    // Integer and Date both end here; a date is read as its 32-bit day number.
    default: return ReadTokenInt32(token);
  }
}

// In these cases a strict comparison comes back as an inclusive one, with the bound moved to the
// next value the column can hold: int > 2.0 becomes int >= 3, and int < 2.0 becomes int <= 1.
// Equality and inequality keep their operator when the value fits the column's type exactly.
TEST(RestateInColumnType, MovesTheBoundToTheNearestValueOnTheRightSide) {
  // Each helper returns a function that builds the token later. The inner lambda captures by value
  // because it outlives the helper's arguments.
  const auto f = [](double v) { return [v] { return FloatC(v); }; };
  const auto i = [](std::int32_t v) { return [v] { return IntC(v); }; };
  const auto l = [](std::int64_t v) { return [v] { return LargeC(v); }; };
  // A currency value counts ten-thousandths: 27500 is 2.75 and -2500 is -0.25.
  const auto bcd = [](TCurrency v) { return [v] { return BcdC(v, 2); }; };
  // The second argument is milliseconds after midnight in January 2024, so 36000000 is 10:00.
  const auto stamp = [](int day, std::int32_t ms) { return [day, ms] { return StampC(2024, 1, day, ms); }; };
  const auto date = [](int day) { return [day] { return DateC(2024, 1, day); }; };
  const long double jan1 = DayOf(2024, 1, 1);
  const long double jan2 = DayOf(2024, 1, 2);
  // Timestamps count milliseconds and dates count days, so a date beside a timestamp column has
  // its day number multiplied by the length of a day.
  const long double midnight1 = jan1 * MSecsPerDay;
  // The ends of the type are the bounds when the value lies outside it but the comparison can
  // still hold: int < 1e12 becomes int <= 2147483647. In the other direction, int > 1e12, no
  // record is left.
  const long double int32Max = std::numeric_limits<std::int32_t>::max();
  const long double int32Min = std::numeric_limits<std::int32_t>::min();
  // The same ends for LargeInt: 1e19 is above the largest value, about 9.22e18, so largeint < 1e19
  // is bounded by int64Max.
  const long double int64Max = static_cast<long double>(std::numeric_limits<std::int64_t>::max());
  const long double int64Min = static_cast<long double>(std::numeric_limits<std::int64_t>::min());
  // Negative fractions show that bounds go down or up, not towards zero: int < -2.25 gives -3,
  // since -2 would admit a value above the constant. From 2^53 on doubles are 2 apart, so 2^53+1
  // is no float: float > 2^53+1 starts at 2^53+2 and float < 2^53+1 ends at 2^53. A largeint
  // column does hold 2^53+1 and starts there for > 2^53. For dates, 10:00 on January 1 lies
  // between two midnights, so > begins at January 2 and < ends at January 1.
  const TCase cases[] = {
      // An integer column beside a fraction.
      {"int > 2.25", dt::Integer, op::Greater, f(2.25), O::Compare, op::GreaterOrEqual, 3},
      {"int >= 2.25", dt::Integer, op::GreaterOrEqual, f(2.25), O::Compare, op::GreaterOrEqual, 3},
      {"int < 2.25", dt::Integer, op::Less, f(2.25), O::Compare, op::LessOrEqual, 2},
      {"int <= 2.25", dt::Integer, op::LessOrEqual, f(2.25), O::Compare, op::LessOrEqual, 2},
      {"int = 2.25", dt::Integer, op::Equal, f(2.25), O::NoRecord},
      {"int <> 2.25", dt::Integer, op::NotEqual, f(2.25), O::EveryRecord},
      {"int > -2.25", dt::Integer, op::Greater, f(-2.25), O::Compare, op::GreaterOrEqual, -2},
      {"int < -2.25", dt::Integer, op::Less, f(-2.25), O::Compare, op::LessOrEqual, -3},
      // A whole float is a key of its own.
      {"int = 2.0", dt::Integer, op::Equal, f(2.0), O::Compare, op::Equal, 2},
      {"int <> 2.0", dt::Integer, op::NotEqual, f(2.0), O::Compare, op::NotEqual, 2},
      {"int < 2.0", dt::Integer, op::Less, f(2.0), O::Compare, op::LessOrEqual, 1},
      {"int > 2.0", dt::Integer, op::Greater, f(2.0), O::Compare, op::GreaterOrEqual, 3},
      {"int >= 2.0", dt::Integer, op::GreaterOrEqual, f(2.0), O::Compare, op::GreaterOrEqual, 2},
      // Beyond the type's range.
      {"int > 1e12", dt::Integer, op::Greater, f(1e12), O::NoRecord},
      {"int < 1e12", dt::Integer, op::Less, f(1e12), O::Compare, op::LessOrEqual, int32Max},
      {"int >= -1e12", dt::Integer, op::GreaterOrEqual, f(-1e12), O::Compare, op::GreaterOrEqual, int32Min},
      {"int <= -1e12", dt::Integer, op::LessOrEqual, f(-1e12), O::NoRecord},
      {"int = 3e9 largeint", dt::Integer, op::Equal, l(3000000000), O::NoRecord},
      {"int < 3e9 largeint", dt::Integer, op::Less, l(3000000000), O::Compare, op::LessOrEqual, int32Max},
      {"smallint > 70000", dt::SmallInt, op::Greater, i(70000), O::NoRecord},
      {"smallint <= 70000", dt::SmallInt, op::LessOrEqual, i(70000), O::Compare, op::LessOrEqual, 32767},
      {"smallint > -70000", dt::SmallInt, op::Greater, i(-70000), O::Compare, op::GreaterOrEqual, -32768},
      {"word >= -1", dt::Word, op::GreaterOrEqual, i(-1), O::Compare, op::GreaterOrEqual, 0},
      {"word < -1", dt::Word, op::Less, i(-1), O::NoRecord},
      {"word <= 65536", dt::Word, op::LessOrEqual, i(65536), O::Compare, op::LessOrEqual, 65535},
      // Decimals as currency values.
      {"int > 2.75 decimal", dt::Integer, op::Greater, bcd(27500), O::Compare, op::GreaterOrEqual, 3},
      {"int = 2.75 decimal", dt::Integer, op::Equal, bcd(27500), O::NoRecord},
      {"int = 2.00 decimal", dt::Integer, op::Equal, bcd(20000), O::Compare, op::Equal, 2},
      {"int < 2.00 decimal", dt::Integer, op::Less, bcd(20000), O::Compare, op::LessOrEqual, 1},
      {"int <= -0.25 decimal", dt::Integer, op::LessOrEqual, bcd(-2500), O::Compare, op::LessOrEqual, -1},
      {"float = 2.25 decimal", dt::Float, op::Equal, bcd(22500), O::Compare, op::Equal, 2.25},
      {"float > 2.25 decimal", dt::Float, op::Greater, bcd(22500), O::Compare, op::GreaterOrEqual,
       std::nextafter(2.25, 3.0)},
      // A large integer against a float: the float's neighbours, not its
      // rounding.
      {"largeint = 2^53 float", dt::LargeInt, op::Equal, f(9007199254740992.0), O::Compare, op::Equal,
       9007199254740992.0L},
      {"largeint > 2^53 float", dt::LargeInt, op::Greater, f(9007199254740992.0), O::Compare, op::GreaterOrEqual,
       9007199254740993.0L},
      {"largeint < 1e19", dt::LargeInt, op::Less, f(1e19), O::Compare, op::LessOrEqual, int64Max},
      {"largeint > 1e19", dt::LargeInt, op::Greater, f(1e19), O::NoRecord},
      {"largeint >= -1e19", dt::LargeInt, op::GreaterOrEqual, f(-1e19), O::Compare, op::GreaterOrEqual, int64Min},
      {"float = 2^53+1", dt::Float, op::Equal, l(9007199254740993), O::NoRecord},
      {"float <> 2^53+1", dt::Float, op::NotEqual, l(9007199254740993), O::EveryRecord},
      {"float > 2^53+1", dt::Float, op::Greater, l(9007199254740993), O::Compare, op::GreaterOrEqual,
       9007199254740994.0L},
      {"float >= 2^53+1", dt::Float, op::GreaterOrEqual, l(9007199254740993), O::Compare, op::GreaterOrEqual,
       9007199254740994.0L},
      {"float < 2^53+1", dt::Float, op::Less, l(9007199254740993), O::Compare, op::LessOrEqual,
       9007199254740992.0L},
      {"float <= 2^53+1", dt::Float, op::LessOrEqual, l(9007199254740993), O::Compare, op::LessOrEqual,
       9007199254740992.0L},
      {"float = 2^53", dt::Float, op::Equal, l(9007199254740992), O::Compare, op::Equal, 9007199254740992.0L},
      {"float < 3", dt::Float, op::Less, i(3), O::Compare, op::LessOrEqual, std::nextafter(3.0, 2.0)},
      // A date against a timestamp: the date at midnight.
      {"date = 10:00", dt::Date, op::Equal, stamp(1, 36000000), O::NoRecord},
      {"date <> 10:00", dt::Date, op::NotEqual, stamp(1, 36000000), O::EveryRecord},
      {"date > 10:00", dt::Date, op::Greater, stamp(1, 36000000), O::Compare, op::GreaterOrEqual, jan2},
      {"date >= 10:00", dt::Date, op::GreaterOrEqual, stamp(1, 36000000), O::Compare, op::GreaterOrEqual, jan2},
      {"date < 10:00", dt::Date, op::Less, stamp(1, 36000000), O::Compare, op::LessOrEqual, jan1},
      {"date <= 10:00", dt::Date, op::LessOrEqual, stamp(1, 36000000), O::Compare, op::LessOrEqual, jan1},
      {"date = midnight", dt::Date, op::Equal, stamp(2, 0), O::Compare, op::Equal, jan2},
      {"date < midnight", dt::Date, op::Less, stamp(2, 0), O::Compare, op::LessOrEqual, jan1},
      {"timestamp = date", dt::Timestamp, op::Equal, date(1), O::Compare, op::Equal, midnight1},
      {"timestamp > date", dt::Timestamp, op::Greater, date(1), O::Compare, op::GreaterOrEqual,
       std::nextafter(static_cast<double>(midnight1), 1e300)},
      {"timestamp <= date", dt::Timestamp, op::LessOrEqual, date(1), O::Compare, op::LessOrEqual, midnight1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TExpTokenPtr value = c.Value();
    // The column is taken to be on the left of the operator; the value token is the right side.
    const TRestatedComparison restated = RestateInColumnType(c.Opcode, c.Column, *value);
    // A wrong outcome ends the whole test here, so later cases do not run; the trace names the
    // case that failed.
    ASSERT_EQ(restated.Outcome, c.Outcome);
    // NoRecord and EveryRecord are complete answers, so no operator or bound is checked for them.
    if (c.Outcome != O::Compare) continue;
    EXPECT_EQ(restated.Opcode, c.RestatedOpcode);
    // The two checks below dereference the value, so a missing one must stop the test first.
    ASSERT_TRUE(restated.Value);
    // The bound has to carry the column's type, not that of the original value. BoundOf also picks
    // its reader by this type.
    EXPECT_EQ(restated.Value->DataType, c.Column);
    // Compared exactly and without tolerance: float < 3 expects the double just below 3, which a
    // tolerance would confuse with 3 itself.
    EXPECT_EQ(BoundOf(*restated.Value), c.Bound);
  }
}

TEST(RestateInColumnType, ANumberWithoutPlaceIsLeftToTheRecords) {
  // NaN is neither below, equal to nor above any number, so it has no nearest value in the
  // column's type to serve as a bound.
  const TExpTokenPtr nan = FloatC(std::numeric_limits<double>::quiet_NaN());
  // The expected outcome is Unplaced even for an equality, which must not be settled as NoRecord.
  // The second check asks the same of an order comparison and a LargeInt column.
  EXPECT_EQ(RestateInColumnType(op::Equal, dt::Integer, *nan).Outcome, O::Unplaced);
  EXPECT_EQ(RestateInColumnType(op::Less, dt::LargeInt, *nan).Outcome, O::Unplaced);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
