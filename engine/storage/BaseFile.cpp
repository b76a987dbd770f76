/*
 * Gives out numbered handles to a file, each with its own position, and keeps the byte-range locks
 * those handles share. TBaseFile only does the bookkeeping of handles, positions, size and locks
 * and moves no bytes. TPhysicalFile puts one system descriptor under all handles, opened with the
 * first and closed with the last, while TMemoryFile keeps the content in memory blocks. Overrides
 * take FileSection and then call base methods that take it again, so the section must allow
 * re-entry by its owner. Failed system calls are parked in the engine as the pending error, and
 * the caller sees only a negative, zero or false result.
 */
#include "engine/storage/BaseFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/base/EngineError.h"
#include "engine/base/OSErrorMap.h"
#include "engine/storage/DataEngine.h"

namespace tarn {

namespace {

using TGuard = std::lock_guard<TCriticalSection>;

// True when the last byte, offset + (length - 1), still fits in 64 bits. The limit is subtracted
// from rather than added to, so the test itself cannot overflow: offset INT64_MAX passes with
// length 1 and fails with length 2.
bool ValidRange(std::int64_t offset, std::int64_t length) {
  return offset >= 0 && length > 0 && offset <= INT64_MAX - (length - 1);
}

// The negated engine code of the operating-system error just met, parked as
// the pending error for the raise that follows.
std::int32_t FailedOSCall(TDataEngine& engine) { return -engine.SetPendingOSError(); }

}  // namespace

// ---------------------------------------------------------------------------
// TLockList

bool TLockList::Lock(std::int64_t offset, std::int64_t length) {
  if (!ValidRange(offset, length)) return false;
  const std::int64_t end = offset + (length - 1);
  // The map is ordered by start, so a range that ends before the first lock meets none and needs
  // no search.
  if (!Locks.empty() && end < Locks.begin()->second.Start) {
    Locks.emplace_hint(Locks.begin(), offset, TLockRecord{offset, end, length});
    return true;
  }
  // Held locks never overlap, so only the two neighbours matter: the first lock starting at or
  // after offset and the one before it. With 10 to 19 held, 5 to 10 fails on the former, 15 to 24
  // on the latter, and 20 to 29 is granted.
  auto it = Locks.lower_bound(offset);
  if (it != Locks.end() && it->second.Start <= end) return false;
  if (it != Locks.begin() && std::prev(it)->second.End >= offset) return false;
  Locks.emplace_hint(it, offset, TLockRecord{offset, end, length});
  return true;
}

// Finds a lock by its exact start; an offset inside a lock matches nothing. The removed record
// tells the caller the range that was really held.
bool TLockList::Unlock(std::int64_t offset, TLockRecord& removed) {
  auto it = Locks.find(offset);
  if (it == Locks.end()) return false;
  removed = it->second;
  Locks.erase(it);
  ReleaseWhenEmpty();
  return true;
}

// Releases several adjoining locks that together fill the range exactly, or none at all. For 0 to
// 29, locks 0 to 9 and 10 to 29 are both removed; a gap between them, or a last lock that reaches
// past 29, gives false. The whole run is checked before the erase, so a refusal changes nothing.
bool TLockList::UnlockRun(std::int64_t offset, std::int64_t length) {
  if (!ValidRange(offset, length)) return false;
  const std::int64_t end = offset + (length - 1);
  const auto first = Locks.find(offset);
  auto it = first;
  // next is taken from the lock just checked before the iterator moves on; that lock ends before
  // end, so adding 1 cannot overflow.
  for (std::int64_t next = offset;; next = it->second.End + 1, ++it) {
    if (it == Locks.end() || it->second.Start != next || it->second.End > end) return false;
    if (it->second.End == end) break;
  }
  Locks.erase(first, std::next(it));
  ReleaseWhenEmpty();
  return true;
}

// ---------------------------------------------------------------------------
// TBaseFile

TBaseFile::TBaseFile(TDataEngine& engine, const std::string& fileName) : Engine(engine), FileName(fileName) {
  Handles.reserve(64);
}

TBaseFile::~TBaseFile() = default;

// The pointer leads into the Handles vector and holds only until a handle is added or removed, so
// callers keep FileSection while they use it.
THandleRecord* TBaseFile::FindHandle(std::int32_t handle) {
  if (OpenCount == 0) return nullptr;
  for (THandleRecord& h : Handles) {
    if (h.Handle == handle) return &h;
  }
  return nullptr;
}

// Numbers only go up, so that of a closed handle is not given out again. A refusal is a negative
// engine code.
std::int32_t TBaseFile::AddHandle() {
  // The count of open handles is 16-bit: wrapping it to 0 would make the
  // next open reopen the file under the handles still in use and drop their
  // locks, and a handle number must never go negative.
  if (OpenCount == UINT16_MAX || LastHandle == INT32_MAX) return -err::TooManyOpenFiles;
  Handles.push_back(THandleRecord{++LastHandle, 0});
  ++OpenCount;
  return LastHandle;
}

// An unknown handle leaves the count alone; otherwise closing one twice would take away another
// handle's share of the open file.
void TBaseFile::RemoveHandle(std::int32_t handle) {
  auto it = std::find_if(Handles.begin(), Handles.end(), [handle](const THandleRecord& h) { return h.Handle == handle; });
  if (it == Handles.end()) return;
  Handles.erase(it);
  if (OpenCount > 0) --OpenCount;
}

std::int64_t TBaseFile::GetSize() {
  TGuard guard(FileSection);
  return Size;
}

std::int32_t TBaseFile::CreateNew() {
  TGuard guard(FileSection);
  Size = 0;
  return AddHandle();
}

std::int32_t TBaseFile::Open() {
  TGuard guard(FileSection);
  return AddHandle();
}

void TBaseFile::Close(std::int32_t handle) {
  TGuard guard(FileSection);
  RemoveHandle(handle);
}

std::int32_t TBaseFile::Rename(const std::string& newName) {
  TGuard guard(FileSection);
  FileName = newName;
  return 0;
}

std::int32_t TBaseFile::Delete() { return 0; }

// Leaves the buffer untouched and only works out how many bytes lie before the end: with Size 100
// and position 90, a read of 30 gives 10 and moves to 100.
std::int64_t TBaseFile::Read(std::int32_t handle, void*, std::int64_t count) {
  TGuard guard(FileSection);
  THandleRecord* h = FindHandle(handle);
  if (h == nullptr || h->Position < 0 || h->Position >= Size || count <= 0) return 0;
  const std::int64_t n = std::min(count, Size - h->Position);
  h->Position += n;
  return n;
}

// The position may lie past the end, and the size then jumps to the end of the write: 10 bytes at
// 120 turn Size 100 into 130.
std::int64_t TBaseFile::Write(std::int32_t handle, const void*, std::int64_t count) {
  TGuard guard(FileSection);
  THandleRecord* h = FindHandle(handle);
  if (h == nullptr || h->Position < 0 || count <= 0 || h->Position > INT64_MAX - count) return 0;
  h->Position += count;
  Size = std::max(Size, h->Position);
  return count;
}

// The handle's position becomes the size, whether that shortens or extends the file. Other handles
// keep their positions even when these now lie past the end.
bool TBaseFile::Truncate(std::int32_t handle) {
  TGuard guard(FileSection);
  THandleRecord* h = FindHandle(handle);
  if (h == nullptr || h->Position < 0) return false;
  Size = h->Position;
  return true;
}

bool TBaseFile::Flush() { return true; }

std::int64_t TBaseFile::Seek(std::int32_t handle, int origin, std::int64_t offset) {
  TGuard guard(FileSection);
  THandleRecord* h = FindHandle(handle);
  if (h == nullptr) return -1;
  std::int64_t base;
  switch (origin) {
    case kSeekStart: base = 0; break;
    case kSeekCurrent: base = h->Position; break;
    // Asks GetSize rather than the Size field, since a physical file gets its size from the
    // system; a failure comes back as -1 and is refused below.
    case kSeekEnd: base = GetSize(); break;
    default: return -1;
  }
  if (base < 0) return -1;
  // Origin 2 counts back from the end.
  if (origin == kSeekEnd) offset = -offset;
  // The first test keeps the sum from overflowing, the second refuses a place before the start.
  // Places past the end are allowed. In a file of 100 bytes, kSeekEnd with 10 leads to 90.
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
  h->Position = base + offset;
  return h->Position;
}

bool TBaseFile::LockRange(std::int64_t offset, std::int64_t length) {
  TGuard guard(FileSection);
  return Locks.Lock(offset, length);
}

// The length passed in is ignored; the recorded lock decides what is released.
bool TBaseFile::UnlockRange(std::int64_t offset, std::int64_t) {
  TGuard guard(FileSection);
  TLockRecord removed;
  return Locks.Unlock(offset, removed);
}

bool TBaseFile::UnlockRun(std::int64_t offset, std::int64_t length) {
  TGuard guard(FileSection);
  return Locks.UnlockRun(offset, length);
}

// ---------------------------------------------------------------------------
// TPhysicalFile

TPhysicalFile::~TPhysicalFile() { CloseDescriptor(); }

// The flush error and the lock list belong to the descriptor and go with it, so the next open
// starts without either.
void TPhysicalFile::CloseDescriptor() {
  if (Descriptor >= 0) CloseOSFile(Descriptor);
  Descriptor = -1;
  FlushError = 0;
  Locks.Clear();
}

// After a failed flush the system may have dropped the unwritten data, and a later flush could
// then succeed without it. The first error is therefore kept, and writes, truncations and flushes
// repeat it until the descriptor is closed. errno is set again for SetPendingOSError to pick up.
bool TPhysicalFile::SyncStillSound() {
  if (FlushError == 0) return true;
  errno = FlushError;
  Engine.SetPendingOSError();
  return false;
}

// The system is asked each time, because writes through the descriptor do not update Size. Gives 0
// without a descriptor and a negative value when the call fails.
std::int64_t TPhysicalFile::GetSize() {
  TGuard guard(FileSection);
  if (Descriptor < 0) return 0;
  const std::int64_t size = GetOSFileSize(Descriptor);
  if (size < 0) Engine.SetPendingOSError();
  return size;
}

std::int32_t TPhysicalFile::CreateNew() {
  TGuard guard(FileSection);
  CloseDescriptor();
  Descriptor = CreateOSFile(FileName, Temporary, Hidden);
  if (Descriptor < 0) return FailedOSCall(Engine);
  ReadOnly = false;
  ReadOnlyAttribute = false;
  return TBaseFile::CreateNew();
}

std::int32_t TPhysicalFile::Open() {
  TGuard guard(FileSection);
  // Only the first open goes to the system; later ones share its descriptor and read-only state
  // and just add a handle.
  if (OpenCount == 0) {
    ReadOnlyAttribute = false;
    const std::uint8_t state = GetFileReadOnlyState(FileName);
    if (state == kFileMissing) return FailedOSCall(Engine);
    if (state == kFileReadOnly) {
      ReadOnly = true;
      // Set only for a file marked read-only; the fallback below, for media that refuse writing,
      // sets ReadOnly alone.
      ReadOnlyAttribute = true;
    }
    CloseDescriptor();
    Descriptor = OpenOSFile(FileName, ReadOnly, Exclusive, Temporary, Hidden);
    if (Descriptor < 0) {
      // Media that refuse writing still open for reading. A writable file
      // that another open holds is refused here: opening it read-only
      // instead, once that open is gone, would leave a table or lock file
      // quietly unwritable.
      if (ReadOnly || (errno != EACCES && errno != EROFS && errno != EPERM) || MayWriteFile(FileName)) {
        return FailedOSCall(Engine);
      }
      Descriptor = OpenOSFile(FileName, true, Exclusive, Temporary, Hidden);
      if (Descriptor < 0) return FailedOSCall(Engine);
      ReadOnly = true;
    }
  }
  return TBaseFile::Open();
}

void TPhysicalFile::Close(std::int32_t handle) {
  TGuard guard(FileSection);
  TBaseFile::Close(handle);
  // Tested after the base has dropped the handle. Locks are not tied to a handle, so one taken by
  // a handle that closes stays until it is unlocked or the last handle goes.
  if (OpenCount == 0) CloseDescriptor();
}

std::int32_t TPhysicalFile::Rename(const std::string& newName) {
  TGuard guard(FileSection);
  // FileName changes only once the system has renamed the file, so a failure leaves the name
  // matching the disk.
  if (!RenameOSFile(FileName, newName)) return FailedOSCall(Engine);
  return TBaseFile::Rename(newName);
}

std::int32_t TPhysicalFile::Delete() {
  TGuard guard(FileSection);
  // The descriptor of a file whose last handle closed is gone already; a
  // temporary file is removed right after its last close.
  if (!RemoveFile(FileName)) return FailedOSCall(Engine);
  return 0;
}

std::int64_t TPhysicalFile::Read(std::int32_t handle, void* buffer, std::int64_t count) {
  TGuard guard(FileSection);
  THandleRecord* h = FindHandle(handle);
  if (h == nullptr || Descriptor < 0 || h->Position < 0 || count <= 0) return 0;
  // Reads at the handle's own position, since the descriptor is shared. Near the end fewer bytes
  // may come back, and the position moves by just those; on an error it stays.
  const std::int64_t n = ReadOSFileAt(Descriptor, h->Position, buffer, count);
  if (n < 0) {
    Engine.SetPendingOSError();
    return -1;
  }
  h->Position += n;
  return n;
}

std::int64_t TPhysicalFile::Write(std::int32_t handle, const void* buffer, std::int64_t count) {
  TGuard guard(FileSection);
  THandleRecord* h = FindHandle(handle);
  if (h == nullptr || Descriptor < 0 || h->Position < 0 || count <= 0 || h->Position > INT64_MAX - count) return 0;
  // Checked ahead of the write, so that no data is added behind a flush that failed.
  if (!SyncStillSound()) return -1;
  const std::int64_t n = WriteOSFileAt(Descriptor, h->Position, buffer, count);
  if (n < 0) {
    Engine.SetPendingOSError();
    return -1;
  }
  h->Position += n;
  return n;
}

bool TPhysicalFile::Truncate(std::int32_t handle) {
  TGuard guard(FileSection);
  THandleRecord* h = FindHandle(handle);
  if (h == nullptr || Descriptor < 0 || h->Position < 0) return false;
  if (!SyncStillSound()) return false;
  if (!TruncateOSFileAt(Descriptor, h->Position)) {
    Engine.SetPendingOSError();
    return false;
  }
  return true;
}

bool TPhysicalFile::Flush() {
  TGuard guard(FileSection);
  if (Descriptor < 0 || !SyncStillSound()) return false;
  if (!FlushOSFile(Descriptor)) {
    // Kept before SetPendingOSError runs, which might change errno, and never as 0, since 0 means
    // no failure.
    FlushError = errno != 0 ? errno : EIO;
    Engine.SetPendingOSError();
    return false;
  }
  return true;
}

std::int64_t TPhysicalFile::Seek(std::int32_t handle, int origin, std::int64_t offset) {
  TGuard guard(FileSection);
  if (Descriptor < 0) return -1;
  return TBaseFile::Seek(handle, origin, offset);
}

bool TPhysicalFile::LockRange(std::int64_t offset, std::int64_t length) {
  TGuard guard(FileSection);
  if (Descriptor < 0) return false;
  // The share-mode byte is held through this same descriptor: a lock over it
  // would turn the open's share lock into a range lock, and its unlock would
  // drop the share mode altogether.
  if (!ValidRange(offset, length) || offset + (length - 1) >= kShareSentinel) return false;
  // First against the other handles of this process, then against other
  // processes.
  if (!Locks.Lock(offset, length)) return false;
  if (LockFileRange(Descriptor, offset, length)) return true;
  // The system refused the range, so the entry just made is taken back; left in place, it would
  // bar this process's own handles with no system lock behind it.
  TLockRecord removed;
  Locks.Unlock(offset, removed);
  return false;
}

bool TPhysicalFile::UnlockRange(std::int64_t offset, std::int64_t) {
  TGuard guard(FileSection);
  if (Descriptor < 0) return false;
  TLockRecord removed;
  if (!Locks.Unlock(offset, removed)) return false;
  // Exactly the range that was locked is released.
  return UnlockFileRange(Descriptor, removed.Start, removed.Length);
}

bool TPhysicalFile::UnlockRun(std::int64_t offset, std::int64_t length) {
  TGuard guard(FileSection);
  if (Descriptor < 0) return false;
  // Released on the system only when the list held every byte of the run:
  // the list and the system's locks stay in step.
  if (!Locks.UnlockRun(offset, length)) return false;
  return UnlockFileRange(Descriptor, offset, length);
}

// The position is noted first, because the base read moves it; the blocks then copy from the old
// place as many bytes as the base allowed. The call names TBaseFile::Read so that it does not
// reach an override that leads back here. The caller holds FileSection.
std::int64_t TBaseFile::ReadHeldBytes(std::int32_t handle, const TMemoryBlocks& blocks, void* buffer,
                                      std::int64_t count) {
  THandleRecord* h = FindHandle(handle);
  if (h == nullptr) return 0;
  const std::int64_t position = h->Position;
  const std::int64_t n = TBaseFile::Read(handle, buffer, count);
  if (n > 0) blocks.Read(position, buffer, n);
  return n;
}

// Must run before Size changes, as it compares against the old one. Shrinking from 100 to 60
// clears the bytes from 60 on, so they do not reappear when the file grows again. Growing asks for
// capacity only beyond what is allocated, and is the one case that can fail.
bool TBaseFile::ResizeHeldBytes(TMemoryBlocks& blocks, std::int64_t newSize) {
  if (newSize == 0) {
    blocks.SetCapacity(0);
  } else if (newSize < Size) {
    // The blocks are kept; the bytes past the new end are cleared.
    blocks.Clear(newSize, Size);
  } else if (newSize > blocks.Allocated() && !blocks.SetCapacity(newSize)) {
    Engine.SetPendingOSError();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// TMemoryFile

std::int32_t TMemoryFile::CreateNew() {
  TGuard guard(FileSection);
  Blocks.SetCapacity(0);
  return TBaseFile::CreateNew();
}

std::int64_t TMemoryFile::Read(std::int32_t handle, void* buffer, std::int64_t count) {
  TGuard guard(FileSection);
  return ReadHeldBytes(handle, Blocks, buffer, count);
}

std::int64_t TMemoryFile::Write(std::int32_t handle, const void* buffer, std::int64_t count) {
  TGuard guard(FileSection);
  THandleRecord* h = FindHandle(handle);
  if (h == nullptr || h->Position < 0 || count <= 0 || h->Position > INT64_MAX - count) return 0;
  // The bytes are stored before the base moves the position and size, so a failed allocation
  // leaves both as they were. Such a failure gives 0 with the pending error set, not the -1 of a
  // physical file.
  if (!Blocks.Write(h->Position, buffer, count)) {
    Engine.SetPendingOSError();
    return 0;
  }
  return TBaseFile::Write(handle, buffer, count);
}

bool TMemoryFile::Truncate(std::int32_t handle) {
  TGuard guard(FileSection);
  THandleRecord* h = FindHandle(handle);
  if (h == nullptr || h->Position < 0) return false;
  // The blocks are fitted while Size is still the old one; if that fails, the size stays
  // unchanged.
  if (!ResizeHeldBytes(Blocks, h->Position)) return false;
  return TBaseFile::Truncate(handle);
}

}  // namespace tarn
