// A file system for tests that stands in front of the real one (or any
// other) and misbehaves on request, the way disks and kernels do:
//
// - It fails the Nth write, sync, truncate, lock, folder sync, create,
//   rename or remove with the error asked for; a short write puts the first
//   half of its bytes on disk before it fails. Or it ends the process at
//   that call, before the call reaches the disk, as a kill would.
// - It remembers, per file, what was written since the file's last
//   successful sync, and on a power cut throws all of it away, or a random
//   subset cut at 512-byte sectors, putting back the synced bytes and
//   length. Creates, renames and removes are durable only after a sync of
//   their folder; a power cut undoes the others. A rename from one folder
//   to another is two changes, each durable with a sync of its own folder
//   (as on a file system that keeps each folder's entries apart): the name
//   it took without the one it left gives the file two names, the name it
//   left without the one it took gives it none.
// - The call that ends the process may also be a power cut, in either of
//   the two ways above; and the Nth call may be counted over every kind
//   that changes the disk (Any).
// - A failed sync throws away that file's unsynced writes at once, as Linux
//   may drop the dirty pages it could not write: a later sync succeeds with
//   the data gone.
//
// Invariant: for every tracked file, the bytes it held at its last
// successful sync are its bytes on disk now, except in the sectors kept in
// its synced-sector list, which hold them instead, and past SyncedLength.
//
// One thread at a time. Install it with TFileSystemGuard before the engine
// opens its files; a file opened before is tracked from its first call,
// taken as synced then. Folders made by OpenFolder stay after a power cut.
#pragma once

#include <sys/types.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/base/FileSystem.h"
#include "support/ForwardingFileSystem.h"

namespace tarn::testing {

enum class TFileCall { Write, Sync, Truncate, Lock, FolderSync, Create, Rename, Remove, Any };

// What a plan with Exit leaves of the disk as the process ends.
enum class TCutModel {
  // A kill: everything written so far stays (the page cache survives).
  Kill,
  // A power cut losing every write and folder change no sync covered.
  LoseUnsynced,
  // A power cut keeping a random subset of the unsynced sectors and a
  // prefix of the unsynced folder changes (CutSeed seeds it).
  KeepSomeUnsynced,
};

struct TFaultPlan {
  // Any counts every call that changes the disk: writes, syncs, truncates,
  // folder syncs, creates, renames and removes (not locks).
  TFileCall Call = TFileCall::Write;
  // The call of that kind to fail, counted from 1 when the plan is armed.
  std::int64_t Nth = 1;
  // When set, only calls on the files (or folders) whose path it accepts
  // are counted and failed.
  std::function<bool(const std::string& path)> Only;
  // EIO or ENOSPC for writes, syncs and truncates; EAGAIN or ENOLCK for locks;
  // EACCES, EIO or ENOSPC for creates, renames and removes.
  int Error = EIO;
  // A failing write puts the first half of its bytes down first.
  bool ShortWrite = false;
  // Every later call of the kind fails too, as a full disk stays full.
  bool Sticky = false;
  // The call ends the process (_exit with TFaultFileSystem::kExitCode)
  // instead of failing, before it reaches the disk, leaving the disk as
  // Cut says.
  bool Exit = false;
  TCutModel Cut = TCutModel::Kill;
  std::uint32_t CutSeed = 1;
};

class TFaultFileSystem : public belvane::testing::TForwardingFileSystem {
 public:
  static constexpr std::int64_t kSectorSize = 512;
  // The exit status of a process a plan with Exit ended.
  static constexpr int kExitCode = 86;

  // Wraps Inner, by default the file system in front now.
  explicit TFaultFileSystem(TFileSystem& inner = CurrentFileSystem());

  // ---- Failures -------------------------------------------------------------
  // One plan at a time; arming another replaces it.
  void Arm(const TFaultPlan& plan);
  void Disarm() { FArmed = false; }
  // Calls of a kind seen since construction, failed ones included.
  std::int64_t Calls(TFileCall call) const { return FCalls[Index(call)]; }
  // Calls the armed plan counted (of its kind and files) and failed so far.
  std::int64_t Matched() const { return FMatched; }
  std::int64_t Failures() const { return FFailures; }

  // ---- Lost writes ----------------------------------------------------------
  // A power cut: every file goes back to its bytes and length at its last
  // successful sync, and the folder changes no folder sync covered are
  // undone, newest first. Afterwards everything on disk counts as synced.
  void DropUnsyncedWrites();
  // A power cut that kept some of it: per file, each unsynced sector keeps
  // its new bytes or its synced ones (zeros past the synced length) at
  // random, and the length is the synced one or the present one; the
  // newest folder changes are undone, a random number of them.
  void DropSomeUnsyncedWrites(std::uint32_t seed);
  // Whether any file or folder holds a change that no sync covered.
  bool HasUnsyncedChanges() const;
  // With false, syncs reach the wrapper only: they count as successful
  // without the real fsync, which long loops cannot afford.
  void SetRealSync(bool real) { FRealSync = real; }

  // ---- The file system --------------------------------------------------------
  TOSHandle Open(const std::string& path, bool readOnly, bool exclusive) override;
  TOSHandle Create(TOSHandle folder, const std::string& path, bool mustBeNew) override;
  bool Close(TOSHandle handle) override;
  bool Remove(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool SyncFolder(const std::string& folder) override;
  bool Lock(TOSHandle handle, std::int64_t offset, std::int64_t length) override;
  std::int64_t WriteAt(TOSHandle handle, std::int64_t offset, const void* buffer, std::int64_t count) override;
  bool TruncateAt(TOSHandle handle, std::int64_t size) override;
  bool Sync(TOSHandle handle) override;

 private:
  struct TFileKey {
    dev_t Device = 0;
    ino_t Inode = 0;
    auto operator<=>(const TFileKey&) const = default;
  };

  // What a file held at its last successful sync, as far as it differs
  // from the disk now.
  struct TTrackedFile {
    std::string Path;
    std::int64_t SyncedLength = 0;
    // Sector number -> its synced bytes (shorter for the sector holding
    // SyncedLength), kept for sectors below SyncedLength changed since.
    std::map<std::int64_t, std::string> SyncedSectors;
    bool Changed = false;
  };

  enum class TFolderChangeKind { Created, Renamed, Removed };
  struct TFolderChange {
    TFolderChangeKind Kind = TFolderChangeKind::Created;
    TFileKey Folder;
    std::string Path;   // the name created, removed, or renamed to
    std::string From;   // a rename's old name
    std::string Bytes;  // a removed file's synced bytes
    // A rename's old folder, and which of its two halves a folder sync
    // made durable: the new name (in Folder) and the old one's removal
    // (in FromFolder). A rename inside one folder is one change.
    TFileKey FromFolder;
    bool NameDurable = false;
    bool RemovalDurable = false;
  };

  // Decides, sector by sector, what a power cut keeps.
  struct TCut {
    std::mt19937* Random = nullptr;  // null: nothing unsynced is kept
    bool Keep() { return Random != nullptr && ((*Random)() & 1) != 0; }
  };

  static std::size_t Index(TFileCall call) { return static_cast<std::size_t>(call); }
  // Counts the call and says whether the armed plan fails it; Path names
  // the file, asked for only when the plan filters by path.
  bool Fails(TFileCall call, const std::function<std::string()>& path);

  // The tracked file Descriptor is open on, added when new; null for
  // anything but a regular file.
  TTrackedFile* FileAt(int descriptor, const std::string& path, TFileKey& key);
  // FileAt for a handle of the engine, remembered until it closes.
  TTrackedFile* Track(TOSHandle handle, const std::string& path);
  TTrackedFile* TrackedOf(TOSHandle handle);
  // An open handle of the file, or -1.
  TOSHandle HandleOf(const TFileKey& key) const;
  static bool FolderKey(const std::string& path, TFileKey& key);
  // Keeps the synced bytes of the sectors of [Offset, Offset + Count) that
  // lie below the synced length and are not kept yet, before they change.
  static void KeepSyncedBytes(TTrackedFile& file, int descriptor, std::int64_t offset, std::int64_t count);
  static void MarkSynced(TTrackedFile& file, TOSHandle handle);
  // The whole file as its last successful sync left it.
  static std::string SyncedBytes(const TTrackedFile& file, int descriptor);
  // Puts the file on disk to what the power cut leaves of it; that is then
  // its synced state.
  void CutFile(const TFileKey& key, TTrackedFile& file, TCut& cut);
  void UndoFolderChanges(std::size_t count);
  void UndoRename(const TFolderChange& change);
  // The power going at an armed plan's call, as its Cut says.
  [[noreturn]] void EndProcess();
  void Cut(TCut& cut, std::size_t folderChangesToUndo);

  std::array<std::int64_t, 9> FCalls{};
  TFaultPlan FPlan;
  bool FArmed = false;
  std::int64_t FMatched = 0;
  std::int64_t FFailures = 0;
  bool FRealSync = true;
  std::map<TFileKey, TTrackedFile> FFiles;
  std::map<TOSHandle, TFileKey> FHandles;
  std::vector<TFolderChange> FFolderChanges;
};

}  // namespace tarn::testing
