// The one shared object per distinct file name in the process: a file on
// disk or a file of the in-memory database. Several engine files may open
// the same name; each holds its own handle on the shared object.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/CriticalSection.h"
#include "engine/base/NodePool.h"
#include "engine/base/OSFiles.h"
#include "engine/storage/MemoryBlocks.h"

namespace tarn {

class TDataEngine;

struct THandleRecord {
  std::int32_t Handle = 0;
  std::int64_t Position = 0;
};

struct TLockRecord {
  std::int64_t Start = 0;
  std::int64_t End = 0;  // inclusive
  std::int64_t Length = 0;
};

// A list of locked ranges sorted by start: a range that starts where another
// starts or overlaps its neighbours is refused. A transaction holds a lock
// per record it wrote, taken at falling offsets: a tree keeps each new one
// from moving all the others, and one below every range held goes in front
// without a search.
class TLockList {
 public:
  TLockList() = default;
  TLockList(const TLockList&) = delete;
  TLockList& operator=(const TLockList&) = delete;

  bool Lock(std::int64_t offset, std::int64_t length);
  // Removes the entry starting exactly at Offset, returned in Removed.
  bool Unlock(std::int64_t offset, TLockRecord& removed);
  // Removes the entries that lie side by side and fill exactly Length bytes
  // from Offset; false, and nothing removed, when they do not.
  bool UnlockRun(std::int64_t offset, std::int64_t length);
  bool Empty() const { return Locks.empty(); }
  void Clear() {
    Locks.clear();
    Pool.Release();
  }

 private:
  using TEntry = std::pair<const std::int64_t, TLockRecord>;
  // The last range gone gives the nodes of a transaction's many back.
  void ReleaseWhenEmpty() {
    if (Locks.empty()) Pool.Release();
  }

  // Before the tree, which gives its nodes back to it when it goes.
  TNodePool Pool;
  std::map<std::int64_t, TLockRecord, std::less<std::int64_t>, TPoolAllocator<TEntry>> Locks{
      TPoolAllocator<TEntry>(Pool)};
};

class TBaseFile {
 public:
  TBaseFile(TDataEngine& engine, const std::string& fileName);
  virtual ~TBaseFile();
  TBaseFile(const TBaseFile&) = delete;
  TBaseFile& operator=(const TBaseFile&) = delete;

  virtual std::int64_t GetSize();
  // Create or empty the file; a handle or a negated engine error code.
  virtual std::int32_t CreateNew();
  virtual std::int32_t Open();
  virtual void Close(std::int32_t handle);
  // 0 or a negated engine error code.
  virtual std::int32_t Rename(const std::string& newName);
  virtual std::int32_t Delete();
  // Bytes moved, starting at the handle's position, which advances; -1 when
  // the operating system failed. A write of 0 bytes changes nothing.
  virtual std::int64_t Read(std::int32_t handle, void* buffer, std::int64_t count);
  virtual std::int64_t Write(std::int32_t handle, const void* buffer, std::int64_t count);
  // Sets the end of the file at the handle's position.
  virtual bool Truncate(std::int32_t handle);
  virtual bool Flush();
  // The new position, or -1 for an unknown handle or a position before the
  // start of the file (the position is then unchanged).
  virtual std::int64_t Seek(std::int32_t handle, int origin, std::int64_t offset);
  virtual bool LockRange(std::int64_t offset, std::int64_t length);
  virtual bool UnlockRange(std::int64_t offset, std::int64_t length);
  // Releases ranges locked one by one that lie side by side and fill
  // exactly Length bytes from Offset, all at once; false, releasing
  // nothing, when the ranges held do not fill it.
  virtual bool UnlockRun(std::int64_t offset, std::int64_t length);
  // Whether a read now copies from memory this object holds: a cache of
  // the file's pages would only copy the same bytes twice.
  virtual bool HoldsBytesInMemory() { return false; }

  // Guards every operation on this file; callers hold it across a seek and
  // the read or write that follows.
  TCriticalSection& Section() { return FileSection; }

  TDataEngine& Engine;
  bool Exclusive = false;
  bool ReadOnly = false;
  bool ReadOnlyAttribute = false;
  bool Temporary = false;
  bool Hidden = false;
  std::string FileName;
  std::uint16_t OpenCount = 0;

 protected:
  THandleRecord* FindHandle(std::int32_t handle);
  std::int32_t AddHandle();
  void RemoveHandle(std::int32_t handle);
  // For a file whose bytes blocks hold, under the file's section. A read at
  // the handle's position, which moves as any read's does; the bytes read.
  std::int64_t ReadHeldBytes(std::int32_t handle, const TMemoryBlocks& blocks, void* buffer, std::int64_t count);
  // Gives blocks room for newSize bytes, clearing what lies past it; false,
  // with the engine's pending system error set, when memory ran out.
  bool ResizeHeldBytes(TMemoryBlocks& blocks, std::int64_t newSize);

  TCriticalSection FileSection;
  std::int64_t Size = 0;
  TLockList Locks;
  std::vector<THandleRecord> Handles;
  std::int32_t LastHandle = 0;
};

// A file on disk: one descriptor per file per process, shared by every
// handle. The ranges locked through it are also kept in the lock list so
// that two handles of this process refuse each other's ranges as handles of
// different processes do.
//
// A failed flush may have cost writes that the operating system reported as
// done: their pages can be dropped, and a second flush would then succeed
// with the data gone. So once a flush failed, every later flush, write and
// truncate through the descriptor fails with the same error, until the last
// handle closes and the file is opened afresh from what the disk holds.
class TPhysicalFile : public TBaseFile {
 public:
  using TBaseFile::TBaseFile;
  ~TPhysicalFile() override;

  std::int64_t GetSize() override;
  std::int32_t CreateNew() override;
  std::int32_t Open() override;
  void Close(std::int32_t handle) override;
  std::int32_t Rename(const std::string& newName) override;
  std::int32_t Delete() override;
  std::int64_t Read(std::int32_t handle, void* buffer, std::int64_t count) override;
  std::int64_t Write(std::int32_t handle, const void* buffer, std::int64_t count) override;
  bool Truncate(std::int32_t handle) override;
  bool Flush() override;
  std::int64_t Seek(std::int32_t handle, int origin, std::int64_t offset) override;
  bool LockRange(std::int64_t offset, std::int64_t length) override;
  bool UnlockRange(std::int64_t offset, std::int64_t length) override;
  bool UnlockRun(std::int64_t offset, std::int64_t length) override;

 private:
  void CloseDescriptor();
  // False, with the failed flush's error pending, once a flush failed.
  bool SyncStillSound();
  TOSHandle Descriptor = -1;
  int FlushError = 0;  // errno of the failed flush, 0 while none failed
};

// A file of the in-memory database, held in blocks of kMemoryBlockSize.
class TMemoryFile : public TBaseFile {
 public:
  static constexpr std::int64_t kMemoryBlockSize = TMemoryBlocks::kBlockSize;

  using TBaseFile::TBaseFile;

  std::int32_t CreateNew() override;
  std::int64_t Read(std::int32_t handle, void* buffer, std::int64_t count) override;
  std::int64_t Write(std::int32_t handle, const void* buffer, std::int64_t count) override;
  bool Truncate(std::int32_t handle) override;
  bool HoldsBytesInMemory() override { return true; }

  std::int64_t Allocated() const { return Blocks.Allocated(); }

 private:
  TMemoryBlocks Blocks;
};

}  // namespace tarn
