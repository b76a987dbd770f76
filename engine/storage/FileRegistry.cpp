// The engine's registries of open files: one shared object per file name,
// physical files and memory files each in a list sorted by name.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "engine/base/LikeMatcher.h"
#include "engine/base/LocaleText.h"
#include "engine/base/OSFiles.h"
#include "engine/base/OSTime.h"
#include "engine/base/PathNames.h"
#include "engine/storage/BaseFile.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/SpillFile.h"

namespace tarn {

namespace {

using TGuard = std::lock_guard<TCriticalSection>;

// Name hunts give up after this many candidates.
constexpr int kMaxUniqueNameTries = 100000;

// Strips spaces only, not tabs; a name of nothing but spaces comes back empty, so it compares
// equal to an empty name.
std::string TrimBlanks(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

// Names compare without surrounding blanks, without case, and with "\" and
// "/" alike.
int CompareFileNames(const std::string& a, const std::string& b) {
  return CompareShortText(NormalizePath(TrimBlanks(a)), NormalizePath(TrimBlanks(b)));
}

// Splits a path into its folder (without the trailing "/") and its name.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  // Splits at the last "/" after normalizing: "a/b/c.dat" gives "a/b" and "c.dat". A path with no
  // "/" and one whose only "/" leads it both give an empty folder.
  const std::string normal = NormalizePath(path);
  const auto slash = normal.rfind('/');
  if (slash == std::string::npos) {
    folder.clear();
    name = normal;
  } else {
    folder = normal.substr(0, slash);
    name = normal.substr(slash + 1);
  }
}

// Builds the file object only; nothing is created or opened until the caller asks it to. A memory
// file ignores the spill group; for a physical file a group wraps the disk file in a TSpillFile,
// which takes over its ownership.
std::unique_ptr<TBaseFile> MakeFile(TDataEngine& engine, const std::string& name, bool inMemory,
                                    const std::shared_ptr<TSpillGroup>& spillGroup = nullptr) {
  if (inMemory) return std::make_unique<TMemoryFile>(engine, name);
  std::unique_ptr<TBaseFile> disk = engine.PhysicalFileFactory() ? engine.PhysicalFileFactory()(engine, name)
                                                                  : std::make_unique<TPhysicalFile>(engine, name);
  if (!spillGroup) return disk;
  return std::make_unique<TSpillFile>(engine, name, std::move(disk), spillGroup);
}

}  // namespace

// Binary search under CompareFileNames, the order the list is kept in. Takes no lock itself: the
// caller holds FileListLock, and index holds good only until the list changes. On a miss, index is
// where the name must be inserted: for "d" in a, c, e, low moves to 2, then high drops to 2, so
// index is 2, just before e.
bool TDataEngine::FindFile(const std::string& name, bool inMemory, std::size_t& index) {
  auto& files = FileList(inMemory);
  std::size_t low = 0;
  std::size_t high = files.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int c = CompareFileNames(files[middle]->FileName, name);
    if (c == 0) {
      index = middle;
      return true;
    }
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  index = low;
  return false;
}

bool TDataEngine::FileExists(const std::string& name, bool inMemory) {
  TGuard guard(FileListLock(inMemory));
  std::size_t index;
  // A registered name counts as existing without a look at the disk; memory files have no other
  // place to be found.
  if (FindFile(name, inMemory, index)) return true;
  return !inMemory && FileExistsOnDisk(name);
}

void TDataEngine::ListFiles(bool inMemory, const std::string& pattern, std::vector<std::string>& list,
                            bool withExtension) {
  list.clear();
  if (!inMemory) {
    ListDirectoryFiles(list, pattern, withExtension);
    return;
  }
  std::string patternFolder, mask;
  SplitPath(pattern, patternFolder, mask);
  // Only the memory list needs its lock; the physical branch reads the directory and never touches
  // a registry.
  TGuard guard(MemoryFilesLock);
  for (const auto& file : MemoryFiles) {
    std::string folder, name;
    SplitPath(file->FileName, folder, name);
    // The folder must match as a whole, so files in subfolders are left out. The mask is matched
    // against the name with its extension, even when the extension is then dropped from the
    // result.
    if (CompareFileNames(folder, patternFolder) != 0 || !MatchWildcardName(name, mask)) continue;
    list.push_back(withExtension ? name : RemoveFileExtension(name));
  }
}

// Returns a negative error code on failure, with file left null. The lock is held from the search
// to the insert, so no other thread can register the same name in between or make index stale.
std::int32_t TDataEngine::CreateFile(const std::string& name, bool inMemory, bool temporary, bool hidden,
                                     TBaseFile*& file, const std::shared_ptr<TSpillGroup>& spillGroup) {
  TGuard guard(FileListLock(inMemory));
  auto& files = FileList(inMemory);
  file = nullptr;
  std::size_t index;
  if (FindFile(name, inMemory, index)) {
    TBaseFile* existing = files[index].get();
    // A listed file that nobody has open, such as a closed memory file, is created anew in its
    // existing object; its place in the list stays right because the name is the same.
    if (existing->OpenCount > 0) return -err::AccessDenied;
    existing->Exclusive = true;
    existing->Temporary = temporary;
    existing->Hidden = hidden;
    const std::int32_t result = existing->CreateNew();
    if (result >= 0) file = existing;
    return result;
  }
  std::unique_ptr<TBaseFile> created = MakeFile(*this, name, inMemory, spillGroup);
  created->Exclusive = true;
  created->Temporary = temporary;
  created->Hidden = hidden;
  const std::int32_t result = created->CreateNew();
  if (result >= 0) {
    file = created.get();
    // Registered only after CreateNew succeeded; a failed object is destroyed on return and leaves
    // no entry. The raw pointer is taken before the move, which empties created.
    files.insert(files.begin() + static_cast<std::ptrdiff_t>(index), std::move(created));
  }
  return result;
}

std::int32_t TDataEngine::OpenFile(const std::string& name, bool inMemory, bool hidden, bool temporary,
                                   bool exclusive, bool& readOnly, bool& readOnlyAttribute, TBaseFile*& file,
                                   const std::shared_ptr<TSpillGroup>& spillGroup) {
  TGuard guard(FileListLock(inMemory));
  auto& files = FileList(inMemory);
  file = nullptr;
  std::size_t index;
  TBaseFile* target = nullptr;
  std::int32_t result;
  if (FindFile(name, inMemory, index)) {
    target = files[index].get();
    if (target->OpenCount > 0) {
      // Sharing needs both sides to agree: an exclusive holder shuts out everyone, and an
      // exclusive request fails while any handle is open.
      if (target->Exclusive || exclusive) return -err::AccessDenied;
      // Every handle shares the one descriptor: a file already open for
      // reading only is read-only for every later handle too.
      result = target->Open();
    } else {
      // With no handle open, the flags of the earlier use no longer bind anyone, so this call's
      // replace them before Open.
      target->Exclusive = exclusive;
      target->Temporary = temporary;
      target->Hidden = hidden;
      target->ReadOnly = readOnly;
      result = target->Open();
    }
  } else {
    // A memory file exists only through its list entry, so a miss is final; a physical file may
    // still be on disk.
    if (inMemory) return -err::FileNotFound;
    std::unique_ptr<TBaseFile> opened = MakeFile(*this, name, false, spillGroup);
    opened->Exclusive = exclusive;
    opened->Temporary = temporary;
    opened->Hidden = hidden;
    opened->ReadOnly = readOnly;
    result = opened->Open();
    if (result < 0) return result;
    target = opened.get();
    files.insert(files.begin() + static_cast<std::ptrdiff_t>(index), std::move(opened));
  }
  if (result >= 0) file = target;
  // Read-only if either the caller asked for it or the shared file is so; a caller that asked for
  // reading only keeps that even on a writable file.
  readOnly = readOnly || target->ReadOnly;
  readOnlyAttribute = target->ReadOnlyAttribute;
  return result;
}

std::int32_t TDataEngine::CloseFile(TBaseFile* file, bool inMemory, std::int32_t handle) {
  TGuard guard(FileListLock(inMemory));
  auto& files = FileList(inMemory);
  // Searched by address, not by name, and tested before file is dereferenced: a pointer no longer
  // in the list gives FileNotFound.
  auto it = std::find_if(files.begin(), files.end(), [file](const auto& f) { return f.get() == file; });
  if (it == files.end() || file->OpenCount == 0) return -err::FileNotFound;
  file->Close(handle);
  if (file->OpenCount == 0) {
    // Erasing destroys the object, so file must not be used after the last close of a temporary or
    // physical file. A memory file that is not temporary stays listed, since its entry is what
    // keeps it in existence for a later OpenFile.
    if (file->Temporary) {
      file->Delete();
      files.erase(it);
    } else if (!inMemory) {
      files.erase(it);
    }
  }
  return 0;
}

std::int32_t TDataEngine::RenameFile(const std::string& oldName, bool inMemory, const std::string& newName) {
  TGuard guard(FileListLock(inMemory));
  auto& files = FileList(inMemory);
  std::size_t index;
  // Tested before the old name is looked up, so renaming a listed file to a name that differs only
  // in case or blanks is refused too.
  if (FindFile(newName, inMemory, index)) return -err::AccessDenied;
  if (FindFile(oldName, inMemory, index)) {
    if (files[index]->OpenCount > 0) return -err::AccessDenied;
    const std::int32_t result = files[index]->Rename(newName);
    if (result != 0) return result;
    // The entry is taken out before the second search: a moved-from slot is null and FindFile
    // would dereference it. The position is searched anew because the order may change: in a, b,
    // d, renaming a to c leaves b, d and inserts at 1.
    std::unique_ptr<TBaseFile> moved = std::move(files[index]);
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(index));
    FindFile(newName, inMemory, index);
    files.insert(files.begin() + static_cast<std::ptrdiff_t>(index), std::move(moved));
    return 0;
  }
  if (inMemory) return -err::FileNotFound;
  // Through the factory, as every other call reaches a file.
  return MakeFile(*this, oldName, false)->Rename(newName);
}

std::int32_t TDataEngine::DeleteFile(const std::string& name, bool inMemory) {
  TGuard guard(FileListLock(inMemory));
  auto& files = FileList(inMemory);
  std::size_t index;
  if (FindFile(name, inMemory, index)) {
    if (files[index]->OpenCount > 0) return -err::AccessDenied;
    // The entry goes only after the file itself is deleted; on failure it stays listed.
    const std::int32_t result = files[index]->Delete();
    if (result != 0) return result;
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(index));
    return 0;
  }
  if (inMemory) return -err::FileNotFound;
  return MakeFile(*this, name, false)->Delete();
}

std::int32_t TDataEngine::MakeUniqueFileName(const std::string& directory, const std::string& extension,
                                             bool inMemory, std::string& name) {
  std::string folder = NormalizePath(directory);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // At most five digits of the thread id, so threads may share a prefix; the checks below, not the
  // prefix, make the name unique. Thread 1234567 first tries "123450" plus the extension.
  const std::string prefix = std::to_string(GetThreadId()).substr(0, 5);
  TGuard guard(FileListLock(inMemory));
  for (int n = 0; n < kMaxUniqueNameTries; ++n) {
    const std::string candidate = folder + prefix + std::to_string(n) + extension;
    std::size_t index;
    if (FindFile(candidate, inMemory, index)) continue;
    // A memory name is only found free, not reserved: another thread may take it once the lock is
    // released.
    if (inMemory) {
      name = candidate;
      return 0;
    }
    // Claim the name on disk so that no other process takes it meanwhile.
    const TOSHandle handle = CreateNewOSFile(candidate, false, false);
    // Closing the handle leaves the new file on disk, which is what keeps the name taken.
    if (handle >= 0) {
      CloseOSFile(handle);
      name = candidate;
      return 0;
    }
    // EEXIST means the name is taken on disk, so the next number is tried; any other error would
    // likely repeat for each candidate and ends the hunt.
    if (errno != EEXIST) return -SetPendingOSError();
  }
  name.clear();
  return -err::AccessDenied;
}

}  // namespace tarn
