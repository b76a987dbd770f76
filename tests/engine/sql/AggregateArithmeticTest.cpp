// Aggregate arithmetic: values seeded into a fresh row, accumulated into a
// group and finished, by aggregate and type, as grouping applies them to
// one column of a group.
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/Bcd.h"
#include "engine/base/LittleEndian.h"
#include "engine/base/NumberText.h"
#include "engine/expr/TokenValues.h"
#include "engine/sql/AggregateArithmetic.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using TBytes = std::array<std::uint8_t, MaxValueBufferSize>;

// One source value as a record would hold it: the bytes start at offset 0 in the source type's
// stored form and the rest of the buffer stays zero. The type itself is not kept here, so the
// helper that builds a value has to match the SourceType of its case.
struct TSource {
  bool Null = false;
  TBytes Bytes{};
};

TSource Null() { return {.Null = true}; }
TSource SmallInt(std::int16_t v) {
  TSource s;
  WriteI16LE(s.Bytes.data(), v);
  return s;
}
TSource Word(std::uint16_t v) {
  TSource s;
  WriteU16LE(s.Bytes.data(), v);
  return s;
}
TSource Int32(std::int32_t v) {
  TSource s;
  WriteI32LE(s.Bytes.data(), v);
  return s;
}
TSource Int64(std::int64_t v) {
  TSource s;
  WriteI64LE(s.Bytes.data(), v);
  return s;
}
TSource Float(double v) {
  TSource s;
  WriteF64LE(s.Bytes.data(), v);
  return s;
}
// The amount goes from text to currency and only then to BCD, so an amount here must fit
// currency's range and its four decimal places. The scale becomes the stored places that ValueText
// prints back.
TSource Bcd(const std::string& amount, int scale) {
  TSource s;
  TStoredBCD bcd;
  CurrToStoredBCD(scale, bcd, TextToCurr(amount, '.'));
  bcd.StoreTo(s.Bytes.data());
  return s;
}
TSource Text(const std::string& text) {
  TSource s;
  // The extra byte copies the terminator, which ValueText depends on when it reads a string back
  // as C text.
  std::memcpy(s.Bytes.data(), text.c_str(), text.size() + 1);
  return s;
}

// Reads the value by the column's type, not the source's, since by then the bytes hold an
// aggregate. The null flag is tested first because the bytes of a null carry no result.
std::string ValueText(TEngineDataType type, bool isNull, const std::uint8_t* value) {
  if (isNull) return "NULL";
  switch (type) {
    case dt::SmallInt: return std::to_string(ReadI16LE(value));
    case dt::Word: return std::to_string(ReadU16LE(value));
    case dt::Date:
    case dt::Integer:
    case dt::Time: return std::to_string(ReadI32LE(value));
    case dt::LargeInt: return std::to_string(ReadI64LE(value));
    case dt::Float:
    case dt::Timestamp: {
      char buffer[64];
      // Without a format or precision, to_chars writes the shortest text that reads back as the
      // same double: 1500.0 becomes "1500", while the root of 2 keeps all its digits. Comparing
      // such texts therefore compares the doubles exactly.
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, ReadF64LE(value));
      return std::string(buffer, result.ptr);
    }
    case dt::BCD: {
      TStoredBCD bcd;
      bcd.LoadFrom(value);
      // The places are printed beside the amount because the amount's text drops trailing zeros:
      // 0.10 at scale 2 reads "0.1 (scale 2)", and a lost scale would otherwise go unnoticed.
      return CurrToGeneralText(StoredBCDToCurr(bcd), '.') + " (scale " + std::to_string(bcd.Places()) + ")";
    }
    case dt::String: return reinterpret_cast<const char*>(value);
    default: return "?";
  }
}

// One aggregate column of one group, run as grouping runs it: every source
// value is seeded into a fresh row (an AVG or STDDEV value also counts 1 in
// its hidden count, a STDDEV value puts its float into its hidden sum); the
// first fresh row is the group row and the later ones are accumulated into
// it; at the end AVG and STDDEV are finished.
class TGroupColumn {
 public:
  TGroupColumn(std::uint8_t kind, TEngineDataType sourceType, TEngineDataType columnType, std::uint8_t scale,
               bool countAll = false, TLocaleId locale = 0)
      : FKind(kind), FSourceType(sourceType), FColumnType(columnType), FScale(scale), FCountAll(countAll),
        FArithmetic(locale) {}

  // Example, an AVG over null, 1.0, null, 2.0: the first null starts the group with no value and
  // count 0, 1.0 becomes the value with count 1, the next null changes nothing, and 2.0 makes the
  // sum 3.0 with count 2, which Finish turns into 1.5.
  void Add(const TSource& source) {
    // A copy, because seeding works in place on these bytes and the source is read again below for
    // the hidden sum.
    TBytes fresh = source.Bytes;
    // With FCountAll a null row counts as present, which is how COUNT(*) reaches 3 over null, 1,
    // null.
    const bool present = !source.Null || FCountAll;
    // The result tells whether the fresh row holds a value after seeding. It is not the same as
    // present: a COUNT over a null still holds a value, 0, and so never ends as NULL.
    const bool holds = TAggregateArithmetic::SeedAggregateValue(FKind, FSourceType, !present, fresh.data());
    const bool counted = present && (FKind == agg::Avg || FKind == agg::StdDev);
    TBytes sum{};
    // The float is taken from the source bytes in the source type, not from fresh, which seeding
    // has already had its hands on.
    if (counted && FKind == agg::StdDev)
      WriteF64LE(sum.data(), TAggregateArithmetic::FloatValue(FSourceType, source.Bytes.data()));
    // The first row becomes the group row whether or not it holds a value, so nothing is
    // accumulated for it. FHolds then records whether a later value has something to be combined
    // with.
    if (!FStarted) {
      FStarted = true;
      FValue = fresh;
      FHolds = holds;
      FSum = sum;
      FSumHolds = counted && FKind == agg::StdDev;
      FCount = counted ? 1 : 0;
      return;
    }
    // The third argument says that the group has no value yet, so FHolds must be updated only
    // after this call. Were it set first, a MAX over null, -5, -3 would compare -5 with the bytes
    // of a null.
    if (holds) FArithmetic.AccumulateValue(FKind, FColumnType, !FHolds, FValue.data(), fresh.data(), FScale);
    FHolds = FHolds || holds;
    if (counted && FKind == agg::StdDev) {
      // The hidden sum has its own flag, since a group started by a null has a row but no sum. It
      // is always added as a float, whatever the source type is.
      FArithmetic.AccumulateValue(agg::StdDev, dt::Float, !FSumHolds, FSum.data(), sum.data(), 0);
      FSumHolds = true;
    }
    if (counted) ++FCount;
  }

  // Call it once, after the last Add: finishing overwrites the running value, so a second call
  // would divide an average again. A group that holds nothing skips both steps and gives "NULL",
  // which also keeps a count of 0 out of the division.
  std::string Finish() {
    if (FHolds && FKind == agg::Avg) TAggregateArithmetic::FinishAverage(FColumnType, FValue.data(), FCount, FScale);
    if (FHolds && FKind == agg::StdDev)
      WriteF64LE(FValue.data(),
                 TAggregateArithmetic::FinishStdDev(ReadF64LE(FValue.data()), ReadF64LE(FSum.data()), FCount));
    return ValueText(FColumnType, !FHolds, FValue.data());
  }

 private:
  std::uint8_t FKind;
  // Says how the source bytes are read when seeding; FColumnType governs accumulating, finishing
  // and printing. The two differ where a sum is widened, as from SmallInt to Integer.
  TEngineDataType FSourceType;
  TEngineDataType FColumnType;
  std::uint8_t FScale;
  bool FCountAll;
  TAggregateArithmetic FArithmetic;
  bool FStarted = false;
  // The running value in the group row: for AVG the plain sum until Finish divides it, for STDDEV
  // the sum of squares until Finish replaces it with the deviation.
  TBytes FValue{};
  bool FHolds = false;
  TBytes FSum{};
  bool FSumHolds = false;
  // Counts only present values, and only for AVG and STDDEV; for the other kinds it stays 0. A
  // COUNT keeps its result in FValue instead.
  std::int32_t FCount = 0;
};

struct TCase {
  const char* What;
  std::uint8_t Kind;
  TEngineDataType SourceType;
  TEngineDataType ColumnType;
  std::uint8_t Scale;
  std::vector<TSource> Values;
  std::string Expected;
  // Last and defaulted, so that only the COUNT(*) case has to spell it out.
  bool CountAll = false;
};

void RunCases(const std::vector<TCase>& cases) {
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TGroupColumn column(c.Kind, c.SourceType, c.ColumnType, c.Scale, c.CountAll);
    for (const TSource& value : c.Values) column.Add(value);
    EXPECT_EQ(column.Finish(), c.Expected);
  }
}

// The small integers show why sums widen: 32767 + 32767 - 4 is 65530, beyond 16 bits. The cases at
// the top and bottom of a type land exactly on its limit, which must still be accepted.
TEST(AggregateArithmeticTest, SumsWidenSmallTypesAndAddByTheColumnsType) {
  RunCases({
      {"small integers into an integer", agg::Sum, dt::SmallInt, dt::Integer, 0,
       {SmallInt(32767), SmallInt(32767), Null(), SmallInt(-4)}, "65530"},
      {"words into an integer", agg::Sum, dt::Word, dt::Integer, 0, {Word(65535), Word(1)}, "65536"},
      {"integers into a large integer", agg::Sum, dt::Integer, dt::LargeInt, 0,
       {Int32(2147483647), Int32(1), Int32(-3)}, "2147483645"},
      {"large integers", agg::Sum, dt::LargeInt, dt::LargeInt, 0, {Int64(1LL << 40), Int64(5)}, "1099511627781"},
      {"32-bit sums reach the top", agg::Sum, dt::Date, dt::Date, 0, {Int32(2147483646), Int32(1)}, "2147483647"},
      {"64-bit sums reach the bottom", agg::Sum, dt::LargeInt, dt::LargeInt, 0,
       {Int64(INT64_MIN + 1), Int64(-1)}, "-9223372036854775808"},
      {"floats", agg::Sum, dt::Float, dt::Float, 0, {Float(0.5), Float(0.25), Null()}, "0.75"},
      {"BCD keeps the column's scale", agg::Sum, dt::BCD, dt::BCD, 2, {Bcd("1.25", 2), Bcd("-2.5", 2)},
       "-1.25 (scale 2)"},
      {"a null first value counts as 0", agg::Sum, dt::Integer, dt::LargeInt, 0, {Null(), Int32(7)}, "7"},
      {"only nulls stay null", agg::Sum, dt::Integer, dt::LargeInt, 0, {Null(), Null()}, "NULL"},
      {"dates add as integers", agg::Sum, dt::Date, dt::Date, 0, {Int32(730000), Int32(5)}, "730005"},
      {"running sums add as sums", agg::RunSum, dt::Time, dt::Time, 0, {Int32(1000), Int32(2500)}, "3500"},
  });
}

// Integer averages drop the fraction: 3 / 2 gives 1, -3 / 2 gives -1, and dates 1460003 / 2 give
// 730001. BCD rounds halves to even at the fourth place: 0.0003 / 2 is 0.00015 and 0.0005 / 2 is
// 0.00025, and both become 0.0002.
TEST(AggregateArithmeticTest, AveragesDivideByTheCountOfValuesPresent) {
  RunCases({
      {"integers truncate", agg::Avg, dt::Integer, dt::LargeInt, 0, {Int32(1), Int32(2)}, "1"},
      {"toward zero", agg::Avg, dt::Integer, dt::LargeInt, 0, {Int32(-1), Int32(-2)}, "-1"},
      {"small integers", agg::Avg, dt::SmallInt, dt::Integer, 0, {SmallInt(4), SmallInt(7), Null()}, "5"},
      {"floats", agg::Avg, dt::Float, dt::Float, 0, {Float(1.0), Float(2.0)}, "1.5"},
      {"nulls are not counted", agg::Avg, dt::Float, dt::Float, 0, {Null(), Float(1.0), Null(), Float(2.0)}, "1.5"},
      {"BCD halves go to the even ten-thousandth", agg::Avg, dt::BCD, dt::BCD, 4, {Bcd("0.0001", 4), Bcd("0.0002", 4)},
       "0.0002 (scale 4)"},
      {"BCD halves go down to even too", agg::Avg, dt::BCD, dt::BCD, 4, {Bcd("0.0001", 4), Bcd("0.0004", 4)},
       "0.0002 (scale 4)"},
      {"BCD negative halves", agg::Avg, dt::BCD, dt::BCD, 4, {Bcd("-0.0001", 4), Bcd("-0.0002", 4)},
       "-0.0002 (scale 4)"},
      {"BCD rounds past a half", agg::Avg, dt::BCD, dt::BCD, 4, {Bcd("0.0001", 4), Bcd("0", 4), Bcd("0.0001", 4)},
       "0.0001 (scale 4)"},
      {"dates", agg::Avg, dt::Date, dt::Date, 0, {Int32(730000), Int32(730003)}, "730001"},
      {"timestamps", agg::Avg, dt::Timestamp, dt::Timestamp, 0, {Float(1000.0), Float(2000.0)}, "1500"},
      {"only nulls stay null", agg::Avg, dt::Float, dt::Float, 0, {Null()}, "NULL"},
  });
}

// For 2 and 4 the squares add to 20 and the values to 6, so the variance is (20 - 36 / 2) / (2 -
// 1) = 2 and the result its root. One row would divide by zero in that formula, and its expected
// result is 0.
TEST(AggregateArithmeticTest, StandardDeviationsAreSampleDeviationsAndNeverNaN) {
  RunCases({
      {"two and four", agg::StdDev, dt::Integer, dt::Float, 0, {Int32(2), Int32(4)}, "1.4142135623730951"},
      {"one row", agg::StdDev, dt::Integer, dt::Float, 0, {Int32(5)}, "0"},
      {"nulls are not counted", agg::StdDev, dt::Integer, dt::Float, 0, {Null(), Int32(2), Null(), Int32(4)},
       "1.4142135623730951"},
      {"1,000 sevens", agg::StdDev, dt::Integer, dt::Float, 0, std::vector<TSource>(1000, Int32(7)), "0"},
      // Their squares and sum leave a variance a rounding error below zero.
      {"equal floats", agg::StdDev, dt::Float, dt::Float, 0, {Float(0.1), Float(0.1), Float(0.1)}, "0"},
      {"BCD as currency", agg::StdDev, dt::BCD, dt::Float, 0, {Bcd("2", 2), Bcd("4", 2)}, "1.4142135623730951"},
      {"small integers", agg::StdDev, dt::SmallInt, dt::Float, 0, {SmallInt(-2), SmallInt(2)}, "2.8284271247461903"},
      {"only nulls stay null", agg::StdDev, dt::Float, dt::Float, 0, {Null(), Null()}, "NULL"},
  });
}

TEST(AggregateArithmeticTest, CountsCountValuesPresentAndAreNeverNull) {
  RunCases({
      {"a single null", agg::Count, dt::Integer, dt::Integer, 0, {Null()}, "0"},
      {"nulls first", agg::Count, dt::Integer, dt::Integer, 0, {Null(), Null(), Int32(3)}, "1"},
      {"values and nulls", agg::Count, dt::String, dt::Integer, 0, {Text("a"), Null(), Text("b")}, "2"},
      {"every row for COUNT(*)", agg::Count, dt::Integer, dt::Integer, 0, {Null(), Int32(1), Null()}, "3", true},
  });
}

// Read as signed, the word 65535 would be -1 and lose to 1. The "abc" then "ab" case needs the
// terminator to be carried over with the text, or the old "c" would still show.
TEST(AggregateArithmeticTest, MinimaAndMaximaCompareByTheColumnsType) {
  RunCases({
      {"a null first value is passed over", agg::Max, dt::Integer, dt::Integer, 0, {Null(), Int32(-5), Int32(-3)},
       "-3"},
      {"minimum of the same", agg::Min, dt::Integer, dt::Integer, 0, {Null(), Int32(-5), Int32(-3)}, "-5"},
      {"small integers are signed", agg::Min, dt::SmallInt, dt::SmallInt, 0, {SmallInt(1), SmallInt(-1)}, "-1"},
      {"words are unsigned", agg::Max, dt::Word, dt::Word, 0, {Word(1), Word(65535)}, "65535"},
      {"words' minimum", agg::Min, dt::Word, dt::Word, 0, {Word(65535), Word(1)}, "1"},
      {"large integers", agg::Max, dt::LargeInt, dt::LargeInt, 0, {Int64(-1), Int64(1LL << 40)}, "1099511627776"},
      {"floats", agg::Min, dt::Float, dt::Float, 0, {Float(0.5), Float(-0.25)}, "-0.25"},
      {"BCD", agg::Min, dt::BCD, dt::BCD, 2, {Bcd("1.5", 2), Bcd("-2.25", 2)}, "-2.25 (scale 2)"},
      {"times", agg::Max, dt::Time, dt::Time, 0, {Int32(5000), Int32(86399999), Int32(0)}, "86399999"},
      {"text with case counting", agg::Min, dt::String, dt::String, 0, {Text("a"), Text("B")}, "B"},
      {"text maximum", agg::Max, dt::String, dt::String, 0, {Text("B"), Text("a"), Text("Zz")}, "a"},
      {"a longer text replaces a shorter", agg::Max, dt::String, dt::String, 0, {Text("ab"), Text("abc")}, "abc"},
      {"a shorter text replaces a longer", agg::Min, dt::String, dt::String, 0, {Text("abc"), Text("ab")}, "ab"},
      {"only nulls stay null", agg::Min, dt::Integer, dt::Integer, 0, {Null(), Null()}, "NULL"},
  });
}

TEST(AggregateArithmeticTest, TextIsOrderedByTheQuerysLocaleWithCaseCounting) {
  struct TCase {
    TLocaleId Locale;
    std::uint8_t Kind;
    std::string Expected;
  };
  // Bytes put "B" before "a"; German collation puts "a" first.
  const TCase cases[] = {
      {0, agg::Min, "B"}, {0, agg::Max, "a"}, {0x0407, agg::Min, "a"}, {0x0407, agg::Max, "B"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Locale) + " " + c.Expected);
    // The false for countAll is there only to reach the locale, the last parameter.
    TGroupColumn column(c.Kind, dt::String, dt::String, 0, false, c.Locale);
    for (const char* text : {"B", "a"}) column.Add(Text(text));
    EXPECT_EQ(column.Finish(), c.Expected);
  }
}

// Calls AccumulateValue directly on the row bytes, with no seeding step and no finishing, and
// checks the total after each row instead of only at the end.
TEST(AggregateArithmeticTest, RunningTotalsAddEachRowAsSumsDo) {
  // The running pass keeps a total and gives each row the total so far.
  struct TRun {
    const char* What;
    TEngineDataType Type;
    std::uint8_t Scale;
    std::vector<TSource> Rows;
    std::vector<std::string> Expected;
  };
  const TRun runs[] = {
      {"money", dt::Float, 0, {Float(10), Float(20.5), Float(5)}, {"10", "30.5", "35.5"}},
      {"the other way round", dt::Float, 0, {Float(5), Float(20.5), Float(10)}, {"5", "25.5", "35.5"}},
      {"BCD", dt::BCD, 2, {Bcd("0.1", 2), Bcd("0.2", 2)}, {"0.1 (scale 2)", "0.3 (scale 2)"}},
      {"dates", dt::Date, 0, {Int32(10), Int32(20), Int32(30)}, {"10", "30", "60"}},
      {"large integers", dt::LargeInt, 0, {Int64(1LL << 40), Int64(1)}, {"1099511627776", "1099511627777"}},
  };
  // One const object serves every run, because the running total lives in the caller's buffer and
  // not in the arithmetic.
  const TAggregateArithmetic arithmetic(0);
  for (const TRun& run : runs) {
    SCOPED_TRACE(run.What);
    TBytes total{};
    bool totalHolds = false;
    std::vector<std::string> seen;
    for (const TSource& row : run.Rows) {
      // For the first row the flag is true, so the row's value becomes the total; from then on
      // rows are added, giving 10, 30.5, 35.5 for the first run.
      arithmetic.AccumulateValue(agg::RunSum, run.Type, !totalHolds, total.data(), row.Bytes.data(), run.Scale);
      totalHolds = true;
      seen.push_back(ValueText(run.Type, false, total.data()));
    }
    EXPECT_EQ(seen, run.Expected);
  }
}

TEST(AggregateArithmeticTest, FinishingWithoutValuesGivesZero) {
  TBytes value{};
  // Starts from 9 so that a 0 afterwards shows the result was written, not merely left from the
  // zeroed buffer.
  WriteI32LE(value.data(), 9);
  TAggregateArithmetic::FinishAverage(dt::Integer, value.data(), 0, 0);
  EXPECT_EQ(ReadI32LE(value.data()), 0);
  WriteF64LE(value.data(), 9);
  TAggregateArithmetic::FinishAverage(dt::Float, value.data(), 0, 0);
  EXPECT_EQ(ReadF64LE(value.data()), 0.0);
  EXPECT_EQ(TAggregateArithmetic::FinishStdDev(0, 0, 0), 0.0);
}

// A sum beyond its type is refused, never wrapped round; so is an average,
// whose sum is kept in the column's type.
TEST(AggregateArithmeticTest, IntegerSumsBeyondTheirTypeAreRefused) {
  // Has no expected value, because each case must end in an exception from one of its Add calls.
  struct TOverflow {
    const char* What;
    std::uint8_t Kind;
    TEngineDataType SourceType;
    TEngineDataType ColumnType;
    std::vector<TSource> Values;
  };
  const std::vector<TOverflow> cases = {
      {"large integers", agg::Sum, dt::LargeInt, dt::LargeInt, {Int64(INT64_MAX), Int64(1)}},
      {"their average", agg::Avg, dt::LargeInt, dt::LargeInt, {Int64(INT64_MAX), Int64(1)}},
      {"below the bottom", agg::Sum, dt::LargeInt, dt::LargeInt, {Int64(INT64_MIN), Null(), Int64(-1)}},
      {"running sums", agg::RunSum, dt::LargeInt, dt::LargeInt, {Int64(INT64_MAX - 1), Int64(1), Int64(1)}},
      {"32-bit columns", agg::Sum, dt::Date, dt::Date, {Int32(2147483647), Int32(1)}},
      {"times", agg::Avg, dt::Time, dt::Time, {Int32(INT32_MIN), Int32(-1)}},
  };
  for (const TOverflow& c : cases) {
    SCOPED_TRACE(c.What);
    TGroupColumn column(c.Kind, c.SourceType, c.ColumnType, 0);
    try {
      for (const TSource& value : c.Values) column.Add(value);
      // Reached only when no Add threw; the finished value is printed to show what came out
      // instead. FAIL also returns from the test, so the cases after it do not run.
      FAIL() << column.Finish();
    } catch (const EExprMathError& error) {
      EXPECT_STREQ(error.what(), "Integer overflow");
    }
  }
  // Integers are summed in 64 bits: their 32-bit range is no limit.
  TGroupColumn integers(agg::Sum, dt::Integer, dt::LargeInt, 0);
  // Three times 2147483647 is 6442450941, which fits easily in the 64-bit column.
  for (int i = 0; i < 3; ++i) integers.Add(Int32(2147483647));
  EXPECT_EQ(integers.Finish(), "6442450941");
}

TEST(AggregateArithmeticTest, ABcdSumBeyondTheCurrencyRangeIsRefused) {
  const TAggregateArithmetic arithmetic(0);
  // Each amount fits currency on its own, whose limit is a little over 922 trillion, but their sum
  // of 1,800 trillion does not. The false flag in the call below marks this buffer as already
  // holding a value, so the two are really added.
  TBytes accumulated = Bcd("900000000000000", 0).Bytes;
  const TSource value = Bcd("900000000000000", 0);
  EXPECT_THROW(arithmetic.AccumulateValue(agg::Sum, dt::BCD, false, accumulated.data(), value.Bytes.data(), 0),
               EExprMathError);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
