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

bool TMemoryBlocks::SetCapacity(std::int64_t n) {
  if (n <= 0) {
    Blocks.clear();
    return true;
  }
  const std::int64_t blocks = n / kBlockSize + (n % kBlockSize != 0 ? 1 : 0);
  try {
    while (static_cast<std::int64_t>(Blocks.size()) < blocks) {
      auto* block = static_cast<std::uint8_t*>(std::calloc(1, kBlockSize));
      if (block == nullptr) throw std::bad_alloc();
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
