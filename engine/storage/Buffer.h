// One cached unit of a buffered file: a record, an index page or a BLOB
// block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn {

class TBufferedFile;

constexpr std::size_t kMaxUnusedPrefix = 8;

class TBuffer {
 public:
  // Sized to the owner's in-memory unit size.
  explicit TBuffer(TBufferedFile& owner);
  // Sized to size bytes: 0 for a kind that keeps its unit in a form of its
  // own.
  TBuffer(TBufferedFile& owner, std::int32_t size);
  virtual ~TBuffer();
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // Copies Dirty, Number and the common bytes of the data.
  virtual void Assign(const TBuffer& other);
  // Copies Size bytes in (the buffer becomes dirty) or out.
  virtual void LoadFromMemory(const void* source);
  virtual void SaveToMemory(void* target) const;
  // Zero-fills the data; Dirty := false. Kind is the index number of pages.
  virtual void Clear(std::int32_t kind);
  // Takes the unit from its bytes on disk; Dirty := false.
  virtual void LoadFromFileImage(const std::uint8_t* image);
  // Puts the unit's bytes on disk into Image. Dirty is left alone: the
  // cache clears it once those bytes were written.
  virtual void SaveToFileImage(std::uint8_t* image) const;
  // Puts into Image the first bytes of the unit's file image as they read
  // when the unit is not in use, and returns how many (at most
  // kMaxUnusedPrefix): the cache writes a new unit in that form and those
  // bytes last, since a kill may cut a write at any memory page it
  // crosses. 0 (the base) for a kind whose units say nothing of their use.
  virtual std::size_t SaveUnusedPrefix(std::uint8_t* image) const;
  // The heap bytes the unit holds, its own object included: a result held
  // in memory counts these against its limit.
  virtual std::size_t HeldBytes() const { return sizeof(TBuffer) + Data.capacity(); }
  bool SameAs(const TBuffer& other) const;
  bool SameAsMemory(const void* memory) const;

  void SetNumber(std::uint32_t number) { Number = number; }
  // Reallocates the data, zero-filled, only when the size changes.
  void SetSize(std::int32_t size);
  std::uint8_t* Bytes() { return Data.data(); }
  const std::uint8_t* Bytes() const { return Data.data(); }

  TBufferedFile& Owner;
  bool Dirty = false;
  std::uint16_t UseCount = 0;
  std::uint32_t Number = 0;
  std::int32_t Size = 0;
  // Links of the owner's most-recently-used list; Next leads towards the
  // least recently used end.
  TBuffer* Next = nullptr;
  TBuffer* Prior = nullptr;
  // A victim search went past this buffer, dirty or pinned, and has not
  // looked at it again since.
  bool PassedOver = false;

 protected:
  std::vector<std::uint8_t> Data;
};

}  // namespace tarn
