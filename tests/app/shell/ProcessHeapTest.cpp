// The heap's reserve for huge pages, set up in a child process of its own:
// the settings hold for the whole process.
#include "app/shell/ProcessHeap.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "support/Sanitizer.h"
#include "tests/engine/base/ChildProcess.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

// The VmFlags line of the mapping of this process that holds address.
std::string FlagsOfMappingHolding(std::uintptr_t address) {
  std::ifstream maps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(maps, line)) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream range(line);
    // A mapping's first line: "from-to perms offset device inode [name]".
    if (range >> std::hex >> from >> dash >> to && dash == '-') {
      inside = address >= from && address < to;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return line;
  }
  return "";
}

TEST(ProcessHeapTest, TheHeapGrowsByAReserveMarkedForHugePagesAndHoldsLargeBlocks) {
#if BELVANE_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's allocator keeps no heap of this kind";
#endif
  const int outcome = testing::RunInChild([] {
    // Free space lower in the heap, as a process that ran a while (this
    // test program) has: an 8 MB hole below a block still in use.
    if (mallopt(M_MMAP_THRESHOLD, 16 << 20) == 0 || mallopt(M_TRIM_THRESHOLD, 64 << 20) == 0) return 6;
    void* volatile hole = std::malloc(std::size_t{8} << 20);
    void* volatile kept = std::malloc(64);
    std::free(hole);
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    if (!ReserveLargePageHeap()) return 1;
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // The heap grew by the whole reserve (64 MB), and its new part is
    // marked for huge pages ("hg"). The part is looked at, not a block
    // taken from it: the hole serves the block below.
    if (after - before < (std::size_t{64} << 20)) return 2;
    const std::uintptr_t hugePage = std::uintptr_t{2} << 20;
    const std::uintptr_t inReserve = ((before + hugePage - 1) & ~(hugePage - 1)) + hugePage;
    if (FlagsOfMappingHolding(inReserve).find(" hg") == std::string::npos) return 3;
    // A block of 4 MB, mapped apart by default, now lies inside the heap.
    auto* block = static_cast<char*>(std::malloc(std::size_t{4} << 20));
    if (block == nullptr) return 4;
    std::memset(block, 1, std::size_t{4} << 20);
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const bool inHeap = address < reinterpret_cast<std::uintptr_t>(sbrk(0));
    std::free(block);
    std::free(kept);
    return inHeap ? 0 : 5;
  });
  EXPECT_EQ(outcome, 0);
}

TEST(ProcessHeapTest, TheReserveIsMadeAlsoWhenTheHeapHasFreeSpaceAtItsTop) {
#if BELVANE_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's allocator keeps no heap of this kind";
#endif
  const int outcome = testing::RunInChild([] {
    // 8 MB taken from the heap and given back without trimming: a process
    // that has run a while (a test program, say) has such space.
    if (mallopt(M_MMAP_THRESHOLD, 16 << 20) == 0 || mallopt(M_TRIM_THRESHOLD, 64 << 20) == 0) return 5;
    void* volatile used = std::malloc(std::size_t{8} << 20);
    std::free(used);
    return ReserveLargePageHeap() ? 0 : 1;
  });
  EXPECT_EQ(outcome, 0);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
