#include "engine/storage/BufferedFile.h"

#include <algorithm>
#include <cstring>

#include "engine/base/EngineError.h"
#include "engine/storage/DataEngine.h"

namespace tarn {

namespace {

// Clears the read pass (and its buffer) when a load ends, also by an
// exception.
class TReadPassGuard {
 public:
  TReadPassGuard(std::unique_ptr<std::uint8_t[]>& buffer, std::int64_t& size, std::int64_t& offset)
      : Buffer(buffer), Size(size), Offset(offset) {}
  ~TReadPassGuard() {
    Size = 0;
    Offset = 0;
    Buffer.reset();
  }
  TReadPassGuard(const TReadPassGuard&) = delete;
  TReadPassGuard& operator=(const TReadPassGuard&) = delete;

 private:
  std::unique_ptr<std::uint8_t[]>& Buffer;
  std::int64_t& Size;
  std::int64_t& Offset;
};

// The system copies a write into its cache a memory page at a time and
// stops between two pages when the process is killed: a write is cut only
// where it crosses a multiple of this (every larger page size is one).
constexpr std::int64_t kMemoryPageSize = 4096;

bool CrossesMemoryPage(std::int64_t offset, std::int64_t size) {
  return size > 0 && offset / kMemoryPageSize != (offset + size - 1) / kMemoryPageSize;
}

// The most bytes one write of consecutive units moves: long enough that a
// large cache goes out in few calls, short enough that the run's buffer
// costs little beside the cache.
constexpr std::int64_t kMaxWriteRun = 1 << 20;

// Heap bytes a cached unit costs besides its buffer object: its entry in
// the table of units, the allocator's headers, the note of a new unit.
constexpr std::int64_t kHeldUnitOverhead = 64;

// The most bytes of spare buffers a file keeps after a drop.
constexpr std::int64_t kMaxSpareBytes = 1 << 20;

// The most recently used units HeldBytesPerUnit looks at.
constexpr int kHeldBytesSample = 8;

}  // namespace

std::int32_t ComputeMaxBuffers(std::int32_t sizeSetting, std::int32_t countSetting, std::int32_t unitSize) {
  if (sizeSetting <= 0) return std::max(1, countSetting);
  const std::int64_t bySize = static_cast<std::int64_t>(sizeSetting) /
                              (static_cast<std::int64_t>(std::max(unitSize, 0)) + kBufferBookkeepingSize);
  return static_cast<std::int32_t>(std::max<std::int64_t>(1, std::min<std::int64_t>(bySize, countSetting)));
}

std::int32_t TBufferedFile::MaxBuffersFor(std::int32_t sizeSetting, std::int32_t countSetting,
                                          std::int32_t unitSize) const {
  const std::int32_t bySettings = ComputeMaxBuffers(sizeSetting, countSetting, unitSize);
  const std::int64_t floor = Table != nullptr ? Table->CacheBytesFloor(*this) : 0;
  if (floor <= 0) return bySettings;
  const std::int64_t byFloor = floor / (static_cast<std::int64_t>(std::max(unitSize, 0)) + kBufferBookkeepingSize);
  return static_cast<std::int32_t>(std::max<std::int64_t>(bySettings, byFloor));
}

bool TTableFileOwner::WriteForRoom(TBufferedFile& File) { return File.WriteDirtyBuffers(true); }

TBufferedFile::TBufferedFile(TDataEngine& engine, TTableFileOwner* table) : TEngineFile(engine), Table(table) {}

TBufferedFile::~TBufferedFile() { DropAll(false); }

std::string TBufferedFile::GetName() const { return Table != nullptr ? Table->TableName() : FileName; }

TErrorArgs TBufferedFile::ErrorArgs() const {
  if (Table == nullptr) return TEngineFile::ErrorArgs();
  return {.Database = Table->DatabaseName(), .Table = GetName()};
}

void TBufferedFile::Open() {
  if (!IsOpen) TEngineFile::Open();
}

void TBufferedFile::Close() {
  DropAll(false);
  Spares.clear();
  TEngineFile::Close();
}

void TBufferedFile::CreateNew() {
  if (!Renewing) {
    TEngineFile::CreateNew();
    return;
  }
  DropBuffers();
}

void TBufferedFile::RenewOpenFile() {
  if (!IsOpen) RaiseFileError(err::FileNotFound);
  struct TRenewing {
    bool& Flag;
    ~TRenewing() { Flag = false; }
  } renewing{Renewing};
  Renewing = true;
  CreateNew();
}

std::int32_t TBufferedFile::GetReadAheadCount(TCacheCursor*, std::int32_t) { return 1; }

void TBufferedFile::AfterOpen() {
  Limit = GetMaxBuffers();
  ReadAheadSize = GetReadAheadSize();
}

void TBufferedFile::ResetToHeader() { TruncateAt(GetHeaderSize()); }

void TBufferedFile::TruncateAt(std::int64_t offset) {
  if (Table != nullptr && Table->DefersCutsOf(*this)) {
    PendingCut = offset;
    ++WriteGeneration;
    Table->MarkFilesWritten();
    return;
  }
  {
    TFileSectionGuard guard(*this);
    Seek(kSeekStart, offset);
    Truncate();
    if (Table != nullptr && Table->ForceBufferFlush()) Flush();
  }
  if (Table != nullptr) Table->MarkFilesWritten();
}

std::int64_t TBufferedFile::GetUnitOffset(std::uint32_t number) {
  return GetHeaderSize() + (static_cast<std::int64_t>(number) - 1) * GetBufferSize();
}

std::int64_t TBufferedFile::GetEndOffset() {
  return GetHeaderSize() + static_cast<std::int64_t>(GetBufferCount()) * GetBufferSize();
}

// ---- Lists ------------------------------------------------------------------

TBuffer* TBufferedFile::CachedBuffer(std::uint32_t number) const {
  return Buffers.Find(number);
}

void TBufferedFile::PrefetchUnit(std::uint32_t number, bool bytes) const {
  // The processor's cache line.
  constexpr std::int32_t kLine = 64;
  const TBuffer* buffer = CachedBuffer(number);
  if (buffer == nullptr) return;
  if (!bytes) {
    __builtin_prefetch(buffer);
    return;
  }
  const std::uint8_t* data = buffer->Bytes();
  for (std::int32_t offset = 0; offset < buffer->Size; offset += kLine) __builtin_prefetch(data + offset);
}

std::vector<std::uint32_t> TBufferedFile::MRUOrder() const {
  std::vector<std::uint32_t> order;
  for (const TBuffer* b = MRUHead; b != nullptr; b = b->Next) order.push_back(b->Number);
  return order;
}

void TBufferedFile::Unlink(TBuffer* buffer) {
  // What lies towards the tail of the search start stays passed over.
  if (buffer == VictimScanStart) VictimScanStart = buffer->Next;
  buffer->PassedOver = false;
  if (buffer->Prior != nullptr) {
    buffer->Prior->Next = buffer->Next;
  } else if (MRUHead == buffer) {
    MRUHead = buffer->Next;
  }
  if (buffer->Next != nullptr) {
    buffer->Next->Prior = buffer->Prior;
  } else if (MRUTail == buffer) {
    MRUTail = buffer->Prior;
  }
  buffer->Next = nullptr;
  buffer->Prior = nullptr;
}

void TBufferedFile::MoveToHead(TBuffer* buffer) {
  if (MRUHead == buffer) return;
  Unlink(buffer);
  buffer->Next = MRUHead;
  if (MRUHead != nullptr) MRUHead->Prior = buffer;
  MRUHead = buffer;
  if (MRUTail == nullptr) MRUTail = buffer;
}

void TBufferedFile::InsertBuffer(std::unique_ptr<TBuffer> buffer) {
  TBuffer* raw = buffer.get();
  // A unit cached twice: the buffer is not kept.
  if (!Buffers.Insert(buffer)) RaiseBuffersCorrupt();
  NoteMaybeVictim(*raw);
  raw->Next = MRUHead;
  raw->Prior = nullptr;
  if (MRUHead != nullptr) MRUHead->Prior = raw;
  MRUHead = raw;
  if (MRUTail == nullptr) MRUTail = raw;
}

TBuffer* TBufferedFile::FindVictim() {
  if (NoVictimLeft) return nullptr;
  for (TBuffer* b = VictimScanStart != nullptr ? VictimScanStart : MRUTail; b != nullptr; b = b->Prior) {
    if (!b->Dirty && b->UseCount == 0) {
      VictimScanStart = b;
      return b;
    }
    b->PassedOver = true;
  }
  NoVictimLeft = true;
  VictimScanStart = nullptr;
  return nullptr;
}

void TBufferedFile::NoteMaybeVictim(TBuffer& buffer) {
  if (buffer.Dirty || buffer.UseCount > 0) return;
  NoVictimLeft = false;
  // A buffer the searches went past can be taken again: they start over
  // from the tail.
  if (buffer.PassedOver) VictimScanStart = nullptr;
  buffer.PassedOver = false;
}

std::unique_ptr<TBuffer> TBufferedFile::AllocateBuffer(std::int32_t kind, std::uint32_t number) {
  std::unique_ptr<TBuffer> buffer;
  if (static_cast<std::int64_t>(Buffers.size()) >= Limit) {
    TBuffer* victim = FindVictim();
    if (victim == nullptr && (Table == nullptr || !Table->InTransaction())) {
      WriteForRoom();
      victim = FindVictim();
    }
    if (victim != nullptr) {
      std::unique_ptr<TBuffer> taken = Buffers.Take(victim->Number);
      if (!taken) RaiseBuffersCorrupt();
      Unlink(victim);
      buffer = std::move(taken);
    } else {
      // Everything is dirty or pinned: a dirty unit is never dropped, so the
      // cache grows.
      Limit += GetGrowthStep();
    }
  }
  if (!buffer) buffer = TakeSpare();
  if (!buffer) buffer = NewBuffer();
  buffer->Clear(kind);
  buffer->SetNumber(number);
  return buffer;
}

std::unique_ptr<TBuffer> TBufferedFile::TakeSpare() {
  if (Spares.empty()) return nullptr;
  // A unit size changed since (a header repair) makes every spare unfit.
  if (SpareSize != GetDataSize()) {
    Spares.clear();
    return nullptr;
  }
  std::unique_ptr<TBuffer> spare = std::move(Spares.back());
  Spares.pop_back();
  return spare;
}

// ---- Fetching -----------------------------------------------------------------

bool TBufferedFile::GetBuffer(TCacheCursor* cursor, std::int32_t kind, std::uint32_t number, bool readAhead,
                              std::int32_t direction, TBuffer*& buffer) {
  buffer = nullptr;
  if (number == 0) RaiseBuffersCorrupt();
  const std::uint32_t count = GetBufferCount();

  if (static_cast<std::uint64_t>(number) == static_cast<std::uint64_t>(count) + 1) {
    if (CachedBuffer(number) != nullptr) RaiseBuffersCorrupt();
    CheckGrowth();
    std::unique_ptr<TBuffer> appended = AllocateBuffer(kind, number);
    Pin(*appended);
    TBuffer* raw = appended.get();
    InsertBuffer(std::move(appended));
    AfterGrowth();
    Appended.insert(number);
    buffer = raw;
    return true;
  }

  TBuffer* hit = nullptr;
  const std::int32_t depth = GetMRUScanDepth();
  std::int32_t scanned = 0;
  for (TBuffer* b = MRUHead; b != nullptr && scanned < depth; b = b->Next, ++scanned) {
    if (b->Number == number) {
      hit = b;
      break;
    }
  }
  if (hit == nullptr) hit = CachedBuffer(number);

  if (hit != nullptr) {
    MoveToHead(hit);
  } else {
    if (cursor != nullptr && !cursor->StrictChangeDetection() && cursor->AcquireReadLock()) return false;
    std::uint32_t n = 1;
    if (readAhead && direction != 0) {
      const std::int64_t wanted = GetReadAheadCount(cursor, direction);
      // Forwards up to the last unit, backwards down to unit 1.
      const std::int64_t available =
          direction == 1 ? static_cast<std::int64_t>(count) - number + 1 : static_cast<std::int64_t>(number);
      n = static_cast<std::uint32_t>(std::max<std::int64_t>(1, std::min(wanted, available)));
    }
    hit = LoadBuffers(kind, number, n, direction);
  }
  if (hit == nullptr || hit->Number != number) RaiseBuffersCorrupt();
  // A pin count wrapping to 0 would let the cache free a unit still in use.
  if (hit->UseCount == UINT16_MAX) RaiseBuffersCorrupt();
  Pin(*hit);
  buffer = hit;
  return true;
}

TBuffer* TBufferedFile::LoadBuffers(std::int32_t kind, std::uint32_t number, std::uint32_t count,
                                    std::int32_t direction) {
  const bool forward = direction == 0 || direction == 1;
  const std::int64_t unitSize = GetBufferSize();
  const std::uint32_t first = forward ? number : number - count + 1;
  TReadPassGuard pass(ReadBuffer, ReadSize, ReadOffset);
  ReadSize = static_cast<std::int64_t>(count) * unitSize;
  ReadOffset = GetUnitOffset(first);
  // Only the whole units the read brought are used: the rest of the
  // buffer is never read, so it is not cleared first.
  ReadBuffer.reset(new std::uint8_t[static_cast<std::size_t>(ReadSize)]);

  const bool allowShort = (Exclusive || (Table != nullptr && Table->InTransaction())) &&
                          Table != nullptr && Table->HasWrittenFiles();
  const std::int64_t got = ReadUnitBytes(ReadOffset, ReadBuffer.get(), ReadSize, allowShort);
  const std::int64_t unitsRead = unitSize > 0 ? got / unitSize : 0;

  // The asked unit is handled last so that it ends most recently used.
  TBuffer* asked = nullptr;
  for (std::uint32_t step = 0; step < count; ++step) {
    const std::uint32_t unit = forward ? number + (count - 1 - step) : first + step;
    const std::int64_t slot = static_cast<std::int64_t>(unit - first);
    if (slot >= unitsRead) continue;
    const std::uint8_t* image = ReadBuffer.get() + slot * unitSize;
    TBuffer* cached = CachedBuffer(unit);
    if (cached != nullptr) {
      // A changed or pinned unit keeps what the cache holds.
      if (!cached->Dirty && cached->UseCount == 0) cached->LoadFromFileImage(image);
      MoveToHead(cached);
    } else {
      std::unique_ptr<TBuffer> loaded = AllocateBuffer(kind, unit);
      loaded->LoadFromFileImage(image);
      cached = loaded.get();
      InsertBuffer(std::move(loaded));
    }
    if (unit == number) asked = cached;
  }
  return asked;
}

std::int64_t TBufferedFile::ReadUnitBytes(std::int64_t offset, std::uint8_t* buffer, std::int64_t count,
                                          bool allowShort) {
  TFileSectionGuard guard(*this);
  Seek(kSeekStart, offset);
  return Read(buffer, count, allowShort);
}

void TBufferedFile::Pin(TBuffer& buffer) {
  if (buffer.UseCount++ == 0) Pinned.push_back(&buffer);
}

void TBufferedFile::ReleaseBuffer(TBuffer* buffer) {
  if (buffer == nullptr || buffer->UseCount == 0) return;
  buffer->UseCount--;
  if (buffer->UseCount == 0) {
    // Recent pins stand at the end.
    const auto pinned = std::find(Pinned.rbegin(), Pinned.rend(), buffer);
    if (pinned != Pinned.rend()) {
      *pinned = Pinned.back();
      Pinned.pop_back();
    }
  }
  if (!Dropped.empty()) {
    const auto dropped = std::find_if(Dropped.begin(), Dropped.end(),
                                      [buffer](const std::unique_ptr<TBuffer>& b) { return b.get() == buffer; });
    if (dropped != Dropped.end()) {
      if (buffer->UseCount == 0) Dropped.erase(dropped);
      return;
    }
  }
  NoteMaybeVictim(*buffer);
}

// ---- Writing, dropping, trimming ---------------------------------------------------

bool TBufferedFile::WriteForRoom() { return Table != nullptr ? Table->WriteForRoom(*this) : WriteDirtyBuffers(true); }

bool TBufferedFile::WriteDirtyBuffers(bool forRoom) { return WriteUnits(forRoom, nullptr); }

template <typename TVisit>
void TBufferedFile::ForEachCached(const TUnitNumbers* only, TVisit&& visit) const {
  if (only != nullptr && only->size() < Buffers.size()) {
    only->ForEach([&](std::uint32_t number) {
      if (TBuffer* b = CachedBuffer(number)) visit(*b);
    });
    return;
  }
  for (const auto& b : Buffers) {
    if (only == nullptr || only->count(b->Number) != 0) visit(*b);
  }
}

bool TBufferedFile::HasDirtyUnits(const TUnitNumbers* only) const {
  bool found = false;
  ForEachCached(only, [&](const TBuffer& b) {
    if (b.Dirty && (!IsFreePending(b.Number) || Appended.count(b.Number) != 0)) found = true;
  });
  return found;
}

bool TBufferedFile::WriteUnits(bool forRoom, TUnitNumbers* only) {
  std::vector<TBuffer*> collected;
  ForEachCached(only, [&](TBuffer& b) {
    if (!b.Dirty) return;
    if (IsFreePending(b.Number) && Appended.count(b.Number) == 0) return;
    if (b.UseCount > 0) {
      if (!forRoom) RaiseBuffersCorrupt();
      return;
    }
    const std::int64_t offset = GetUnitOffset(b.Number);
    if (ReadSize > 0 && offset >= ReadOffset && offset < ReadOffset + ReadSize) return;
    collected.push_back(&b);
  });
  if (collected.empty()) return false;
  // Consecutive units go out in one write.
  std::sort(collected.begin(), collected.end(), [](const TBuffer* a, const TBuffer* b) { return a->Number < b->Number; });

  struct TWriteBufferGuard {
    std::unique_ptr<std::uint8_t[]>& Buffer;
    ~TWriteBufferGuard() { Buffer.reset(); }
  } freeWriteBuffer{WriteBuffer};

  const std::int64_t unitSize = GetBufferSize();
  const std::size_t runUnits = static_cast<std::size_t>(std::max<std::int64_t>(1, kMaxWriteRun / std::max<std::int64_t>(unitSize, 1)));
  const bool wholeAcrossKill = Table == nullptr || Table->OutlivesProcess();
  // A kill cuts a run's write between two memory pages: the units before
  // the cut are whole, those after it as they were. A new unit the cut
  // could fall in goes out first as one not in use, then the bytes that put
  // it in use: a kill leaves it unused, never a mix of its new bytes and
  // what the slot held before.
  struct TUsePrefix {
    std::uint32_t Number;
    std::vector<std::uint8_t> Bytes;
  };
  std::vector<TUsePrefix> prefixes;
  for (std::size_t start = 0; start < collected.size();) {
    std::size_t end = start + 1;
    while (end < collected.size() && end - start < runUnits && collected[end]->Number == collected[end - 1]->Number + 1)
      ++end;
    const std::size_t units = end - start;
    const std::size_t runBytes = units * static_cast<std::size_t>(unitSize);
    TFileSectionGuard guard(*this);
    Seek(kSeekStart, GetUnitOffset(collected[start]->Number));
    // While the table gathers its writes the units are put straight into
    // its journal entry; otherwise into the write buffer, then written.
    std::uint8_t* run = GatheredWriteRoom(static_cast<std::int64_t>(runBytes));
    const bool gathered = run != nullptr;
    if (!gathered) {
      // Every unit fills its image; the buffer needs no clearing first.
      if (!WriteBuffer) WriteBuffer.reset(new std::uint8_t[std::min(collected.size(), runUnits) * unitSize]);
      run = WriteBuffer.get();
    }
    prefixes.clear();
    for (std::size_t k = 0; k < units; ++k) {
      const TBuffer& unit = *collected[start + k];
      std::uint8_t* image = run + k * unitSize;
      // A unit whose bytes in memory are shorter than on disk leaves the
      // rest of its image zero.
      if (unit.Size < unitSize) std::memset(image, 0, static_cast<std::size_t>(unitSize));
      unit.SaveToFileImage(image);
      if (!wholeAcrossKill || !CrossesMemoryPage(GetUnitOffset(unit.Number), unitSize)) continue;
      if (Appended.count(unit.Number) == 0 && TakenFromChain.count(unit.Number) == 0) continue;
      std::vector<std::uint8_t> inUse(image, image + std::min<std::int64_t>(unitSize, kMaxUnusedPrefix));
      const std::size_t length = unit.SaveUnusedPrefix(image);
      if (length == 0) continue;
      inUse.resize(length);
      prefixes.push_back({unit.Number, std::move(inUse)});
    }
    if (gathered) {
      NoteWritten(GetUnitOffset(collected[start]->Number), run, static_cast<std::int64_t>(runBytes));
    } else {
      Write(run, static_cast<std::int64_t>(runBytes));
    }
    for (const TUsePrefix& prefix : prefixes) {
      Seek(kSeekStart, GetUnitOffset(prefix.Number));
      Write(prefix.Bytes.data(), static_cast<std::int64_t>(prefix.Bytes.size()));
    }
    if (Table != nullptr) Table->MarkFilesWritten();
    // Only now are these units on disk. A unit waiting to be freed stays
    // changed, and so cached, until it is linked into the free chain.
    for (std::size_t k = start; k < end; ++k) {
      collected[k]->Dirty = IsFreePending(collected[k]->Number);
      NoteMaybeVictim(*collected[k]);
      if (only != nullptr) only->erase(collected[k]->Number);
    }
    start = end;
  }
  return true;
}

void TBufferedFile::DropBuffers() { DropAll(true); }

void TBufferedFile::DropAll(bool keepSpares) {
  ++WriteGeneration;
  std::vector<std::uint32_t> pinned;
  for (const TBuffer* b : Pinned) pinned.push_back(b->Number);
  Pinned.clear();
  for (const std::uint32_t number : pinned) {
    std::unique_ptr<TBuffer> taken = Buffers.Take(number);
    taken->Next = nullptr;
    taken->Prior = nullptr;
    Dropped.push_back(std::move(taken));
  }
  if (keepSpares) {
    TUnitTable::TItems freed = Buffers.TakeAll();
    KeepSpares(freed);
  } else {
    Buffers.Clear();
  }
  NoVictimLeft = false;
  VictimScanStart = nullptr;
  MRUHead = nullptr;
  MRUTail = nullptr;
  Appended.clear();
  TakenFromChain.clear();
  PendingFrees.clear();
  PendingFreeSet.clear();
  PendingCut = -1;
  DropFileBlocks();
}

void TBufferedFile::KeepSpares(TUnitTable::TItems& freed) {
  const std::int32_t size = GetDataSize();
  if (size != SpareSize) Spares.clear();
  SpareSize = size;
  // No more than a full cache's worth, and a small one: a cache grown by a
  // transaction or a large result gives the rest back.
  const std::int64_t perUnit = HeldBytesPerUnit();
  const std::size_t keep = static_cast<std::size_t>(
      std::max<std::int64_t>(0, std::min<std::int64_t>(GetMaxBuffers(), kMaxSpareBytes / perUnit)));
  for (std::unique_ptr<TBuffer>& buffer : freed) {
    if (Spares.size() >= keep) break;
    buffer->Next = nullptr;
    buffer->Prior = nullptr;
    buffer->PassedOver = false;
    buffer->Dirty = false;
    Spares.push_back(std::move(buffer));
  }
}

std::int64_t TBufferedFile::HeldBytesPerUnit() {
  // The mean of the sample: the largest of it counted every unit at the
  // size of the one page that had grown most (an index's pages, held
  // expanded, differ widely).
  std::int64_t total = 0;
  int looked = 0;
  for (const TBuffer* b = MRUHead; b != nullptr && looked < kHeldBytesSample; b = b->Next, ++looked)
    total += static_cast<std::int64_t>(b->HeldBytes());
  const std::int64_t least = static_cast<std::int64_t>(sizeof(TBuffer)) + std::max(GetDataSize(), 0);
  return std::max(least, looked > 0 ? total / looked : 0) + kHeldUnitOverhead;
}

std::int64_t TBufferedFile::HeldBytes() {
  return static_cast<std::int64_t>(Buffers.size()) * HeldBytesPerUnit();
}

void TBufferedFile::TrimBuffers() { TrimBuffersTo(GetMaxBuffers()); }

void TBufferedFile::TrimBuffersTo(std::int32_t maxBuffers) {
  std::int64_t excess = static_cast<std::int64_t>(Buffers.size()) - maxBuffers;
  bool wrote = false;
  // The walk goes on from where the last victim was taken: the buffers
  // after it towards the tail were dirty or pinned, and freeing a buffer
  // changes none of them.
  TBuffer* next = MRUTail;
  while (excess > 0) {
    while (next != nullptr && (next->Dirty || next->UseCount > 0)) next = next->Prior;
    if (next == nullptr) {
      if (wrote || (Table != nullptr && Table->InTransaction())) break;
      wrote = true;
      WriteForRoom();
      next = MRUTail;
      continue;
    }
    TBuffer* victim = next;
    next = next->Prior;
    Unlink(victim);
    Buffers.Take(victim->Number);
    --excess;
  }
  Limit = std::max(static_cast<std::int32_t>(Buffers.size()), maxBuffers);
}

// ---- Units taken and given back ------------------------------------------------------

std::uint8_t* TBufferedFile::GatheredWriteRoom(std::int64_t count) {
  if (Table == nullptr || !Table->GathersWritesOf(*this)) return nullptr;
  ++WriteGeneration;
  Table->BeforeWrite();
  return Table->GatherWriteRoom(*this, count);
}

void TBufferedFile::Write(const void* buffer, std::int64_t count) {
  if (std::uint8_t* room = GatheredWriteRoom(count)) {
    if (count > 0) std::memcpy(room, buffer, static_cast<std::size_t>(count));
    return;
  }
  ++WriteGeneration;
  if (Table != nullptr) {
    Table->BeforeWrite();
    Table->BeforeStraightWrite(*this);
  }
  TEngineFile::Write(buffer, count);
  Unsynced = true;
}

void TBufferedFile::Truncate() {
  ++WriteGeneration;
  if (Table != nullptr) {
    Table->BeforeWrite();
    if (Table->GathersWritesOf(*this)) {
      Table->GatherTruncate(*this);
      return;
    }
    Table->BeforeStraightWrite(*this);
  }
  TEngineFile::Truncate();
  Unsynced = true;
}

void TBufferedFile::Flush() {
  if (Table != nullptr && Table->GathersWritesOf(*this)) return;
  TEngineFile::Flush();
  Unsynced = false;
}

bool TBufferedFile::WritePendingCut() {
  if (PendingCut < 0) return false;
  {
    TFileSectionGuard guard(*this);
    Seek(kSeekStart, PendingCut);
    Truncate();
  }
  PendingCut = -1;
  return true;
}

void TBufferedFile::NoteTakenFromChain(std::uint32_t number) { TakenFromChain.insert(number); }

void TBufferedFile::DeferFree(TBuffer& unit) {
  if (&unit.Owner != this || CachedBuffer(unit.Number) != &unit) RaiseBuffersCorrupt();
  // A unit given back twice would sit on the free chain twice.
  if (!PendingFreeSet.insert(unit.Number).second) RaiseBuffersCorrupt();
  PendingFrees.push_back(unit.Number);
  // Nothing points at it any more: once linked it is written like any
  // changed unit, before the header that lists it free.
  TakenFromChain.erase(unit.Number);
  unit.Dirty = true;
}

bool TBufferedFile::LinkPendingFrees() {
  if (PendingFrees.empty()) return false;
  std::vector<std::uint32_t> waiting;
  waiting.swap(PendingFrees);
  PendingFreeSet.clear();
  for (std::uint32_t number : waiting) LinkFreeUnit(number);
  return true;
}

void TBufferedFile::LinkFreeUnit(std::uint32_t) { RaiseBuffersCorrupt(); }

bool TBufferedFile::TakeBackLastAppended(TBuffer& unit) {
  if (&unit.Owner != this || CachedBuffer(unit.Number) != &unit) RaiseBuffersCorrupt();
  if (unit.Number != GetBufferCount() || unit.UseCount != 0 || Appended.count(unit.Number) == 0 ||
      IsFreePending(unit.Number)) {
    return false;
  }
  Unlink(&unit);
  std::unique_ptr<TBuffer> taken = Buffers.Take(unit.Number);
  Appended.erase(unit.Number);
  // The next unit the cache takes is most likely the one handed out again.
  if (Spares.empty()) SpareSize = GetDataSize();
  const std::int64_t spareBytes = static_cast<std::int64_t>(Spares.size() + 1) * HeldBytesPerUnit();
  if (SpareSize == GetDataSize() && spareBytes <= kMaxSpareBytes) {
    taken->Dirty = false;
    Spares.push_back(std::move(taken));
  }
  return true;
}

TBufferedFile::TChangesWritten TBufferedFile::WriteChanges(bool forRoom, bool sync) {
  TChangesWritten result;
  if (forRoom) {
    // A pinned new unit cannot go out now, and neither may anything that
    // could point at it.
    for (const TBuffer* b : Pinned) {
      const bool isNew = Appended.count(b->Number) != 0 || TakenFromChain.count(b->Number) != 0;
      if (isNew && b->Dirty) {
        result.Complete = false;
        return result;
      }
    }
  }
  result.Units = WriteUnits(forRoom, &Appended);
  if (result.Units || HasDirtyUnits(&TakenFromChain)) {
    // Counts the appended units and moves the free-chain head past the
    // taken ones before they are overwritten.
    WriteHeader(true);
    result.Header = true;
  }
  if (WriteUnits(forRoom, &TakenFromChain)) result.Units = true;
  if (result.Units && sync && HasDirtyUnits(nullptr)) Flush();
  if (WriteUnits(forRoom, nullptr)) result.Units = true;
  return result;
}

}  // namespace tarn
