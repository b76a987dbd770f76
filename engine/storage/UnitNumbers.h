// A set of unit numbers that mostly grows by the next number up: the units a
// file appended since its last flush. One run of consecutive numbers is
// held as its two ends, so adding the next unit costs no node; a number
// outside the run goes into a hash set beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace tarn {

class TUnitNumbers {
 public:
  void insert(std::uint32_t number) {
    if (count(number) != 0) return;
    if (FRunEmpty) {
      FFirst = FLast = number;
      FRunEmpty = false;
    } else if (number == FLast + 1 && FLast != UINT32_MAX) {
      ++FLast;
    } else if (number != UINT32_MAX && number + 1 == FFirst) {
      --FFirst;
    } else {
      FOthers.insert(number);
    }
  }

  std::size_t count(std::uint32_t number) const {
    if (!FRunEmpty && number >= FFirst && number <= FLast) return 1;
    return FOthers.count(number);
  }

  void erase(std::uint32_t number) {
    if (FRunEmpty || number < FFirst || number > FLast) {
      FOthers.erase(number);
      return;
    }
    if (FFirst == FLast) {
      FRunEmpty = true;
    } else if (number == FFirst) {
      ++FFirst;
    } else if (number == FLast) {
      --FLast;
    } else {
      // The run's part above the number joins the others.
      for (std::uint32_t above = number + 1; above <= FLast; ++above) FOthers.insert(above);
      FLast = number - 1;
    }
  }

  void clear() {
    FRunEmpty = true;
    FOthers.clear();
  }

  std::size_t size() const {
    return (FRunEmpty ? 0 : static_cast<std::size_t>(FLast - FFirst) + 1) + FOthers.size();
  }
  bool empty() const { return FRunEmpty && FOthers.empty(); }

  // Visits every number once, the run first in ascending order.
  template <typename TVisit>
  void ForEach(TVisit&& visit) const {
    if (!FRunEmpty) {
      for (std::uint32_t number = FFirst;; ++number) {
        visit(number);
        if (number == FLast) break;
      }
    }
    for (const std::uint32_t number : FOthers) visit(number);
  }

 private:
  bool FRunEmpty = true;
  std::uint32_t FFirst = 0;
  std::uint32_t FLast = 0;
  std::unordered_set<std::uint32_t> FOthers;
};

}  // namespace tarn
