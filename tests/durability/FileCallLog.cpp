/*
 * Keeps an ordered list of the changes made to files under one folder, tying each file to a node
 * number by its device and inode rather than by its name. The constructor numbers the files
 * already there and stores their bytes. After that a changing call finds its node first, runs on
 * the real file system, and is added to the list only if that succeeded; syncs may skip the real
 * step. Lookups go from handle to node, then from descriptor path to identity, and a file met for
 * the first time has its bytes read into the start state.
 */
#include "tests/durability/FileCallLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/DescriptorPaths.h"

namespace tarn::durability {

namespace fs = std::filesystem;

namespace {

using testing::DescriptorPath;
using testing::PathIn;

// A file that cannot be opened reads as an empty string, with no error raised.
std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TFileCallLog::TFileCallLog(const std::string& folder) : TForwardingFileSystem(CurrentFileSystem()) {
  std::error_code error;
  // The root is resolved the same way Relative resolves its paths, so that links or dots in either
  // spelling do not make an inside path look outside.
  const fs::path root = fs::weakly_canonical(fs::absolute(folder), error);
  if (error || !fs::is_directory(root)) throw std::runtime_error("no folder " + folder);
  FFolder = root.string();
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_directory()) FStartFolders.push_back(entry.path().lexically_relative(root).generic_string());
    if (!entry.is_regular_file()) continue;
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) != 0) continue;
    // Nodes count up from 0, so FNodes is both the next free number and the count given out.
    const std::int32_t node = FNodes++;
    const std::string relative = entry.path().lexically_relative(root).generic_string();
    FKnown[{st.st_dev, st.st_ino}] = node;
    FNames[node] = relative;
    FStart.push_back({relative, node, ReadWhole(entry.path())});
  }
}

std::string TFileCallLog::Describe(std::int64_t n) const {
  // Call() indexes n - 1 without a check, so the range has to be tested before it is used.
  if (n < 1 || n > Calls()) return "no call";
  const TFileCall& call = Call(n);
  switch (call.Kind) {
    case TLoggedCall::Write:
      return "write " + call.Path + " at " + std::to_string(call.Offset) + ", " + std::to_string(call.Bytes.size()) +
             " bytes";
    case TLoggedCall::Truncate: return "truncate " + call.Path + " at " + std::to_string(call.Offset);
    case TLoggedCall::Sync: return "sync " + call.Path;
    case TLoggedCall::Create: return (call.Emptied ? "create (emptying) " : "create ") + call.Path;
    case TLoggedCall::Rename: return "rename " + call.From + " to " + call.Path;
    case TLoggedCall::Remove: return "remove " + call.Path;
    case TLoggedCall::FolderSync: return "sync folder '" + call.Path + "'";
    case TLoggedCall::MakeFolder: return "make folder " + call.Path;
  }
  return "?";
}

// With the folder /t/db, "/t/db/a/b" gives "a/b", "/t/db" gives the empty string, and "/t/x"
// becomes "../x" and is refused.
bool TFileCallLog::Relative(const std::string& path, std::string& relative) const {
  fs::path full = NormalizePath(path);
  std::error_code error;
  full = fs::weakly_canonical(fs::absolute(full), error);
  if (error) return false;
  const fs::path inside = full.lexically_relative(FFolder);
  if (inside.empty()) return false;
  const std::string text = inside.generic_string();
  if (text == "..") return false;
  // The slash is part of the test because a name such as "..x" lies inside the folder.
  if (text.rfind("../", 0) == 0) return false;
  relative = text == "." ? std::string() : text;
  return true;
}

std::int32_t TFileCallLog::NodeAt(TOSHandle handle, const std::string& relative) {
  struct stat st {};
  if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const TFileKey key{st.st_dev, st.st_ino};
  auto known = FKnown.find(key);
  if (known == FKnown.end()) {
    // A file that came under the folder from outside the log: it starts as
    // it stands.
    const std::int32_t node = FNodes++;
    known = FKnown.emplace(key, node).first;
    FStart.push_back({relative, node, ReadWhole(DescriptorPath(handle))});
    FNames[node] = relative;
  }
  // Remembering the node per handle lets later writes find it without resolving a path, and keeps
  // it right after the file is renamed or removed.
  FHandles[handle] = known->second;
  return known->second;
}

std::int32_t TFileCallLog::NodeOf(TOSHandle handle) {
  const auto known = FHandles.find(handle);
  if (known != FHandles.end()) return known->second;
  std::string relative;
  if (!Relative(DescriptorPath(handle), relative)) return -1;
  return NodeAt(handle, relative);
}

TOSHandle TFileCallLog::Open(const std::string& path, bool readOnly, bool exclusive) {
  const TOSHandle handle = Real.Open(path, readOnly, exclusive);
  std::string relative;
  if (handle >= 0 && Relative(path, relative)) NodeAt(handle, relative);
  return handle;
}

TOSHandle TFileCallLog::Create(TOSHandle folder, const std::string& path, bool mustBeNew) {
  const std::string full = PathIn(folder, NormalizePath(path));
  std::string relative;
  const bool logged = Relative(full, relative);
  struct stat before {};
  // This has to be looked up before the real create, since afterwards an old file and a new one
  // look alike.
  const bool existed = ::lstat(full.c_str(), &before) == 0 && S_ISREG(before.st_mode);
  const TOSHandle handle = Real.Create(folder, path, mustBeNew);
  if (handle < 0 || !logged) return handle;
  struct stat st {};
  if (::fstat(handle, &st) != 0) return handle;
  const TFileKey key{st.st_dev, st.st_ino};
  // Emptying a known file keeps its node. Otherwise the file takes a fresh node, which also
  // replaces any older entry under an inode number the system has reused.
  const bool emptied = existed && !mustBeNew && FKnown.count(key) != 0;
  if (!emptied) FKnown[key] = FNodes++;
  const std::int32_t node = FKnown[key];
  FHandles[handle] = node;
  FNames[node] = relative;
  Log({.Kind = TLoggedCall::Create, .Node = node, .Path = relative, .Emptied = emptied});
  return handle;
}

TOSHandle TFileCallLog::OpenFolder(TOSHandle base, const std::string& path, bool create) {
  const std::string full = PathIn(base, NormalizePath(path));
  std::string relative;
  const bool logged = create && Relative(full, relative);
  // Checked before the real call, so that opening a folder that was already there logs nothing.
  const bool existed = logged && fs::is_directory(full);
  const TOSHandle handle = Real.OpenFolder(base, path, create);
  if (handle >= 0 && logged && !existed) Log({.Kind = TLoggedCall::MakeFolder, .Path = relative});
  return handle;
}

bool TFileCallLog::Close(TOSHandle handle) {
  // The system reuses handle numbers; an entry left here could credit a later file's writes to
  // this node.
  FHandles.erase(handle);
  return Real.Close(handle);
}

// Reads an unknown file by its name, so it must run before the remove or rename that takes the
// name away.
std::int32_t TFileCallLog::NodeNamed(const std::string& relative, const struct stat& st) {
  const TFileKey key{st.st_dev, st.st_ino};
  const auto known = FKnown.find(key);
  if (known != FKnown.end()) return known->second;
  // A file made under the folder past the log: it starts as it stands.
  const std::int32_t node = FNodes++;
  FKnown.emplace(key, node);
  FStart.push_back({relative, node, ReadWhole(fs::path(FFolder) / relative)});
  FNames[node] = relative;
  return node;
}

bool TFileCallLog::Remove(const std::string& path) {
  std::string relative;
  const bool logged = Relative(path, relative);
  struct stat st {};
  const bool regular = ::lstat(NormalizePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  const std::int32_t node = logged && regular ? NodeNamed(relative, st) : -1;
  if (!Real.Remove(path)) return false;
  if (node < 0) return true;
  Log({.Kind = TLoggedCall::Remove, .Node = node, .Path = relative});
  // The inode number may now go to another file, which must not inherit this node. Handles still
  // open keep theirs through FHandles.
  FKnown.erase({st.st_dev, st.st_ino});
  return true;
}

bool TFileCallLog::Rename(const std::string& from, const std::string& to) {
  std::string oldName;
  std::string newName;
  const bool logged = Relative(from, oldName) && Relative(to, newName);
  struct stat moved {};
  struct stat displaced {};
  const bool source = ::lstat(NormalizePath(from).c_str(), &moved) == 0 && S_ISREG(moved.st_mode);
  const bool target = ::lstat(NormalizePath(to).c_str(), &displaced) == 0 && S_ISREG(displaced.st_mode);
  const std::int32_t node = logged && source ? NodeNamed(oldName, moved) : -1;
  // Called for its side effect: an unknown target gets its bytes into the start state before the
  // rename replaces it.
  if (target && logged) NodeNamed(newName, displaced);
  if (!Real.Rename(from, to)) return false;
  if (node < 0) return true;
  // Two names can be hard links to one file; its identity then stays known, as the file still
  // exists.
  if (target && (displaced.st_dev != moved.st_dev || displaced.st_ino != moved.st_ino)) {
    FKnown.erase({displaced.st_dev, displaced.st_ino});
  }
  FNames[node] = newName;
  Log({.Kind = TLoggedCall::Rename, .Node = node, .Path = newName, .From = oldName});
  return true;
}

bool TFileCallLog::SyncFolder(const std::string& folder) {
  // With FRealSync off the real sync is skipped and the call counts as successful.
  if (FRealSync && !Real.SyncFolder(folder)) return false;
  std::string relative;
  if (Relative(folder.empty() ? std::string(".") : folder, relative)) {
    Log({.Kind = TLoggedCall::FolderSync, .Path = relative});
  }
  return true;
}

std::int64_t TFileCallLog::WriteAt(TOSHandle handle, std::int64_t offset, const void* buffer, std::int64_t count) {
  // The node is found before writing, because a first lookup reads the file's bytes as its start,
  // and those must not include this write.
  const std::int32_t node = NodeOf(handle);
  const std::int64_t written = Real.WriteAt(handle, offset, buffer, count);
  if (node >= 0 && written > 0) {
    // Only the bytes that went through are logged: if 6 of 10 are written, the entry holds 6.
    Log({.Kind = TLoggedCall::Write,
         .Node = node,
         .Path = FNames[node],
         .Offset = offset,
         .Bytes = std::string(static_cast<const char*>(buffer), static_cast<std::size_t>(written))});
  }
  return written;
}

bool TFileCallLog::TruncateAt(TOSHandle handle, std::int64_t size) {
  // As in WriteAt, the lookup comes first so that a newly met file is recorded at its old length.
  const std::int32_t node = NodeOf(handle);
  if (!Real.TruncateAt(handle, size)) return false;
  if (node >= 0) Log({.Kind = TLoggedCall::Truncate, .Node = node, .Path = FNames[node], .Offset = size});
  return true;
}

bool TFileCallLog::Sync(TOSHandle handle) {
  const std::int32_t node = NodeOf(handle);
  if (FRealSync && !Real.Sync(handle)) return false;
  if (node >= 0) Log({.Kind = TLoggedCall::Sync, .Node = node, .Path = FNames[node]});
  return true;
}

}  // namespace tarn::durability
