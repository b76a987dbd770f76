// Money worked out in integers apart from the program's money and
// formatting code: the cents (or whole dollars) a person is shown of an
// amount in 1/10,000 (halves up, toward +infinity), the text the test's
// United States formats give them ("$1,234.56", "-$0.01"), and the
// rounding to 1/10,000 (halves to even).
#pragma once

#include <QString>
#include <cstdint>

namespace belvane::testing {

// Units in 1/10,000 to whole counts of Per units, halves up.
inline std::int64_t UnitsUp(std::int64_t units, std::int64_t per) {
  std::int64_t whole = units / per;
  std::int64_t rest = units % per;
  if (rest < 0) {
    --whole;
    rest += per;
  }
  return 2 * rest >= per ? whole + 1 : whole;
}

// Units in 1/10,000 to cents, halves up: 108250 -> 1083, -50 -> 0,
// -150 -> -1.
inline std::int64_t CentsUp(std::int64_t units) { return UnitsUp(units, 100); }

// The same at Decimals (2: cents, 0: whole dollars, as a currency without
// decimals shows amounts): 105000 -> 11 at 0.
inline std::int64_t ShownAt(std::int64_t units, int decimals) { return UnitsUp(units, decimals == 2 ? 100 : 10000); }

// Value / By rounded to the nearest whole number, halves to the even
// neighbour, as the program rounds money to 1/10,000.
inline std::int64_t DivideHalfEven(std::int64_t value, std::int64_t by) {
  std::int64_t quotient = value / by;
  const std::int64_t remainder = value % by;
  const std::int64_t twice = 2 * (remainder < 0 ? -remainder : remainder);
  if (twice > by || (twice == by && quotient % 2 != 0)) quotient += value < 0 ? -1 : 1;
  return quotient;
}

inline QString Dollars(std::int64_t cents) {
  const std::int64_t magnitude = cents < 0 ? -cents : cents;
  QString whole = QString::number(magnitude / 100);
  for (int at = whole.size() - 3; at > 0; at -= 3) whole.insert(at, ',');
  return QString(cents < 0 ? "-$" : "$") + whole + "." + QString::number(magnitude % 100).rightJustified(2, '0');
}

}  // namespace belvane::testing
