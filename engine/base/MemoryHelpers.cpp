/*
 * Resizes and frees malloc blocks, copies pointer lists, scrambles bytes and builds GUID texts;
 * the functions share no state, and a block's pointer and size live in the caller's variables.
 */
#include "engine/base/MemoryHelpers.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

namespace tarn {

void ResizeZeroedBuffer(std::int64_t newSize, void*& buffer, std::int64_t& size, bool allowShrink) {
  if (newSize <= 0) {
    if (size > 0) {
      std::free(buffer);
      buffer = nullptr;
    }
    size = 0;
    return;
  }
  if (newSize == size || (newSize < size && !allowShrink)) return;
  if (static_cast<std::uint64_t>(newSize) > SIZE_MAX) throw std::bad_alloc();
  // With Size 0 the variable holds no block of ours.
  void* grown = std::realloc(size > 0 ? buffer : nullptr, static_cast<std::size_t>(newSize));
  // The old block is still intact when realloc fails, so Buffer and Size are assigned only after
  // this check.
  if (grown == nullptr) throw std::bad_alloc();
  const std::int64_t oldSize = size > 0 ? size : 0;
  // Realloc leaves the added bytes undefined; growing from 16 to 24 clears bytes 16 to 23.
  if (newSize > oldSize)
    std::memset(static_cast<char*>(grown) + oldSize, 0, static_cast<std::size_t>(newSize - oldSize));
  buffer = grown;
  size = newSize;
}

void FreeMemAndNil(void*& p) {
  if (p == nullptr) return;
  std::free(p);
  p = nullptr;
}

void CopyPointerList(const std::vector<void*>& source, std::vector<void*>& dest) {
  dest.clear();
  dest.reserve(source.capacity());
  dest.assign(source.begin(), source.end());
}

void XorScrambleBuffer(void* buffer, std::uint16_t count, std::uint8_t keyLow, std::uint8_t keyHigh) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  // Starting from Low 1 and High 5, the first three bytes are xored with 4, 6 and 0.
  for (std::uint16_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<std::uint8_t>(bytes[i] ^ keyHigh ^ keyLow);
    ++keyLow;
    --keyHigh;
  }
}

std::string NewGuidText() {
  std::random_device source;
  std::uint8_t bytes[16];
  for (int i = 0; i < 16; i += 4) {
    const std::uint32_t r = source();
    std::memcpy(bytes + i, &r, 4);
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 1
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "{";
  for (int i = 0; i < 16; ++i) {
    // A dash before bytes 4, 6, 8 and 10 gives groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  text += '}';
  return text;
}

}  // namespace tarn
