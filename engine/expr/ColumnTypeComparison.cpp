#include "engine/expr/ColumnTypeComparison.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>

#include "engine/base/DateTime.h"
#include "engine/expr/Operators.h"
#include "engine/expr/TokenValues.h"

namespace tarn {

namespace {

// The values of a column's type, in its order, as extended floats (which
// hold every 64-bit integer and every double): the whole numbers of an
// integer type or of day numbers between the type's bounds, or the doubles
// of a float or a timestamp.
class TColumnDomain {
 public:
  explicit TColumnDomain(TEngineDataType type) : FType(type), FWhole(type != dt::Float && type != dt::Timestamp) {
    switch (type) {
      case dt::SmallInt: FLowest = -32768; FHighest = 32767; break;
      case dt::Word: FLowest = 0; FHighest = 65535; break;
      case dt::LargeInt:
        FLowest = static_cast<long double>(std::numeric_limits<std::int64_t>::min());
        FHighest = static_cast<long double>(std::numeric_limits<std::int64_t>::max());
        break;
      case dt::Float:
      case dt::Timestamp:
        FLowest = -std::numeric_limits<double>::infinity();
        FHighest = std::numeric_limits<double>::infinity();
        break;
      default:
        FLowest = std::numeric_limits<std::int32_t>::min();
        FHighest = std::numeric_limits<std::int32_t>::max();
        break;
    }
  }

  long double Lowest() const { return FLowest; }

  // A value of the type near Units, which is not NaN: the whole number at
  // or below it, or the nearest double, within the type's bounds.
  long double Near(long double units) const {
    const long double near = FWhole ? std::floor(units) : static_cast<long double>(static_cast<double>(units));
    return near < FLowest ? FLowest : (near > FHighest ? FHighest : near);
  }

  // The next value above (below) Value; false at the type's end.
  bool Next(long double& value) const {
    if (value >= FHighest) return false;
    value = FWhole ? value + 1 : static_cast<long double>(std::nextafter(static_cast<double>(value), static_cast<double>(FHighest)));
    return true;
  }
  bool Prior(long double& value) const {
    if (value <= FLowest) return false;
    value = FWhole ? value - 1 : static_cast<long double>(std::nextafter(static_cast<double>(value), static_cast<double>(FLowest)));
    return true;
  }

  TExpTokenPtr Constant(long double value) const {
    auto token = std::make_unique<TExpToken>();
    token->Kind = tk::ConstantValue;
    token->DataType = FType;
    switch (FType) {
      case dt::SmallInt:
      case dt::Word: WriteTokenInt16(*token, static_cast<std::int64_t>(value)); break;
      case dt::LargeInt: WriteTokenInt64(*token, static_cast<std::int64_t>(value)); break;
      case dt::Float:
      case dt::Timestamp: WriteTokenDouble(*token, static_cast<double>(value)); break;
      default: WriteTokenInt32(*token, static_cast<std::int64_t>(value)); break;
    }
    return token;
  }

 private:
  TEngineDataType FType;
  bool FWhole;
  long double FLowest = 0;
  long double FHighest = 0;
};

// The value in the units of the column's type: days beside a date,
// milliseconds beside a timestamp, the number beside a number.
long double UnitsOf(TEngineDataType columnType, const TExpToken& value) {
  if (columnType == dt::Date) return static_cast<long double>(ReadTokenDouble(value)) / MSecsPerDay;
  if (columnType == dt::Timestamp) return static_cast<long double>(ReadTokenInt32(value)) * MSecsPerDay;
  return TokenNumericValue(value);
}

// How far the value of the type near the units may lie from the last one
// not above the value: a step for the rounding of the units, one more for
// the comparison's own (a float times 10,000 beside a currency value).
constexpr int kMostSteps = 4;

}  // namespace

bool CanRestateInColumnType(TEngineDataType columnType, TEngineDataType valueType) {
  if (columnType == valueType) return false;
  if (columnType == dt::Date) return valueType == dt::Timestamp;
  if (columnType == dt::Timestamp) return valueType == dt::Date;
  return (IsIntegerType(columnType) || columnType == dt::Float) && IsNumericType(valueType);
}

TRestatedComparison RestateInColumnType(TOpcode opcode, TEngineDataType columnType, const TExpToken& value) {
  TRestatedComparison restated;
  const TColumnDomain domain(columnType);
  // The order of a value of the column's type against the value, as the
  // comparisons give it.
  const auto order = [&](long double candidate) {
    const std::optional<int> sign = CompareOrderedValues(*domain.Constant(candidate), value, 0);
    if (!sign) throw std::logic_error("pair not ordered");
    return *sign;
  };
  // The greatest value of the column's type not above the value (none
  // when every value lies above it), and whether it equals the value.
  std::optional<long double> atMost;
  bool equal = false;
  try {
    const long double units = UnitsOf(columnType, value);
    if (std::isnan(units)) return restated;
    long double candidate = domain.Near(units);
    int sign = order(candidate);
    int steps = 0;
    while (sign > 0 && domain.Prior(candidate)) {
      if (++steps > kMostSteps) return restated;
      sign = order(candidate);
    }
    if (sign <= 0) {
      for (long double next = candidate; domain.Next(next);) {
        const int nextSign = order(next);
        if (nextSign > 0) break;
        if (++steps > kMostSteps) return restated;
        candidate = next;
        sign = nextSign;
      }
      atMost = candidate;
      equal = sign == 0;
    }
  } catch (...) {
    // A value the comparisons cannot read (a damaged decimal record):
    // each record is tested, and the test meets the same.
    return restated;
  }
  const auto compare = [&](TOpcode restatedOpcode, long double bound) {
    restated.Outcome = TRestatedOutcome::Compare;
    restated.Opcode = restatedOpcode;
    restated.Value = domain.Constant(bound);
  };
  const auto none = [&] { restated.Outcome = TRestatedOutcome::NoRecord; };
  // The least value of the column's type above the value.
  std::optional<long double> above = domain.Lowest();
  if (atMost) {
    long double next = *atMost;
    above = domain.Next(next) ? std::optional<long double>(next) : std::nullopt;
  }
  switch (opcode) {
    case op::Equal:
      if (equal) compare(op::Equal, *atMost); else none();
      break;
    case op::NotEqual:
      if (equal) compare(op::NotEqual, *atMost); else restated.Outcome = TRestatedOutcome::EveryRecord;
      break;
    case op::LessOrEqual:
      if (atMost) compare(op::LessOrEqual, *atMost); else none();
      break;
    case op::Less: {
      std::optional<long double> below = atMost;
      if (equal) {
        long double prior = *atMost;
        below = domain.Prior(prior) ? std::optional<long double>(prior) : std::nullopt;
      }
      if (below) compare(op::LessOrEqual, *below); else none();
      break;
    }
    case op::GreaterOrEqual:
      if (equal) compare(op::GreaterOrEqual, *atMost);
      else if (above) compare(op::GreaterOrEqual, *above);
      else none();
      break;
    case op::Greater:
      if (above) compare(op::GreaterOrEqual, *above); else none();
      break;
    default: break;
  }
  return restated;
}

}  // namespace tarn
