// TAggregateArithmetic: the value rules of aggregate columns (SUM, RUNSUM,
// COUNT, MIN, MAX, AVG, STDDEV), on values in their stored form as the
// cursor's field access reads and writes them: 16-bit small integers and
// words, 32-bit integers, dates (day numbers) and times (milliseconds),
// 64-bit large integers, doubles for floats (money too) and timestamps, the
// 34-byte BCD record and zero-terminated text. It knows nothing of rows or
// of the query model; grouping applies it column by column.
//
// A source value enters a fresh result row seeded for its column's
// aggregate; the values of later rows of the same group are accumulated
// into the group row's; at the end an AVG column is divided by its hidden
// count and a STDDEV column (which accumulates the squares of its values)
// becomes the sample standard deviation of its hidden count, sum and
// squares. A running sum adds each row's value to a running total exactly
// as SUM accumulates, dates and times included.
#pragma once

#include <cstdint>

#include "engine/base/LocaleText.h"
#include "engine/storage/DataTypes.h"

namespace tarn {

class TAggregateArithmetic {
 public:
  // Locale: the query's, under which MIN and MAX order text, case counting.
  explicit TAggregateArithmetic(TLocaleId locale);

  // The value a fresh result row holds for one source value of SourceType
  // (IsNull: the source value is null; a COUNT(*) column passes false),
  // written over Value, which holds at least 8 bytes. True when the column
  // then holds a value, false when it stays null:
  // - SUM, RUNSUM, AVG: a small integer or a word becomes a 32-bit integer,
  //   an integer a 64-bit one; other types stay;
  // - STDDEV: the square of the value as float (see FloatValue);
  // - COUNT: 1, and 0 for a null value, so a count is never null and adding
  //   a fresh row's count counts only the values present;
  // - MIN, MAX and a column without aggregate: unchanged.
  static bool SeedAggregateValue(std::uint8_t kind, TEngineDataType sourceType, bool isNull, std::uint8_t* value);

  // A numeric value as the float that STDDEV squares and sums: the integer
  // types by value, BCD as its four-decimal currency amount, a float or
  // timestamp as it is; 0 for any other type.
  static double FloatValue(TEngineDataType type, const std::uint8_t* value);

  // Combines a fresh row's seeded Value into Accumulated, a value of the
  // column's Type (Scale: a BCD column's decimals):
  // - SUM, RUNSUM, AVG, STDDEV add: dates, integers and times in 32 bits,
  //   floats and timestamps as doubles, BCD as currency (four decimals)
  //   stored back with the column's scale, large integers in 64 bits; small
  //   integers, words and text stay unchanged;
  // - COUNT adds the fresh row's count in 32 bits;
  // - MIN and MAX keep the smaller or larger value: signed for integers,
  //   dates and times, unsigned for words, currency for BCD, text by the
  //   locale with case counting.
  // A null Accumulated counts as 0 for the sums and the count and is
  // replaced by Value for MIN and MAX. A sum or count beyond its type's range
  // (32 or 64 bits, the currency range of BCD) raises the expression
  // engine's math error: a sum is never wrapped round.
  void AccumulateValue(std::uint8_t kind, TEngineDataType type, bool accumulatedIsNull, std::uint8_t* accumulated,
                       const std::uint8_t* value, std::uint8_t scale) const;

  // An AVG column's sum divided by its count, written over Value: dates,
  // integers and times in 32 bits and large integers in 64 bits, truncating
  // toward zero; floats and timestamps as doubles; BCD as currency rounded to
  // the ten-thousandth (halves to even), stored with the column's scale. A
  // count of 0 gives 0.
  static void FinishAverage(TEngineDataType type, std::uint8_t* value, std::int32_t count, std::uint8_t scale);

  // The sample standard deviation of Count values with the given sum and
  // sum of squares: 0 for a single value, and 0 where rounding leaves the
  // variance below zero (equal values), never the root of a negative.
  static double FinishStdDev(double sumOfSquares, double sum, std::int32_t count);

 private:
  // Whether A sorts before B as MIN and MAX compare values of Type.
  bool Precedes(TEngineDataType type, const std::uint8_t* a, const std::uint8_t* b) const;

  TLocaleId FLocale;
};

}  // namespace tarn
