// Money worked out in integers apart from the program's money and
// formatting code: the cents a person is shown of an amount in 1/10,000
// (halves up, toward +infinity), the text the test's United States formats
// give them ("$1,234.56", "-$0.01"), and the rounding to 1/10,000 (halves
// to even).
#pragma once

#include <QString>
#include <cstdint>

namespace belvane::testing {

// Units in 1/10,000 to cents, halves up: 108250 -> 1083, -50 -> 0,
// -150 -> -1.
inline std::int64_t CentsUp(std::int64_t units) {
  std::int64_t cents = units / 100;
  std::int64_t rest = units % 100;
  if (rest < 0) {
    --cents;
    rest += 100;
  }
  return rest >= 50 ? cents + 1 : cents;
}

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
