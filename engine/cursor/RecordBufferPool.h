// Record-sized work buffers a cursor's appends copy the caller's record
// into, taken and given back, so that a run of appends allocates none
// after its first. A buffer taken while another is out (an append inside
// an append, from a hook) is a second one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tarn {

class TRecordBufferPool {
 public:
  // One buffer out of the pool, given back when the lease ends, also when
  // an error passes.
  class TLease {
   public:
    TLease(TRecordBufferPool& pool, std::vector<std::uint8_t> buffer) : FPool(pool), FBuffer(std::move(buffer)) {}
    ~TLease() { FPool.GiveBack(std::move(FBuffer)); }
    TLease(const TLease&) = delete;
    TLease& operator=(const TLease&) = delete;

    std::vector<std::uint8_t>& operator*() { return FBuffer; }

   private:
    TRecordBufferPool& FPool;
    std::vector<std::uint8_t> FBuffer;
  };

  // A buffer holding the size bytes at image.
  TLease Take(const std::uint8_t* image, std::size_t size) {
    std::vector<std::uint8_t> buffer;
    if (!FSpare.empty()) {
      buffer = std::move(FSpare.back());
      FSpare.pop_back();
    }
    buffer.assign(image, image + size);
    return TLease(*this, std::move(buffer));
  }

 private:
  // Nested appends are rare and shallow: a few spares serve them all.
  static constexpr std::size_t kMaxSpare = 4;

  void GiveBack(std::vector<std::uint8_t> buffer) noexcept {
    if (FSpare.size() < kMaxSpare && buffer.capacity() > 0) {
      try {
        FSpare.push_back(std::move(buffer));
      } catch (...) {
        // No room to keep it: the next lease allocates.
      }
    }
  }

  std::vector<std::vector<std::uint8_t>> FSpare;
};

}  // namespace tarn
