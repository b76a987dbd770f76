/*
 * Passes file calls on to the wrapped file system and keeps enough of the last synced state beside
 * them to rebuild it on disk. Each call overridden here, apart from Open and Close, first asks
 * Fails, which counts it and may end the process. Writes, truncates and emptying creates then save
 * the synced bytes of the sectors they are about to change, and successful creates, renames and
 * removes join a list of folder changes; Sync and SyncFolder discard what they cover. A cut
 * restores file contents first, then takes back folder changes. Files are known by device and
 * inode, so tracking survives a rename.
 */
#include "support/FaultFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "support/DescriptorPaths.h"

namespace tarn::testing {

namespace {

// "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".", so the result can always be passed to
// stat.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Up to Count bytes at Offset; fewer at the end of the file.
std::string ReadRange(int descriptor, std::int64_t offset, std::int64_t count) {
  std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)), '\0');
  std::int64_t done = 0;
  while (done < count) {
    // pread may return less than asked, hence the loop. It takes its own offset, so reading
    // through one of the engine's handles leaves that handle's file position alone.
    const ssize_t n = ::pread(descriptor, bytes.data() + done, static_cast<std::size_t>(count - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  bytes.resize(static_cast<std::size_t>(done));
  return bytes;
}

void WriteRange(int descriptor, std::int64_t offset, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(descriptor, bytes.data() + done, bytes.size() - done, offset + static_cast<std::int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::int64_t SizeOf(int descriptor) {
  struct stat st {};
  return ::fstat(descriptor, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

}  // namespace

TFaultFileSystem::TFaultFileSystem(TFileSystem& inner) : TForwardingFileSystem(inner) {}

// ---- Failures ------------------------------------------------------------------

void TFaultFileSystem::Arm(const TFaultPlan& plan) {
  FPlan = plan;
  FArmed = true;
  // Nth counts from here, while the totals in FCalls run on across plans.
  FMatched = 0;
  FFailures = 0;
}

bool TFaultFileSystem::Fails(TFileCall call, const std::function<std::string()>& path) {
  ++FCalls[Index(call)];
  const bool changesDisk = call != TFileCall::Lock;
  // A call other than a lock is counted twice, under its own kind and under Any, whether or not a
  // plan is armed.
  if (changesDisk) ++FCalls[Index(TFileCall::Any)];
  if (!FArmed || (FPlan.Call != call && !(FPlan.Call == TFileCall::Any && changesDisk))) return false;
  // The filter comes before the count, so a call on another file does not use up one of the Nth.
  if (FPlan.Only && !FPlan.Only(path())) return false;
  const std::int64_t nth = ++FMatched;
  // With Nth 3, the first two matching calls pass and the third fails; the fourth passes again
  // unless the plan is sticky, in which case it and all later ones fail.
  if (nth != FPlan.Nth && !(FPlan.Sticky && nth > FPlan.Nth)) return false;
  if (FPlan.Exit) EndProcess();
  ++FFailures;
  return true;
}

// Leaves through _exit, so no exit handler runs and no stdio buffer is flushed after the cut has
// settled what is on disk.
void TFaultFileSystem::EndProcess() {
  switch (FPlan.Cut) {
    case TCutModel::Kill:
      break;
    case TCutModel::LoseUnsynced:
      DropUnsyncedWrites();
      break;
    case TCutModel::KeepSomeUnsynced:
      DropSomeUnsyncedWrites(FPlan.CutSeed);
      break;
  }
  ::_exit(kExitCode);
}

// ---- Tracking --------------------------------------------------------------------

TFaultFileSystem::TTrackedFile* TFaultFileSystem::FileAt(int descriptor, const std::string& path, TFileKey& key) {
  struct stat st {};
  if (::fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  key = {st.st_dev, st.st_ino};
  // try_emplace leaves an entry that is already there as it is, so opening a file a second time
  // does not lose its saved sectors.
  auto [it, added] = FFiles.try_emplace(key);
  TTrackedFile& file = it->second;
  file.Path = path;
  // A file unchanged since it was seen last is synced as it stands.
  if (added || !file.Changed) file.SyncedLength = static_cast<std::int64_t>(st.st_size);
  return &file;
}

TFaultFileSystem::TTrackedFile* TFaultFileSystem::Track(TOSHandle handle, const std::string& path) {
  TFileKey key;
  TTrackedFile* file = FileAt(handle, path, key);
  if (file != nullptr) FHandles[handle] = key;
  return file;
}

TFaultFileSystem::TTrackedFile* TFaultFileSystem::TrackedOf(TOSHandle handle) {
  const auto known = FHandles.find(handle);
  // A handle not seen before, such as one opened before the wrapper was installed, gets its path
  // from the kernel.
  if (known == FHandles.end()) return Track(handle, DescriptorPath(handle));
  // A removed file's writes are lost with it anyway.
  const auto file = FFiles.find(known->second);
  return file == FFiles.end() ? nullptr : &file->second;
}

TOSHandle TFaultFileSystem::HandleOf(const TFileKey& key) const {
  for (const auto& [handle, fileKey] : FHandles) {
    if (fileKey == key) return handle;
  }
  return -1;
}

// On false the callers record no folder change, because SyncFolder could never match one without
// its folder's key.
bool TFaultFileSystem::FolderKey(const std::string& path, TFileKey& key) {
  struct stat st {};
  if (::stat(FolderOf(path).c_str(), &st) != 0) return false;
  key = {st.st_dev, st.st_ino};
  return true;
}

void TFaultFileSystem::KeepSyncedBytes(TTrackedFile& file, int descriptor, std::int64_t offset, std::int64_t count) {
  if (offset < 0 || count <= 0 || offset >= file.SyncedLength) return;
  // Compares by subtraction so that offset + count cannot overflow. With SyncedLength 1300, offset
  // 600 and count 1000, only 700 bytes remain, so end is 1300 and sectors 1 and 2 are kept, the
  // latter with 276 bytes.
  const std::int64_t end = count > file.SyncedLength - offset ? file.SyncedLength : offset + count;
  for (std::int64_t sector = offset / kSectorSize; sector * kSectorSize < end; ++sector) {
    // Only the first change since a sync still finds the synced bytes on disk; saving again would
    // replace them with unsynced ones.
    if (file.SyncedSectors.count(sector) != 0) continue;
    const std::int64_t start = sector * kSectorSize;
    const std::int64_t length = std::min(kSectorSize, file.SyncedLength - start);
    std::string bytes = ReadRange(descriptor, start, length);
    bytes.resize(static_cast<std::size_t>(length), '\0');
    file.SyncedSectors.emplace(sector, std::move(bytes));
  }
}

void TFaultFileSystem::MarkSynced(TTrackedFile& file, TOSHandle handle) {
  file.SyncedLength = SizeOf(handle);
  file.SyncedSectors.clear();
  file.Changed = false;
}

std::string TFaultFileSystem::SyncedBytes(const TTrackedFile& file, int descriptor) {
  // The file may have been cut short since its sync. The padding restores the length, and the
  // saved sectors, which include those TruncateAt was about to drop, are then laid over it.
  std::string bytes = ReadRange(descriptor, 0, file.SyncedLength);
  bytes.resize(static_cast<std::size_t>(file.SyncedLength), '\0');
  for (const auto& [sector, synced] : file.SyncedSectors) {
    bytes.replace(static_cast<std::size_t>(sector * kSectorSize), synced.size(), synced);
  }
  return bytes;
}

// ---- Power cuts ----------------------------------------------------------------------

void TFaultFileSystem::CutFile(const TFileKey& key, TTrackedFile& file, TCut& cut) {
  if (!file.Changed) return;
  // Through the open handle's file where there is one: its name may be gone.
  const TOSHandle handle = HandleOf(key);
  const std::string path = handle >= 0 ? "/proc/self/fd/" + std::to_string(handle) : file.Path;
  // Opening the /proc link gives a separate read-write descriptor, so the restore does not depend
  // on the mode the engine's handle was opened with.
  const int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (descriptor < 0) return;
  const std::int64_t present = SizeOf(descriptor);
  // The length is drawn apart from the sectors, so a file may keep its new length while its new
  // bytes are lost, or the reverse.
  const std::int64_t length = present != file.SyncedLength && cut.Keep() ? present : file.SyncedLength;
  // The sectors that may differ from the synced file: those whose synced
  // bytes were kept, and those past the synced length.
  std::set<std::int64_t> sectors;
  for (const auto& entry : file.SyncedSectors) sectors.insert(entry.first);
  // Starts at the sector that holds SyncedLength, whose tail may be new. With SyncedLength 1300
  // and a present size of 2100, that adds sectors 2, 3 and 4.
  for (std::int64_t sector = file.SyncedLength / kSectorSize; sector * kSectorSize < std::max(present, length); ++sector)
    sectors.insert(sector);
  for (std::int64_t sector : sectors) {
    const std::int64_t start = sector * kSectorSize;
    // The set is in ascending order, so the sectors from here on all lie past the new end, where
    // ftruncate removes them.
    if (start >= length) break;
    const std::int64_t end = std::min(start + kSectorSize, length);
    std::string bytes;
    if (cut.Keep()) {
      bytes = ReadRange(descriptor, start, std::min(end, present) - start);
    } else if (const auto synced = file.SyncedSectors.find(sector); synced != file.SyncedSectors.end()) {
      bytes = synced->second;
    } else if (start < file.SyncedLength) {
      // An append at or past SyncedLength saves no sector, so the part of this sector below
      // SyncedLength is still the synced one on disk.
      bytes = ReadRange(descriptor, start, std::min(end, file.SyncedLength) - start);
    }
    // Fills with zeros whatever the chosen source does not cover, and trims a saved sector that
    // runs past the chosen length.
    bytes.resize(static_cast<std::size_t>(end - start), '\0');
    WriteRange(descriptor, start, bytes);
  }
  while (::ftruncate(descriptor, length) != 0 && errno == EINTR) {
  }
  ::close(descriptor);
  file.SyncedLength = length;
  file.SyncedSectors.clear();
  file.Changed = false;
}

void TFaultFileSystem::UndoRename(const TFolderChange& change) {
  struct stat st {};
  if (::lstat(change.Path.c_str(), &st) != 0) return;
  const TFileKey key{st.st_dev, st.st_ino};
  const auto file = FFiles.find(key);
  // SyncFolder discards a rename once both halves are durable, so at least one flag is false here.
  // Within one folder a sync sets both together, which leaves the two later branches to renames
  // between folders.
  if (!change.NameDurable && !change.RemovalDurable) {
    if (::rename(change.Path.c_str(), change.From.c_str()) == 0 && file != FFiles.end()) file->second.Path = change.From;
  } else if (!change.RemovalDurable) {
    // The new name stays, and so does the old one: two names of one file.
    ::link(change.Path.c_str(), change.From.c_str());
  } else if (::unlink(change.Path.c_str()) == 0 && file != FFiles.end() && HandleOf(key) < 0) {
    // The old name is gone for good and the new one never came: nothing
    // names the file any more.
    FFiles.erase(file);
  }
}

void TFaultFileSystem::UndoFolderChanges(std::size_t count) {
  // Newest first matters when changes build on each other: after creating "tmp" and renaming it to
  // "db", the rename has to be undone before the create's entry can find "tmp" to unlink.
  for (; count > 0 && !FFolderChanges.empty(); --count) {
    const TFolderChange change = std::move(FFolderChanges.back());
    FFolderChanges.pop_back();
    struct stat st {};
    const bool present = ::lstat(change.Path.c_str(), &st) == 0;
    const TFileKey key{st.st_dev, st.st_ino};
    switch (change.Kind) {
      case TFolderChangeKind::Created:
        if (present && ::unlink(change.Path.c_str()) == 0) FFiles.erase(key);
        break;
      case TFolderChangeKind::Renamed:
        UndoRename(change);
        break;
      case TFolderChangeKind::Removed: {
        // O_EXCL leaves a name alone that is in use again. The file made here has an inode of its
        // own, so FileAt below gives it a new entry with the restored size as its synced length.
        const int descriptor = ::open(change.Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0) break;
        WriteRange(descriptor, 0, change.Bytes);
        TFileKey restored;
        FileAt(descriptor, change.Path, restored);
        ::close(descriptor);
        break;
      }
    }
  }
}

void TFaultFileSystem::Cut(TCut& cut, std::size_t folderChangesToUndo) {
  // Contents come first, while the tracked paths still match the names on disk. CutFile neither
  // adds nor erases entries of FFiles, which this loop relies on; undoing folder changes does
  // both.
  for (auto& [key, file] : FFiles) CutFile(key, file, cut);
  UndoFolderChanges(folderChangesToUndo);
  // What the cut left is what the disk holds for good.
  FFolderChanges.clear();
}

void TFaultFileSystem::DropUnsyncedWrites() {
  TCut nothingKept;
  Cut(nothingKept, FFolderChanges.size());
}

void TFaultFileSystem::DropSomeUnsyncedWrites(std::uint32_t seed) {
  std::mt19937 random(seed);
  TCut someKept{&random};
  // Both bounds are included: with three changes, a draw of 2 undoes the newest two and keeps the
  // oldest. The draw precedes those for the files, so moving it would change what a given seed
  // leaves.
  const std::size_t undo = std::uniform_int_distribution<std::size_t>(0, FFolderChanges.size())(random);
  Cut(someKept, undo);
}

bool TFaultFileSystem::HasUnsyncedChanges() const {
  if (!FFolderChanges.empty()) return true;
  return std::any_of(FFiles.begin(), FFiles.end(), [](const auto& entry) { return entry.second.Changed; });
}

// ---- The file system --------------------------------------------------------------------

TOSHandle TFaultFileSystem::Open(const std::string& path, bool readOnly, bool exclusive) {
  const TOSHandle handle = Real.Open(path, readOnly, exclusive);
  if (handle >= 0) Track(handle, NormalizePath(path));
  return handle;
}

TOSHandle TFaultFileSystem::Create(TOSHandle folder, const std::string& path, bool mustBeNew) {
  const std::string fullPath = PathIn(folder, NormalizePath(path));
  if (Fails(TFileCall::Create, [&fullPath] { return fullPath; })) {
    errno = FPlan.Error;
    return -1;
  }
  struct stat st {};
  const bool existed = ::lstat(fullPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (existed && !mustBeNew) {
    // Emptying a file is a change like any other: until a sync its old
    // bytes are what the disk holds.
    const int reader = ::open(fullPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    TFileKey key;
    if (reader >= 0) {
      if (TTrackedFile* file = FileAt(reader, fullPath, key)) {
        // Has to happen before Real.Create empties the file, as the old bytes can be read only
        // until then.
        KeepSyncedBytes(*file, reader, 0, file->SyncedLength);
        file->Changed = true;
      }
      ::close(reader);
    }
  }
  const TOSHandle handle = Real.Create(folder, path, mustBeNew);
  // A file that was already there gains no folder entry, so only its handle needs tracking.
  if (handle < 0 || (existed && !mustBeNew)) {
    if (handle >= 0) Track(handle, fullPath);
    return handle;
  }
  struct stat created {};
  if (::fstat(handle, &created) != 0) return handle;
  const TFileKey key{created.st_dev, created.st_ino};
  // Assigns over any entry present, since an inode number can be reused after a file is deleted.
  // SyncedLength starts at 0, so a cut that keeps the name but none of the data leaves an empty
  // file.
  FFiles[key] = TTrackedFile{.Path = fullPath};
  FHandles[handle] = key;
  TFolderChange change{.Kind = TFolderChangeKind::Created, .Path = fullPath};
  if (FolderKey(fullPath, change.Folder)) FFolderChanges.push_back(std::move(change));
  return handle;
}

bool TFaultFileSystem::Close(TOSHandle handle) {
  if (const auto known = FHandles.find(handle); known != FHandles.end()) {
    const TFileKey key = known->second;
    FHandles.erase(known);
    // Nothing to remember of an unchanged file nobody holds.
    const auto file = FFiles.find(key);
    // A changed file stays tracked after its last handle closes, because closing is no sync and a
    // later cut must still restore it.
    if (file != FFiles.end() && !file->second.Changed && HandleOf(key) < 0) FFiles.erase(file);
  }
  return Real.Close(handle);
}

bool TFaultFileSystem::Remove(const std::string& path) {
  const std::string fullPath = NormalizePath(path);
  if (Fails(TFileCall::Remove, [&fullPath] { return fullPath; })) {
    errno = FPlan.Error;
    return false;
  }
  struct stat st {};
  const bool regular = ::stat(fullPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  const TFileKey key{st.st_dev, st.st_ino};
  // What a power cut before the next folder sync brings back.
  std::string synced;
  if (regular) {
    const int reader = ::open(fullPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (reader >= 0) {
      const auto file = FFiles.find(key);
      // Read before the removal, while the name still opens. A file without an entry has no known
      // unsynced writes, so its present bytes count as synced.
      synced = file != FFiles.end() ? SyncedBytes(file->second, reader) : ReadRange(reader, 0, SizeOf(reader));
      ::close(reader);
    }
  }
  if (!Real.Remove(path)) return false;
  if (regular) {
    // A handle still open on the file stays in FHandles, but TrackedOf now gives null for it, so
    // later writes through it are passed on untracked.
    FFiles.erase(key);
    TFolderChange change{.Kind = TFolderChangeKind::Removed, .Path = fullPath, .Bytes = std::move(synced)};
    if (FolderKey(fullPath, change.Folder)) FFolderChanges.push_back(std::move(change));
  }
  return true;
}

bool TFaultFileSystem::Rename(const std::string& from, const std::string& to) {
  if (Fails(TFileCall::Rename, [&from] { return NormalizePath(from); })) {
    errno = FPlan.Error;
    return false;
  }
  if (!Real.Rename(from, to)) return false;
  const std::string target = NormalizePath(to);
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) {
    // A rename keeps the inode, so the entry is found under its key and only its path needs to
    // change.
    if (auto file = FFiles.find(TFileKey{st.st_dev, st.st_ino}); file != FFiles.end()) file->second.Path = target;
  }
  // The new name is durable with a sync of its folder, the old name's
  // removal with a sync of the old folder: one sync when they are one.
  TFolderChange change{.Kind = TFolderChangeKind::Renamed, .Path = target, .From = NormalizePath(from)};
  if (FolderKey(target, change.Folder)) {
    // If the old folder cannot be looked up, the rename counts as one inside the new folder, and a
    // single sync settles both halves.
    if (!FolderKey(change.From, change.FromFolder)) change.FromFolder = change.Folder;
    FFolderChanges.push_back(std::move(change));
  }
  return true;
}

bool TFaultFileSystem::SyncFolder(const std::string& folder) {
  if (Fails(TFileCall::FolderSync, [&folder] { return NormalizePath(folder); })) {
    errno = FPlan.Error;
    return false;
  }
  if (FRealSync && !Real.SyncFolder(folder)) return false;
  const std::string path = NormalizePath(folder).empty() ? std::string(".") : NormalizePath(folder);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;
  const TFileKey key{st.st_dev, st.st_ino};
  for (TFolderChange& change : FFolderChanges) {
    if (change.Kind != TFolderChangeKind::Renamed) continue;
    // When both folders are the same, one pass sets both flags and the entry goes below; otherwise
    // it waits for the other folder's sync.
    if (change.Folder == key) change.NameDurable = true;
    if (change.FromFolder == key) change.RemovalDurable = true;
  }
  std::erase_if(FFolderChanges, [&key](const TFolderChange& change) {
    return change.Kind == TFolderChangeKind::Renamed ? change.NameDurable && change.RemovalDurable
                                                      : change.Folder == key;
  });
  return true;
}

bool TFaultFileSystem::Lock(TOSHandle handle, std::int64_t offset, std::int64_t length) {
  if (Fails(TFileCall::Lock, [handle] { return DescriptorPath(handle); })) {
    errno = FPlan.Error;
    return false;
  }
  return Real.Lock(handle, offset, length);
}

std::int64_t TFaultFileSystem::WriteAt(TOSHandle handle, std::int64_t offset, const void* buffer, std::int64_t count) {
  const bool fail = Fails(TFileCall::Write, [handle] { return DescriptorPath(handle); });
  // A short write of 1001 bytes puts 500 down. Without ShortWrite a failing call writes nothing
  // and leaves the file's tracking unchanged.
  const std::int64_t written = fail ? (FPlan.ShortWrite ? count / 2 : 0) : count;
  if (TTrackedFile* file = TrackedOf(handle); file != nullptr && written > 0) {
    // Comes before the real write, because the synced bytes are read back from the disk.
    KeepSyncedBytes(*file, handle, offset, written);
    file->Changed = true;
  }
  if (!fail) return Real.WriteAt(handle, offset, buffer, count);
  if (written > 0) Real.WriteAt(handle, offset, buffer, written);
  // Set last, since the partial write and the tracking calls may change errno themselves.
  errno = FPlan.Error;
  return -1;
}

bool TFaultFileSystem::TruncateAt(TOSHandle handle, std::int64_t size) {
  if (Fails(TFileCall::Truncate, [handle] { return DescriptorPath(handle); })) {
    errno = FPlan.Error;
    return false;
  }
  if (TTrackedFile* file = TrackedOf(handle); file != nullptr && size >= 0) {
    // Shrinking from a synced 1300 to 600 saves sectors 1 and 2 before their bytes go. Growing
    // loses no synced bytes but still marks the file changed, because its length differs.
    if (size < file->SyncedLength) KeepSyncedBytes(*file, handle, size, file->SyncedLength - size);
    file->Changed = true;
  }
  return Real.TruncateAt(handle, size);
}

bool TFaultFileSystem::Sync(TOSHandle handle) {
  const bool fail = Fails(TFileCall::Sync, [handle] { return DescriptorPath(handle); });
  TTrackedFile* file = TrackedOf(handle);
  // A planned failure is tested first, so the real sync does not run and cannot make durable what
  // the cut below is to drop.
  if (!fail && (!FRealSync || Real.Sync(handle))) {
    if (file != nullptr) MarkSynced(*file, handle);
    return true;
  }
  // Saved now because the system calls in CutFile can overwrite errno before it is handed to the
  // caller.
  const int error = fail ? FPlan.Error : errno;
  // The pages the sync could not write are dropped: the file is back to
  // what the last successful sync left.
  if (file != nullptr) {
    TCut nothingKept;
    // The lookup cannot miss: TrackedOf returns a file only for a handle that is in FHandles.
    CutFile(FHandles.at(handle), *file, nothingKept);
  }
  errno = error;
  return false;
}

}  // namespace tarn::testing
