/*
 * Does the arithmetic behind SQL aggregates directly on values in their stored byte form. A source
 * value is first seeded, which turns it in place into a one-row partial result, and partial
 * results are then merged into an accumulated value. Averages and standard deviations need a last
 * step that takes the row count. Sums may change type when seeded, so the later steps must be
 * given the type of the seeded value, not that of the source. The only state is the locale, which
 * decides the order of texts for minimum and maximum.
 */
#include "engine/sql/AggregateArithmetic.h"

#include <cmath>
#include <cstring>

#include "engine/base/Bcd.h"
#include "engine/base/LittleEndian.h"
#include "engine/expr/TokenValues.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

namespace {

// StdDev belongs here because its seeds are squares, which add up like any other sum.
bool IsSum(std::uint8_t kind) {
  return kind == agg::Sum || kind == agg::RunSum || kind == agg::Avg || kind == agg::StdDev;
}

TCurrency ReadCurrency(const std::uint8_t* value) {
  TStoredBCD bcd;
  bcd.LoadFrom(value);
  return StoredBCDToCurr(bcd);
}

void WriteCurrency(std::uint8_t* value, TCurrency amount, std::uint8_t scale) {
  TStoredBCD bcd;
  CurrToStoredBCD(scale, bcd, amount);
  bcd.StoreTo(value);
}

// 32- and 64-bit sums: a sum beyond the type's range is refused with the
// expression engine's math error, never wrapped round into a wrong value.
template <typename TInteger>
TInteger CheckedAdd(TInteger a, TInteger b) {
  TInteger sum = 0;
  // The throw comes before the caller writes, so a refused sum leaves the accumulated value as it
  // was. For 32 bits, 2147483647 + 1 raises.
  if (__builtin_add_overflow(a, b, &sum)) throw EExprMathError(exprmsg::IntegerOverflow);
  return sum;
}

// Currency divided by a positive count, rounded to the nearest unit with
// halves going to the even one.
TCurrency DivideHalfEven(TCurrency amount, std::int32_t count) {
  TCurrency quotient = amount / count;
  const TCurrency remainder = amount % count;
  // Twice the remainder's magnitude against the count, without overflow:
  // |remainder| < count <= 2^31.
  const std::int64_t twice = 2 * (remainder < 0 ? -remainder : remainder);
  // The sign comes from amount because the quotient may be 0: -2 / 3 gives quotient 0, remainder
  // -2, twice 4 > 3, hence -1. On a tie only an odd quotient moves: 5 / 2 stays 2, 7 / 2 becomes
  // 4.
  if (twice > count || (twice == count && quotient % 2 != 0)) quotient += amount < 0 ? -1 : 1;
  return quotient;
}

// Bytes of a value of Type: its fixed size, or a text with its zero.
std::size_t ValueSize(TEngineDataType type, const std::uint8_t* value) {
  if (type == dt::String) return std::strlen(reinterpret_cast<const char*>(value)) + 1;
  return GetFixedStoredSize(type);
}

// The sums of SUM, RUNSUM, AVG and STDDEV; a null Accumulated counts as 0.
void AddValue(TEngineDataType type, std::uint8_t* accumulated, bool accumulatedIsNull, const std::uint8_t* value,
              std::uint8_t scale) {
  switch (type) {
    case dt::Date:
    case dt::Integer:
    case dt::Time:
      WriteI32LE(accumulated, CheckedAdd(accumulatedIsNull ? 0 : ReadI32LE(accumulated), ReadI32LE(value)));
      return;
    case dt::Float:
    case dt::Timestamp:
      WriteF64LE(accumulated, (accumulatedIsNull ? 0.0 : ReadF64LE(accumulated)) + ReadF64LE(value));
      return;
    case dt::LargeInt:
      WriteI64LE(accumulated, CheckedAdd(accumulatedIsNull ? 0 : ReadI64LE(accumulated), ReadI64LE(value)));
      return;
    case dt::BCD: {
      TCurrency sum = 0;
      if (__builtin_add_overflow(accumulatedIsNull ? 0 : ReadCurrency(accumulated), ReadCurrency(value), &sum))
        throw EExprMathError(exprmsg::CurrencyOverflow);
      WriteCurrency(accumulated, sum, scale);
      return;
    }
    default:
      // Small integers, words and text have no sum here: their sums are
      // typed wider when seeded.
      return;
  }
}

}  // namespace

TAggregateArithmetic::TAggregateArithmetic(TLocaleId locale) : FLocale(locale) {}

bool TAggregateArithmetic::SeedAggregateValue(std::uint8_t kind, TEngineDataType sourceType, bool isNull,
                                              std::uint8_t* value) {
  // Count is handled before the null test because a null row still yields a valid count of 0. For
  // the other kinds null returns false and leaves the buffer untouched.
  if (kind == agg::Count) {
    WriteI32LE(value, isNull ? 0 : 1);
    return true;
  }
  if (isNull) return false;
  if (kind == agg::StdDev) {
    const double x = FloatValue(sourceType, value);
    // The square takes eight bytes whatever the source type, so the buffer must have room for a
    // double.
    WriteF64LE(value, x * x);
  } else if (kind == agg::Sum || kind == agg::RunSum || kind == agg::Avg) {
    switch (sourceType) {
      // Widening happens in place: the narrow value is read before the wider one overwrites it.
      // SmallInt and Word continue as Integer, Integer as LargeInt, so 30000 + 30000 fits.
      case dt::SmallInt: WriteI32LE(value, ReadI16LE(value)); break;
      case dt::Word: WriteI32LE(value, ReadU16LE(value)); break;
      case dt::Integer: WriteI64LE(value, ReadI32LE(value)); break;
      default: break;
    }
  }
  return true;
}

double TAggregateArithmetic::FloatValue(TEngineDataType type, const std::uint8_t* value) {
  switch (type) {
    case dt::SmallInt: return ReadI16LE(value);
    case dt::Word: return ReadU16LE(value);
    case dt::Integer: return ReadI32LE(value);
    case dt::LargeInt: return static_cast<double>(ReadI64LE(value));
    case dt::BCD: return static_cast<double>(ReadCurrency(value)) / CurrencyScale;
    case dt::Float:
    case dt::Timestamp: return ReadF64LE(value);
    default: return 0;
  }
}

void TAggregateArithmetic::AccumulateValue(std::uint8_t kind, TEngineDataType type, bool accumulatedIsNull,
                                           std::uint8_t* accumulated, const std::uint8_t* value,
                                           std::uint8_t scale) const {
  if (kind == agg::Count) {
    // Here value is itself a seeded count, so partial counts merge by addition.
    WriteI32LE(accumulated, CheckedAdd(accumulatedIsNull ? 0 : ReadI32LE(accumulated), ReadI32LE(value)));
  } else if (IsSum(kind)) {
    AddValue(type, accumulated, accumulatedIsNull, value, scale);
  } else if (kind == agg::Min || kind == agg::Max) {
    // The comparison runs even when the accumulated value is null, so its bytes must be readable
    // then too. It is strict, so among equals the earlier value stays.
    const bool better = kind == agg::Min ? Precedes(type, value, accumulated) : Precedes(type, accumulated, value);
    const bool replace = accumulatedIsNull || better;
    if (replace) std::memmove(accumulated, value, ValueSize(type, value));
  }
}

bool TAggregateArithmetic::Precedes(TEngineDataType type, const std::uint8_t* a, const std::uint8_t* b) const {
  switch (type) {
    case dt::Date:
    case dt::Integer:
    case dt::Time: return ReadI32LE(a) < ReadI32LE(b);
    case dt::Float:
    case dt::Timestamp: return ReadF64LE(a) < ReadF64LE(b);
    case dt::BCD: return ReadCurrency(a) < ReadCurrency(b);
    case dt::LargeInt: return ReadI64LE(a) < ReadI64LE(b);
    case dt::SmallInt: return ReadI16LE(a) < ReadI16LE(b);
    case dt::Word: return ReadU16LE(a) < ReadU16LE(b);
    case dt::String:
      return CompareLocaleText(FLocale, reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), false) < 0;
    default: return false;
  }
}

void TAggregateArithmetic::FinishAverage(TEngineDataType type, std::uint8_t* value, std::int32_t count,
                                         std::uint8_t scale) {
  // A count of zero or less gives 0 instead of a division by zero. Integer types truncate toward
  // zero (-7 / 2 is -3), while BCD rounds half to even.
  const bool none = count <= 0;
  switch (type) {
    case dt::Date:
    case dt::Integer:
    case dt::Time:
      // INT32_MIN / -1 cannot arise: the count is positive.
      WriteI32LE(value, none ? 0 : ReadI32LE(value) / count);
      return;
    case dt::Float:
    case dt::Timestamp: WriteF64LE(value, none ? 0.0 : ReadF64LE(value) / count); return;
    case dt::LargeInt: WriteI64LE(value, none ? 0 : ReadI64LE(value) / count); return;
    case dt::BCD: WriteCurrency(value, none ? 0 : DivideHalfEven(ReadCurrency(value), count), scale); return;
    default: return;
  }
}

double TAggregateArithmetic::FinishStdDev(double sumOfSquares, double sum, std::int32_t count) {
  if (count <= 1) return 0;
  const double n = count;
  // Sample variance from the two running totals, hence n - 1 and the early return for a single
  // row. For 1, 2, 3: (14 - 36 / 3) / 2 = 1. The plain sum must be accumulated separately, since
  // StdDev seeds keep only squares.
  const double variance = (sumOfSquares - sum * sum / n) / (n - 1);
  // Equal values can leave a variance a rounding error below zero.
  return variance > 0 ? std::sqrt(variance) : 0;
}

}  // namespace tarn
