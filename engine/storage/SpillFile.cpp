/*
 * Keeps a file's bytes either in FBytes or in the disk file behind FDisk, with FSpilled telling
 * which, and moves them across as its group's limit demands. Read, Write and Truncate branch on
 * that flag; the last two first ask the group whether the new size fits and otherwise have every
 * member spilled. TakeIn is the way into memory and Spill the way out. One FDiskHandle serves
 * every handle of this file, so each disk access seeks to the position wanted first.
 */
#include "engine/storage/SpillFile.h"

#include <algorithm>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/storage/DataEngine.h"

namespace tarn {

namespace {

using TGuard = std::lock_guard<TCriticalSection>;

// The most bytes one write of a spill moves.
constexpr std::int64_t kSpillChunk = 16 * TMemoryBlocks::kBlockSize;

}  // namespace

// The asking member counts with the size it wants, not the one it has, and spilled members count
// 0. With a limit of 100 and 60 held elsewhere, 40 fits and 41 does not.
bool TSpillGroup::Fits(const TSpillFile& member, std::int64_t size) const {
  std::int64_t held = size + (FOtherHeld ? FOtherHeld() : 0);
  for (TSpillFile* other : FMembers) {
    if (other != &member) held += other->HeldBytes();
  }
  return held <= FLimit;
}

// Members spilled before a failure stay on disk. A later call passes over them, as Spill returns
// true at once for a spilled file.
bool TSpillGroup::SpillAll() {
  for (TSpillFile* member : FMembers) {
    if (!member->Spill()) return false;
  }
  return true;
}

void TSpillGroup::Leave(TSpillFile& member) { std::erase(FMembers, &member); }

TSpillFile::TSpillFile(TDataEngine& engine, const std::string& fileName, std::unique_ptr<TBaseFile> disk,
                       std::shared_ptr<TSpillGroup> group)
    : TBaseFile(engine, fileName), FDisk(std::move(disk)), FGroup(std::move(group)) {
  FGroup->Join(*this);
}

// The group keeps plain pointers, so the file must leave it before it is gone.
TSpillFile::~TSpillFile() {
  FGroup->Leave(*this);
  CloseDisk();
}

// Size describes the bytes in memory only: Spill leaves it standing and spilled writes do not
// update it, hence the test of FSpilled.
std::int64_t TSpillFile::HeldBytes() {
  TGuard guard(FileSection);
  return FSpilled ? 0 : Size;
}

void TSpillFile::PassFlags() {
  FDisk->Exclusive = Exclusive;
  FDisk->Temporary = Temporary;
  FDisk->Hidden = Hidden;
  FDisk->ReadOnly = ReadOnly;
}

// Clearing the handle makes a second call harmless, as when the destructor follows Close.
void TSpillFile::CloseDisk() {
  if (FDiskHandle > 0) FDisk->Close(FDiskHandle);
  FDiskHandle = 0;
}

std::int64_t TSpillFile::GetSize() {
  TGuard guard(FileSection);
  return FSpilled ? FDisk->GetSize() : Size;
}

std::int32_t TSpillFile::CreateNew() {
  TGuard guard(FileSection);
  CloseDisk();
  // The flags must reach the disk file before it is made, since it is created with them.
  PassFlags();
  const std::int32_t disk = FDisk->CreateNew();
  if (disk < 0) return disk;
  FDiskHandle = disk;
  FBytes.SetCapacity(0);
  // Made empty, a file that goes at its last close starts in memory.
  FSpilled = !Temporary;
  ReadOnly = false;
  ReadOnlyAttribute = false;
  const std::int32_t handle = TBaseFile::CreateNew();
  if (handle < 0) CloseDisk();
  return handle;
}

std::int32_t TSpillFile::Open() {
  TGuard guard(FileSection);
  // Only the first open touches the disk; further ones share FDiskHandle and find the bytes
  // wherever they are by then.
  if (OpenCount == 0) {
    PassFlags();
    const std::int32_t disk = FDisk->Open();
    if (disk < 0) return disk;
    FDiskHandle = disk;
    ReadOnly = FDisk->ReadOnly;
    ReadOnlyAttribute = FDisk->ReadOnlyAttribute;
    FBytes.SetCapacity(0);
    FSpilled = true;
    // What the file's creation wrote comes into memory, when it fits; a
    // file that cannot be taken in stays on disk as it is.
    if (Temporary && !ReadOnly) {
      // Its failure is no error of the open's, and leaves none pending.
      const std::int32_t pending = GetEngineErrors().GetPendingOSError();
      const std::int64_t size = FDisk->GetSize();
      if (size < 0 || !FGroup->Fits(*this, size) || !TakeIn(size)) GetEngineErrors().SetPendingOSError(pending);
    }
  }
  const std::int32_t handle = TBaseFile::Open();
  // A failed further open must leave the disk handle to those still using it.
  if (handle < 0 && OpenCount == 0) CloseDisk();
  return handle;
}

void TSpillFile::Close(std::int32_t handle) {
  TGuard guard(FileSection);
  TBaseFile::Close(handle);
  if (OpenCount > 0) return;
  // Only a file that goes now is held in memory: nothing held is lost.
  CloseDisk();
  FBytes.SetCapacity(0);
  Size = 0;
  FSpilled = true;
}

std::int32_t TSpillFile::Rename(const std::string& newName) {
  TGuard guard(FileSection);
  // The disk file goes first, so that a refused rename leaves this object under its old name.
  const std::int32_t result = FDisk->Rename(newName);
  if (result != 0) return result;
  return TBaseFile::Rename(newName);
}

std::int32_t TSpillFile::Delete() {
  TGuard guard(FileSection);
  return FDisk->Delete();
}

// The disk file is emptied only after its bytes are safely copied, and FSpilled changes last, so a
// failure on the way leaves the file spilled. Size may differ from the disk file's length: a
// smaller one takes in just the start, a larger one leaves zeros at the end.
bool TSpillFile::TakeIn(std::int64_t size) {
  std::vector<std::uint8_t> bytes;
  if (size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    if (FDisk->Seek(FDiskHandle, kSeekStart, 0) != 0) return false;
    const std::int64_t read = FDisk->Read(FDiskHandle, bytes.data(), size);
    // A file cut longer than it is reads as zeros past its end.
    if (read < 0) return false;
  }
  if (!FBytes.SetCapacity(0) || (size > 0 && !FBytes.Write(0, bytes.data(), size))) {
    FBytes.SetCapacity(0);
    Engine.SetPendingOSError();
    return false;
  }
  if (FDisk->Seek(FDiskHandle, kSeekStart, 0) != 0 || !FDisk->Truncate(FDiskHandle)) {
    FBytes.SetCapacity(0);
    return false;
  }
  Size = size;
  FSpilled = false;
  return true;
}

// Memory is released only once the last chunk is written, so a failure part way loses nothing. A
// file of two and a half chunks takes three writes; an empty one takes none and just changes
// state.
bool TSpillFile::Spill() {
  TGuard guard(FileSection);
  if (FSpilled) return true;
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min(Size, kSpillChunk)));
  for (std::int64_t done = 0; done < Size;) {
    const std::int64_t part = std::min(Size - done, kSpillChunk);
    FBytes.Read(done, chunk.data(), part);
    if (FDisk->Seek(FDiskHandle, kSeekStart, done) != done || FDisk->Write(FDiskHandle, chunk.data(), part) != part) {
      // The disk file goes back to holding nothing; its error stays the
      // one pending, as the truncate's own failure would only repeat it.
      const std::int32_t pending = GetEngineErrors().GetPendingOSError();
      if (FDisk->Seek(FDiskHandle, kSeekStart, 0) == 0) FDisk->Truncate(FDiskHandle);
      GetEngineErrors().SetPendingOSError(pending);
      return false;
    }
    done += part;
  }
  FBytes.SetCapacity(0);
  FSpilled = true;
  return true;
}

std::int64_t TSpillFile::Read(std::int32_t handle, void* buffer, std::int64_t count) {
  TGuard guard(FileSection);
  THandleRecord* h = FindHandle(handle);
  if (h == nullptr || h->Position < 0 || count <= 0) return 0;
  if (FSpilled) {
    // The disk handle stands wherever its last user left it, so the caller's own position is set
    // first.
    if (FDisk->Seek(FDiskHandle, kSeekStart, h->Position) != h->Position) return -1;
    const std::int64_t n = FDisk->Read(FDiskHandle, buffer, count);
    if (n > 0) h->Position += n;
    return n;
  }
  return ReadHeldBytes(handle, FBytes, buffer, count);
}

std::int64_t TSpillFile::Write(std::int32_t handle, const void* buffer, std::int64_t count) {
  TGuard guard(FileSection);
  THandleRecord* h = FindHandle(handle);
  // The last test keeps Position + count from overflowing in the sums below.
  if (h == nullptr || h->Position < 0 || count <= 0 || h->Position > INT64_MAX - count) return 0;
  // Overwriting inside the file does not grow it: with Size 100, 20 bytes at 40 ask for 100, while
  // 80 bytes there ask for 120. SpillAll spills this file too, entering FileSection again on the
  // same thread, so FSpilled must be tested afresh afterwards.
  if (!FSpilled && !FGroup->Fits(*this, std::max(Size, h->Position + count)) && !FGroup->SpillAll()) return -1;
  if (FSpilled) {
    if (FDisk->Seek(FDiskHandle, kSeekStart, h->Position) != h->Position) return -1;
    const std::int64_t n = FDisk->Write(FDiskHandle, buffer, count);
    if (n > 0) h->Position += n;
    return n;
  }
  if (!FBytes.Write(h->Position, buffer, count)) {
    Engine.SetPendingOSError();
    return -1;
  }
  return TBaseFile::Write(handle, buffer, count);
}

bool TSpillFile::Truncate(std::int32_t handle) {
  TGuard guard(FileSection);
  THandleRecord* h = FindHandle(handle);
  if (h == nullptr || h->Position < 0) return false;
  // The handle's position is the new length; beyond the present end it lengthens the file, which
  // is why the limit is checked here as well.
  const std::int64_t newSize = h->Position;
  if (!FSpilled && !FGroup->Fits(*this, newSize) && !FGroup->SpillAll()) return false;
  if (FSpilled) {
    // Cut back within the limit, the file comes back into memory.
    if (Temporary && !ReadOnly && FGroup->Fits(*this, newSize) && TakeIn(newSize)) return true;
    // Reached also when TakeIn fails, so the cut is then made on disk.
    return FDisk->Seek(FDiskHandle, kSeekStart, newSize) == newSize && FDisk->Truncate(FDiskHandle);
  }
  if (!ResizeHeldBytes(FBytes, newSize)) return false;
  return TBaseFile::Truncate(handle);
}

bool TSpillFile::Flush() {
  TGuard guard(FileSection);
  // Bytes held in memory have no disk to reach.
  return !FSpilled || FDisk->Flush();
}

// Locks go to the disk file even while the bytes are in memory, so moving the bytes does not
// change where they are held.
bool TSpillFile::LockRange(std::int64_t offset, std::int64_t length) {
  TGuard guard(FileSection);
  return FDisk->LockRange(offset, length);
}

bool TSpillFile::UnlockRange(std::int64_t offset, std::int64_t length) {
  TGuard guard(FileSection);
  return FDisk->UnlockRange(offset, length);
}

bool TSpillFile::UnlockRun(std::int64_t offset, std::int64_t length) {
  TGuard guard(FileSection);
  return FDisk->UnlockRun(offset, length);
}

}  // namespace tarn
