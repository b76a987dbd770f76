#include "engine/storage/UnitNumbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

std::set<std::uint32_t> Members(const TUnitNumbers& numbers) {
  std::set<std::uint32_t> members;
  std::vector<std::uint32_t> visited;
  numbers.ForEach([&](std::uint32_t number) { visited.push_back(number); });
  members.insert(visited.begin(), visited.end());
  // Each number is visited once.
  EXPECT_EQ(members.size(), visited.size());
  return members;
}

// Against a plain set, under runs of appends (the usual way), numbers
// below and apart from the run, erases at the run's ends and inside it, and
// clears: membership, size and the numbers visited agree at every step.
TEST(UnitNumbers, HoldsWhatAPlainSetHolds) {
  TUnitNumbers numbers;
  std::set<std::uint32_t> model;
  std::mt19937 random(58);
  std::uint32_t next = 1;
  for (int step = 0; step < 5'000; ++step) {
    const std::uint32_t pick = random() % 10;
    std::uint32_t number;
    if (pick < 5) {
      number = next++;
      numbers.insert(number);
      model.insert(number);
    } else if (pick < 7) {
      number = 1 + random() % (next + 5);
      numbers.insert(number);
      model.insert(number);
    } else if (pick < 9) {
      number = 1 + random() % (next + 5);
      numbers.erase(number);
      model.erase(number);
    } else if (step % 500 == 0) {
      numbers.clear();
      model.clear();
      next = 1 + random() % 50;
      continue;
    } else {
      continue;
    }
    ASSERT_EQ(numbers.count(number), model.count(number)) << "step " << step << " number " << number;
    ASSERT_EQ(numbers.size(), model.size()) << "step " << step;
    ASSERT_EQ(numbers.empty(), model.empty());
    if (step % 50 == 0) {
      ASSERT_EQ(Members(numbers), model) << "step " << step;
    }
  }
  EXPECT_EQ(Members(numbers), model);
}

TEST(UnitNumbers, ErasingInsideTheRunKeepsBothSides) {
  TUnitNumbers numbers;
  for (std::uint32_t n = 10; n <= 20; ++n) numbers.insert(n);
  numbers.insert(9);
  numbers.erase(15);
  EXPECT_EQ(numbers.size(), 11u);
  EXPECT_EQ(numbers.count(15), 0u);
  for (std::uint32_t n : {9u, 14u, 16u, 20u}) EXPECT_EQ(numbers.count(n), 1u) << n;
  numbers.insert(21);
  numbers.insert(15);
  std::set<std::uint32_t> expected;
  for (std::uint32_t n = 9; n <= 21; ++n) expected.insert(n);
  EXPECT_EQ(Members(numbers), expected);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
