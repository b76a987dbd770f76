// The bytes of a file held in memory, in blocks of kBlockSize: the store of
// a file of the in-memory database and of a file kept in memory until it
// goes to disk (SpillFile.h).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tarn {

class TMemoryBlocks {
 public:
  static constexpr std::int64_t kBlockSize = 65528;
  // A file that fits one block gets only what it holds, in steps of this
  // many bytes, doubling as it grows: most of the files held are a table's
  // small header files, and every page touched costs a page fault.
  static constexpr std::int64_t kFirstBlockStep = 4096;

  std::int64_t Allocated() const {
    return Blocks.size() == 1 ? FirstBlockSize : static_cast<std::int64_t>(Blocks.size()) * kBlockSize;
  }
  // Grows the blocks to hold n bytes (never shrinks them); n of 0 or less
  // frees every block. False, with errno ENOMEM, when memory ran out (what
  // was held stays as it was).
  bool SetCapacity(std::int64_t n);
  // REQUIRES: position + count <= Allocated().
  void Read(std::int64_t position, void* buffer, std::int64_t count) const;
  // Grows the blocks as needed; false (nothing copied) when memory ran out.
  bool Write(std::int64_t position, const void* buffer, std::int64_t count);
  // Zeroes the bytes from From up to To, so that a later write beyond a
  // cut leaves zeros in the gap, as on disk. REQUIRES: To <= Allocated().
  void Clear(std::int64_t from, std::int64_t to);

 private:
  // Blocks come zeroed from calloc, which skips clearing memory fresh from
  // the system (already zero): a large result's first fill then touches
  // each page once.
  struct TFree {
    void operator()(std::uint8_t* block) const { std::free(block); }
  };
  // Grows the only block to at least n bytes (n <= kBlockSize), zeroing
  // what it adds.
  bool GrowFirstBlock(std::int64_t n);

  std::vector<std::unique_ptr<std::uint8_t[], TFree>> Blocks;
  // The bytes the first block holds: kBlockSize once another follows it.
  std::int64_t FirstBlockSize = 0;
};

}  // namespace tarn
