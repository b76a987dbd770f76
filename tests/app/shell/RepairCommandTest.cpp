#include "app/shell/RepairCommand.h"

#include <gtest/gtest.h>

#include <vector>

namespace belvane {
namespace {

TEST(RepairPercents, EachStepRoundsHalfToEvenAndStopsAtOneHundred) {
  struct TCase {
    std::size_t Tables;
    std::vector<int> Percents;
  };
  const TCase cases[] = {
      {0, {}},
      {1, {100}},
      {3, {33, 66, 99}},
      {5, {20, 40, 60, 80, 100}},
      {7, {14, 28, 42, 56, 70, 84, 98}},
      {8, {12, 24, 36, 48, 60, 72, 84, 96}},
      {13, {8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 100}},
  };
  for (const TCase& c : cases) EXPECT_EQ(RepairPercents(c.Tables), c.Percents) << c.Tables << " tables";
}

}  // namespace
}  // namespace belvane
