// What the buffer cache asks of the cursor that fetches a unit: whether it
// must restart because another process changed the table, and how many
// units to read ahead. The record cursor implements it.
#pragma once

#include <cstdint>

namespace tarn {

class TCacheCursor {
 public:
  virtual ~TCacheCursor() = default;

  // The session's StrictChangeDetection: when on, the cursor brackets its
  // reads itself and a cache miss takes no lock.
  virtual bool StrictChangeDetection() const = 0;

  // Takes the table read lock with change check; true when it was newly
  // taken and another process had changed the table (the caches were
  // dropped and the cursor must restart). Raises when the lock cannot be had.
  virtual bool AcquireReadLock() = 0;

  // Records to read in one pass from the current one in Direction (1
  // forwards, 2 backwards), at most Maximum.
  virtual std::int32_t GetReadAheadCount(std::int32_t maximum, std::int32_t direction) = 0;

  // BLOB blocks to read in one pass, at most Maximum.
  virtual std::int32_t GetBlobReadAheadCount(std::int32_t maximum) = 0;
};

}  // namespace tarn
