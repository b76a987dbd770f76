/*
 * Keeps a growing run of bytes in separately allocated blocks, so growth past the first block
 * never moves data already held. Write asks SetCapacity for room, which first brings block 0 to
 * the needed size through GrowFirstBlock and then appends whole zeroed blocks. Read, Write and
 * Clear share one helper that splits a range at block borders.
 */
#include "engine/storage/MemoryBlocks.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace tarn {

namespace {

// Calls Part(block, offset within it, length, done so far) for each piece
// of the range [position, position + count) that lies in one block.
template <typename TPart>
void ForEachPiece(std::int64_t position, std::int64_t count, TPart&& Part) {
  // Position 65520 with count 20 gives 8 bytes at the end of block 0, then 12 at the start of
  // block 1 with 8 done.
  for (std::int64_t done = 0; done < count;) {
    const std::int64_t within = position % TMemoryBlocks::kBlockSize;
    const std::int64_t part = std::min(count - done, TMemoryBlocks::kBlockSize - within);
    Part(static_cast<std::size_t>(position / TMemoryBlocks::kBlockSize), static_cast<std::size_t>(within),
         static_cast<std::size_t>(part), static_cast<std::size_t>(done));
    done += part;
    position += part;
  }
}

}  // namespace

bool TMemoryBlocks::GrowFirstBlock(std::int64_t n) {
  if (n <= FirstBlockSize) return true;
  // The sizes run 4096, 8192, 16384, 32768, 65528; the cap replaces the last doubling. The loop
  // ends only because n is at most kBlockSize.
  std::int64_t size = std::max(kFirstBlockStep, std::min(2 * FirstBlockSize, kBlockSize));
  while (size < n) size = std::min(2 * size, kBlockSize);
  auto* block = static_cast<std::uint8_t*>(Blocks.empty() ? std::calloc(1, static_cast<std::size_t>(size))
                                                          : std::realloc(Blocks[0].get(), static_cast<std::size_t>(size)));
  // A failed realloc leaves the old block valid and still owned by Blocks[0].
  if (block == nullptr) {
    errno = ENOMEM;
    return false;
  }
  if (Blocks.empty()) {
    Blocks.emplace_back(block);
  } else {
    // realloc moved the bytes and freed the old block.
    (void)Blocks[0].release();
    Blocks[0].reset(block);
    // realloc leaves the added bytes undefined, unlike calloc, so they are zeroed here while
    // FirstBlockSize still holds the old size.
    std::memset(block + FirstBlockSize, 0, static_cast<std::size_t>(size - FirstBlockSize));
  }
  FirstBlockSize = size;
  return true;
}

bool TMemoryBlocks::SetCapacity(std::int64_t n) {
  if (n <= 0) {
    Blocks.clear();
    FirstBlockSize = 0;
    return true;
  }
  // 70000 bytes need 2 blocks, so block 0 is first grown to its full 65528; the position
  // arithmetic relies on that.
  const std::int64_t blocks = n / kBlockSize + (n % kBlockSize != 0 ? 1 : 0);
  // Every block but a lone first one is whole.
  if (!GrowFirstBlock(blocks == 1 ? n : kBlockSize)) return false;
  try {
    while (static_cast<std::int64_t>(Blocks.size()) < blocks) {
      auto* block = static_cast<std::uint8_t*>(std::calloc(1, kBlockSize));
      if (block == nullptr) throw std::bad_alloc();
      // Owns the block before push_back, which may throw while growing the vector; the block is
      // then freed.
      std::unique_ptr<std::uint8_t[], TFree> held(block);
      Blocks.push_back(std::move(held));
    }
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
  return true;
}

void TMemoryBlocks::Read(std::int64_t position, void* buffer, std::int64_t count) const {
  auto* out = static_cast<std::uint8_t*>(buffer);
  ForEachPiece(position, count, [&](std::size_t block, std::size_t within, std::size_t part, std::size_t done) {
    std::memcpy(out + done, Blocks[block].get() + within, part);
  });
}

bool TMemoryBlocks::Write(std::int64_t position, const void* buffer, std::int64_t count) {
  // Room is made before the first byte is copied, so a failure leaves the contents untouched.
  if (position + count > Allocated() && !SetCapacity(position + count)) return false;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  ForEachPiece(position, count, [&](std::size_t block, std::size_t within, std::size_t part, std::size_t done) {
    std::memcpy(Blocks[block].get() + within, in + done, part);
  });
  return true;
}

void TMemoryBlocks::Clear(std::int64_t from, std::int64_t to) {
  if (to <= from) return;
  ForEachPiece(from, to - from, [&](std::size_t block, std::size_t within, std::size_t part, std::size_t) {
    std::memset(Blocks[block].get() + within, 0, part);
  });
}

}  // namespace tarn
