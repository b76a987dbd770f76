#include "app/shell/RepairCommand.h"

#include <cmath>

namespace belvane {
namespace {

// Halves go to the even neighbour, as the progress position always has.
double RoundHalfEven(double value) {
  const double below = std::floor(value);
  const double fraction = value - below;
  if (fraction > 0.5) return below + 1;
  if (fraction < 0.5) return below;
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

}  // namespace

std::vector<int> RepairPercents(std::size_t tableCount) {
  std::vector<int> percents;
  if (tableCount == 0) return percents;
  const double step = 100.0 / static_cast<double>(tableCount);
  int position = 0;
  for (std::size_t i = 0; i < tableCount; ++i) {
    const double next = RoundHalfEven(position + step);
    position = next >= 100 ? 100 : static_cast<int>(next);
    percents.push_back(position);
  }
  return percents;
}

}  // namespace belvane
