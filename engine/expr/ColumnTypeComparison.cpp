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
    value = FWhole ? value + 1 : StepDouble(value, FHighest);
    return true;
  }
  bool Prior(long double& value) const {
    if (value <= FLowest) return false;
    value = FWhole ? value - 1 : StepDouble(value, FLowest);
    return true;
  }

  TExpTokenPtr Constant(long double value) const {
    auto token = std::make_unique<TExpToken>();
    token->Kind = tk::ConstantValue;
    token->DataType = FType;
    Write(*token, value);
    return token;
  }

  // Value in the stored form of the type, into a constant of the type.
  void Write(TExpToken& token, long double value) const {
    switch (FType) {
      case dt::SmallInt:
      case dt::Word: WriteTokenInt16(token, static_cast<std::int64_t>(value)); break;
      case dt::LargeInt: WriteTokenInt64(token, static_cast<std::int64_t>(value)); break;
      case dt::Float:
      case dt::Timestamp: WriteTokenDouble(token, static_cast<double>(value)); break;
      default: WriteTokenInt32(token, static_cast<std::int64_t>(value)); break;
    }
  }

 private:
  // The double next to Value towards Direction.
  static long double StepDouble(long double value, long double direction) {
    return std::nextafter(static_cast<double>(value), static_cast<double>(direction));
  }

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

// Where a value lies among the values of a column's type.
struct TPlace {
  // False: it has none (not a number, or a value the comparisons cannot
  // read, such as a damaged decimal record).
  bool Placed = false;
  // The greatest value of the type not above it; none when every value of
  // the type lies above it.
  std::optional<long double> AtMost;
  // AtMost equals it.
  bool Equal = false;
};

// Work: a constant of the column's type to compare with.
TPlace PlaceAmong(const TColumnDomain& domain, TEngineDataType columnType, const TExpToken& value, TExpToken& work) {
  TPlace place;
  // The order of a value of the column's type against the value, as the
  // comparisons give it.
  const auto order = [&](long double candidate) {
    domain.Write(work, candidate);
    const std::optional<int> sign = CompareOrderedValues(work, value, 0);
    if (!sign) throw std::logic_error("pair not ordered");
    return *sign;
  };
  try {
    const long double units = UnitsOf(columnType, value);
    if (std::isnan(units)) return place;
    long double candidate = domain.Near(units);
    int sign = order(candidate);
    int steps = 0;
    while (sign > 0 && domain.Prior(candidate)) {
      if (++steps > kMostSteps) return place;
      sign = order(candidate);
    }
    if (sign <= 0) {
      for (long double next = candidate; domain.Next(next);) {
        const int nextSign = order(next);
        if (nextSign > 0) break;
        if (++steps > kMostSteps) return place;
        candidate = next;
        sign = nextSign;
      }
      place.AtMost = candidate;
      place.Equal = sign == 0;
    }
  } catch (...) {
    return place;
  }
  place.Placed = true;
  return place;
}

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
  TExpTokenPtr work = domain.Constant(0);
  const TPlace place = PlaceAmong(domain, columnType, value, *work);
  // Unplaced: each record is tested, and the test meets the same value.
  if (!place.Placed) return restated;
  const auto compare = [&](TOpcode restatedOpcode, long double bound) {
    restated.Outcome = TRestatedOutcome::Compare;
    restated.Opcode = restatedOpcode;
    domain.Write(*work, bound);
    restated.Value = std::move(work);
  };
  const auto none = [&] { restated.Outcome = TRestatedOutcome::NoRecord; };
  const std::optional<long double>& atMost = place.AtMost;
  // The least value of the type above the value.
  std::optional<long double> above = domain.Lowest();
  if (atMost) {
    long double next = *atMost;
    above = domain.Next(next) ? std::optional<long double>(next) : std::nullopt;
  }
  switch (opcode) {
    case op::Equal:
      if (place.Equal) compare(op::Equal, *atMost); else none();
      break;
    case op::NotEqual:
      if (place.Equal) compare(op::NotEqual, *atMost); else restated.Outcome = TRestatedOutcome::EveryRecord;
      break;
    case op::LessOrEqual:
      if (atMost) compare(op::LessOrEqual, *atMost); else none();
      break;
    case op::Less: {
      std::optional<long double> below = atMost;
      if (place.Equal) {
        long double prior = *atMost;
        below = domain.Prior(prior) ? std::optional<long double>(prior) : std::nullopt;
      }
      if (below) compare(op::LessOrEqual, *below); else none();
      break;
    }
    case op::GreaterOrEqual:
      if (place.Equal) compare(op::GreaterOrEqual, *atMost);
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
