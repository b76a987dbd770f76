// A file system for tests that records what a workload does to the files
// under one folder, call by call with its bytes, and passes every call on
// to the real file system. Run the workload once under it; then TDiskAtCut
// (DiskAtCut.h) rebuilds, for any number of calls, the disk a kill or a
// power cut there would leave, without running the workload again.
//
// Logged, each as one call: a write, a truncate, a file sync, a create (or
// an existing file emptied by its create), a rename, a remove, a folder
// sync and a folder made. Reads, locks, opens and closes change nothing on
// disk and are not logged. The files under the folder when the log is made
// are the start, taken as synced. Calls on files outside the folder pass
// through unlogged.
//
// Syncs are not passed on to the disk by default (the log keeps what counts
// as synced, and the real fsync costs what long sweeps cannot afford).
//
// One thread at a time. Install it with TFileSystemGuard before the engine
// opens its files: a handle opened before is not known.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/base/FileSystem.h"
#include "support/ForwardingFileSystem.h"

namespace tarn::durability {

enum class TLoggedCall { Write, Truncate, Sync, Create, Rename, Remove, FolderSync, MakeFolder };

// One logged call. Paths are relative to the log's folder ("" for the
// folder itself); a file is named by its node, which stays the same file
// through renames.
struct TFileCall {
  TLoggedCall Kind = TLoggedCall::Write;
  std::int32_t Node = -1;   // the file written, truncated, synced, created (or emptied)
  // The name created, removed or renamed to, the folder synced or made, or
  // the name of the file written, truncated or synced.
  std::string Path;
  std::string From;         // a rename's old name
  std::int64_t Offset = 0;  // a write's offset, a truncate's new length
  std::string Bytes;        // a write's bytes
  bool Emptied = false;     // a create that emptied an existing file
};

// A file at the start: its name and bytes.
struct TStartFile {
  std::string Path;
  std::int32_t Node = -1;
  std::string Bytes;
};

class TFileCallLog : public belvane::testing::TForwardingFileSystem {
 public:
  // Logs the calls under folder (which must exist).
  explicit TFileCallLog(const std::string& folder);

  // The calls logged so far: a cut "after n calls" may take any n from 0
  // to Calls().
  std::int64_t Calls() const { return static_cast<std::int64_t>(FCalls.size()); }
  const TFileCall& Call(std::int64_t n) const { return FCalls[static_cast<std::size_t>(n - 1)]; }
  // Call n (1-based) in words, naming the file: "write shop.dat at 512, 64 bytes".
  std::string Describe(std::int64_t n) const;
  const std::vector<TStartFile>& Start() const { return FStart; }
  // The folders under the folder at the start, relative to it.
  const std::vector<std::string>& StartFolders() const { return FStartFolders; }
  std::int32_t Nodes() const { return FNodes; }
  const std::string& Folder() const { return FFolder; }
  // With true, syncs (of files and folders) reach the disk too.
  void SetRealSync(bool real) { FRealSync = real; }

  // ---- The file system --------------------------------------------------------
  TOSHandle Open(const std::string& path, bool readOnly, bool exclusive) override;
  TOSHandle Create(TOSHandle folder, const std::string& path, bool mustBeNew) override;
  TOSHandle OpenFolder(TOSHandle base, const std::string& path, bool create) override;
  bool Close(TOSHandle handle) override;
  bool Remove(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool SyncFolder(const std::string& folder) override;
  std::int64_t WriteAt(TOSHandle handle, std::int64_t offset, const void* buffer, std::int64_t count) override;
  bool TruncateAt(TOSHandle handle, std::int64_t size) override;
  bool Sync(TOSHandle handle) override;

 private:
  struct TFileKey {
    dev_t Device = 0;
    ino_t Inode = 0;
    auto operator<=>(const TFileKey&) const = default;
  };

  // The path relative to the folder, or false when it lies outside.
  bool Relative(const std::string& path, std::string& relative) const;
  // The node of the file a handle is open on (added to the handles known),
  // or -1 for one outside the folder or not a regular file.
  std::int32_t NodeOf(TOSHandle handle);
  std::int32_t NodeAt(TOSHandle handle, const std::string& relative);
  // The node of the file at relative, whose identity st gives; a file not
  // known yet starts as it stands.
  std::int32_t NodeNamed(const std::string& relative, const struct stat& st);
  void Log(TFileCall call) { FCalls.push_back(std::move(call)); }

  std::string FFolder;
  bool FRealSync = false;
  std::int32_t FNodes = 0;
  std::vector<TStartFile> FStart;
  std::vector<std::string> FStartFolders;
  std::vector<TFileCall> FCalls;
  // Files under the folder by their identity on disk; an identity a remove
  // freed may come back for another file.
  std::map<TFileKey, std::int32_t> FKnown;
  std::map<TOSHandle, std::int32_t> FHandles;
  // The name each node has now.
  std::map<std::int32_t, std::string> FNames;
};

}  // namespace tarn::durability
