#include "engine/storage/RecordRun.h"

#include <algorithm>
#include <functional>

#include "engine/storage/CacheCursor.h"
#include "engine/storage/DataFile.h"

namespace tarn {

bool TRecordRun::Serves(TDataFile& file, bool readsDigests) {
  return file.IsOpen && !(readsDigests && file.DeferredDigests().Any()) && file.GetBufferSize() > 0 &&
         static_cast<std::int64_t>(file.GetBufferCount()) > file.CacheLimit();
}

namespace {

// Long enough that the system's cost of a read is small beside copying and
// testing what it brings, short enough to stay in the processor's cache.
constexpr std::int64_t kRunBytes = 128 * 1024;

}  // namespace

std::uint32_t TRecordRun::MaxRecords() const {
  return static_cast<std::uint32_t>(std::max<std::int64_t>(1, kRunBytes / std::max(FFile.GetBufferSize(), 1)));
}

std::size_t TRecordRun::RecordSize() const { return static_cast<std::size_t>(FFile.GetBufferSize()); }

bool TRecordRun::Load(TCacheCursor* cursor, std::uint32_t first, std::uint32_t count) {
  FCount = 0;
  FFirst = first;
  // The caches dropped on a change seen here move the generation: it is
  // taken after the lock.
  const bool changed = cursor != nullptr && !cursor->StrictChangeDetection() && cursor->AcquireReadLock();
  FGeneration = FFile.Generation();
  const std::uint32_t units = FFile.GetBufferCount();
  if (first == 0 || first > units) return changed;
  count = std::min(count, units - first + 1);
  const std::int64_t unitSize = FFile.GetBufferSize();
  const std::int64_t wanted = static_cast<std::int64_t>(count) * unitSize;
  if (FBytes.size() < static_cast<std::size_t>(wanted)) FBytes.resize(static_cast<std::size_t>(wanted));
  // Records appended and not yet written lie beyond the file's end: the
  // cache holds them, and a short read leaves them to it.
  const std::int64_t got = FFile.ReadUnitBytes(FFile.GetUnitOffset(first), FBytes.data(), wanted, true);
  FCount = static_cast<std::uint32_t>(std::max<std::int64_t>(got, 0) / unitSize);
  if (TTableCipher* cipher = FFile.GetCipher()) {
    for (std::uint32_t i = 0; i < FCount; ++i) {
      cipher->DecryptBuffer(FBytes.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(unitSize),
                            static_cast<std::size_t>(unitSize));
    }
  }
  return changed;
}

const std::uint8_t* TRecordRun::Find(std::uint32_t number) const {
  if (number < FFirst || number - FFirst >= FCount || FFile.Generation() != FGeneration) return nullptr;
  if (const TBuffer* cached = FFile.CachedBuffer(number)) return cached->Bytes();
  return FBytes.data() + static_cast<std::size_t>(number - FFirst) * static_cast<std::size_t>(FFile.GetBufferSize());
}

bool TRecordRun::OwnsBytes(const std::uint8_t* bytes) const {
  const std::uint8_t* begin = FBytes.data();
  return std::less_equal<>()(begin, bytes) && std::less<>()(bytes, begin + FBytes.size());
}

}  // namespace tarn
