/*
 * Allocates the key buffers for one record size, already zeroed, and returns a used one to that
 * same state.
 */
#include "engine/components/KeyBuffers.h"

#include <algorithm>

namespace tarn {

TDataSetKeyBuffer::TDataSetKeyBuffer(std::size_t recordSize) : FRecord(recordSize, 0) {}

void TDataSetKeyBuffer::Clear() {
  FModified = false;
  FFieldCount = 0;
  std::fill(FRecord.begin(), FRecord.end(), 0);
}

TKeyBuffers::TKeyBuffers(std::size_t recordSize) : FBuffers(kKeyBufferCount, TDataSetKeyBuffer(recordSize)) {}

}  // namespace tarn
