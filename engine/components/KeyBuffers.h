// The key buffers through which an engine dataset edits and applies ranges
// and search keys. Each holds a record image of the dataset's record size
// whose index fields carry the key values, and a small header: whether
// values were assigned and over how many leading index fields.
//
// Invariant: a cleared buffer is all zeros, header and record alike, so
// two buffers holding the same key compare equal byte for byte (a range
// applied twice is then recognised and not applied again).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/components/ComponentTypes.h"

namespace tarn {

class TDataSetKeyBuffer {
 public:
  explicit TDataSetKeyBuffer(std::size_t recordSize);

  bool GetModified() const { return FModified; }
  void SetModified(bool modified) { FModified = modified; }
  // Leading index fields the key covers; 0 takes them all.
  std::int32_t GetFieldCount() const { return FFieldCount; }
  void SetFieldCount(std::int32_t count) { FFieldCount = count; }
  std::span<std::uint8_t> Record() { return FRecord; }
  std::span<const std::uint8_t> Record() const { return FRecord; }

  // Zeroes header and record.
  void Clear();
  // Header and record are the same, byte for byte.
  bool operator==(const TDataSetKeyBuffer& other) const = default;

 private:
  bool FModified = false;
  std::int32_t FFieldCount = 0;
  std::vector<std::uint8_t> FRecord;
};

// The six key buffers of an open dataset (see TKeyIndex), all cleared at
// first, and which of them a key edit is writing.
class TKeyBuffers {
 public:
  explicit TKeyBuffers(std::size_t recordSize);

  TDataSetKeyBuffer& operator[](TKeyIndex index) { return FBuffers[static_cast<std::size_t>(index)]; }
  const TDataSetKeyBuffer& operator[](TKeyIndex index) const { return FBuffers[static_cast<std::size_t>(index)]; }

  TKeyIndex GetCurrent() const { return FCurrent; }
  void SetCurrent(TKeyIndex index) { FCurrent = index; }
  TDataSetKeyBuffer& Current() { return (*this)[FCurrent]; }

  // Makes a buffer the current one while it lives, and the one before
  // current again when it ends.
  class TCurrentScope {
   public:
    TCurrentScope(TKeyBuffers& buffers, TKeyIndex index)
        : FBuffers(buffers), FSaved(std::exchange(buffers.FCurrent, index)) {}
    ~TCurrentScope() { FBuffers.FCurrent = FSaved; }
    TCurrentScope(const TCurrentScope&) = delete;
    TCurrentScope& operator=(const TCurrentScope&) = delete;

   private:
    TKeyBuffers& FBuffers;
    TKeyIndex FSaved;
  };

 private:
  std::vector<TDataSetKeyBuffer> FBuffers;
  TKeyIndex FCurrent = TKeyIndex::kiLookup;
};

}  // namespace tarn
