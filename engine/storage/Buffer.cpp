/*
 * Holds a unit's bytes in memory and copies them between callers, other buffers and file images.
 * SetSize keeps Size equal to the length of Data, and the copies rely on that: they move Size
 * bytes unchecked, so outside memory must be at least that long. Loading from memory marks the
 * unit changed, while loading from a file image marks it unchanged.
 */
#include "engine/storage/Buffer.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/BufferedFile.h"

namespace tarn {

TBuffer::TBuffer(TBufferedFile& owner) : Owner(owner) { SetSize(owner.GetDataSize()); }

TBuffer::TBuffer(TBufferedFile& owner, std::int32_t size) : Owner(owner) { SetSize(size); }

TBuffer::~TBuffer() = default;

void TBuffer::SetSize(std::int32_t size) {
  if (size < 0) size = 0;
  if (size == Size && static_cast<std::int32_t>(Data.size()) == size) return;
  Data.assign(static_cast<std::size_t>(size), 0);
  Size = size;
}

void TBuffer::Assign(const TBuffer& other) {
  Dirty = other.Dirty;
  Number = other.Number;
  // The shorter size bounds the copy; bytes past it keep their old values.
  std::memcpy(Data.data(), other.Data.data(), static_cast<std::size_t>(std::min(Size, other.Size)));
}

void TBuffer::LoadFromMemory(const void* source) {
  std::memcpy(Data.data(), source, static_cast<std::size_t>(Size));
  Dirty = true;
}

void TBuffer::SaveToMemory(void* target) const { std::memcpy(target, Data.data(), static_cast<std::size_t>(Size)); }

void TBuffer::Clear(std::int32_t) {
  std::fill(Data.begin(), Data.end(), 0);
  Dirty = false;
}

void TBuffer::LoadFromFileImage(const std::uint8_t* image) {
  std::memcpy(Data.data(), image, static_cast<std::size_t>(Size));
  Dirty = false;
}

void TBuffer::SaveToFileImage(std::uint8_t* image) const {
  std::memcpy(image, Data.data(), static_cast<std::size_t>(Size));
}

std::size_t TBuffer::SaveUnusedPrefix(std::uint8_t*) const { return 0; }

bool TBuffer::SameAs(const TBuffer& other) const {
  // Compares only this buffer's Size bytes, so the order matters: 4 bytes can match the start of
  // 8, but never the reverse.
  return other.Size >= Size && std::memcmp(Data.data(), other.Data.data(), static_cast<std::size_t>(Size)) == 0;
}

bool TBuffer::SameAsMemory(const void* memory) const {
  return std::memcmp(Data.data(), memory, static_cast<std::size_t>(Size)) == 0;
}

}  // namespace tarn
