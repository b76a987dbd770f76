// The BLOB values a cursor holds open, each under a handle: a positive
// number whose negation a record buffer's BLOB field holds instead of the
// value's first block while the value is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/storage/BlobBuffer.h"

namespace tarn {

class TBlobBufferList {
 public:
  // Values one cursor may hold open at once.
  static constexpr std::size_t MaxOpen = 128;

  struct TEntry {
    std::int32_t Handle = 0;
    std::unique_ptr<TBlobBuffer> Buffer;
  };

  bool IsFull() const { return FEntries.size() >= MaxOpen; }
  std::size_t Size() const { return FEntries.size(); }
  // Takes Buffer under a handle no open value has; returns the handle.
  // REQUIRES: !IsFull().
  std::int32_t Add(std::unique_ptr<TBlobBuffer> buffer);
  // The open value of a handle, or null.
  TBlobBuffer* Find(std::int32_t handle) const;
  // Frees the value of a handle (nothing when none is open under it).
  void Remove(std::int32_t handle);
  // Frees every value Predicate holds for.
  void RemoveIf(const std::function<bool(const TBlobBuffer&)>& predicate);
  void Clear() { FEntries.clear(); }
  // In the order the values were opened.
  const std::vector<TEntry>& Entries() const { return FEntries; }

 private:
  std::vector<TEntry> FEntries;
  std::int32_t FLastHandle = 0;
};

}  // namespace tarn
