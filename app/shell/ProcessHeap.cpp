#include "app/shell/ProcessHeap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace belvane {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr int kReserveBytes = 64 << 20;
constexpr int kLargestHeapBlock = 32 << 20;

}  // namespace

bool ReserveLargePageHeap() {
  // Blocks the allocator would otherwise map one by one (from 128 KB up)
  // come from the heap, and every growth of the heap brings the reserve
  // with it, which freeing does not give back below.
  if (mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock) == 0) return false;
  if (mallopt(M_TOP_PAD, kReserveBytes) == 0) return false;
  if (mallopt(M_TRIM_THRESHOLD, 2 * kReserveBytes) == 0) return false;
  const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
  // Larger than the free space at the heap's top, so that the heap grows
  // now, by the reserve, however much was allocated and freed before.
  // Volatile: the compiler may drop a block that is freed unused.
  const std::size_t topFree = mallinfo2().keepcost;
  void* volatile grow = std::malloc(topFree + (std::size_t{1} << 20));
  std::free(grow);
  const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
  if (before == static_cast<std::uintptr_t>(-1) || after <= before) return false;
  const std::uintptr_t start = (before + kHugePage - 1) & ~(kHugePage - 1);
  if (after <= start + kHugePage) return false;
  return madvise(reinterpret_cast<void*>(start), after - start, MADV_HUGEPAGE) == 0;
}

}  // namespace belvane
