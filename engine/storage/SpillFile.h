// A file on disk whose bytes are held in memory while they fit a limit: the
// files of a canned result, which nobody else reads and which go at their
// last close. The file is made, opened, locked and removed on disk as any
// other, so its name stays claimed there; only its bytes stay in memory,
// and the disk file holds none of them, until a write takes its group (the
// files of one table) past the group's limit. Then every file of the group
// writes every byte it holds to its disk file in one pass, so that the
// table on disk is whole, and lives on disk from there on, until it is cut
// back within the limit, which brings it back into memory.
//
// Invariants: while held in memory the disk file is empty and the memory
// holds every byte; once spilled the disk file holds every byte and the
// memory none. A spill that fails leaves the file in memory as it was, with
// the disk file's error pending for the write that asked for it. Only a
// file opened as temporary (deleted at its last close) is held in memory:
// a file that outlives its close keeps its bytes on disk.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/BaseFile.h"
#include "engine/storage/MemoryBlocks.h"

namespace tarn {

class TSpillFile;

// The files that go to disk together, and the most bytes they hold in
// memory together. Used by one thread at a time, as its table is.
class TSpillGroup {
 public:
  // What the owner holds in memory beside the members' bytes (their
  // caches), counted against the same limit.
  using TOtherHeld = std::function<std::int64_t()>;
  explicit TSpillGroup(std::int64_t limit, TOtherHeld otherHeld = nullptr)
      : FLimit(limit), FOtherHeld(std::move(otherHeld)) {}
  TSpillGroup(const TSpillGroup&) = delete;
  TSpillGroup& operator=(const TSpillGroup&) = delete;

  std::int64_t Limit() const { return FLimit; }
  // Whether Member holding Size bytes keeps the group within its limit.
  bool Fits(const TSpillFile& member, std::int64_t size) const;
  // Every member's bytes to its disk file; false at the first that the
  // disk refused (its error pending), the rest held as they were.
  bool SpillAll();
  void Join(TSpillFile& member) { FMembers.push_back(&member); }
  void Leave(TSpillFile& member);
  void ForgetOtherHeld() { FOtherHeld = nullptr; }

 private:
  std::int64_t FLimit;
  TOtherHeld FOtherHeld;
  std::vector<TSpillFile*> FMembers;
};

class TSpillFile : public TBaseFile {
 public:
  // Disk is the file on disk of the same name, made by the engine's file
  // factory; Group the files it goes to disk with.
  TSpillFile(TDataEngine& engine, const std::string& fileName, std::unique_ptr<TBaseFile> disk,
             std::shared_ptr<TSpillGroup> group);
  ~TSpillFile() override;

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
  bool LockRange(std::int64_t offset, std::int64_t length) override;
  bool UnlockRange(std::int64_t offset, std::int64_t length) override;
  bool UnlockRun(std::int64_t offset, std::int64_t length) override;
  bool HoldsBytesInMemory() override { return !FSpilled; }

  // Whether the bytes are on disk.
  bool Spilled() const { return FSpilled; }
  // The bytes held in memory: 0 once spilled.
  std::int64_t HeldBytes();
  // Writes every byte held to the disk file; false, with its error pending,
  // when the disk refused (the disk file is emptied again, the bytes stay
  // held). Nothing to do once spilled.
  bool Spill();

 private:
  // Copies the flags the registry set on this object to the disk file.
  void PassFlags();
  // Takes what the disk file holds into memory and empties the disk file;
  // false (the disk file as it was, the error pending) when either fails.
  bool TakeIn(std::int64_t size);
  void CloseDisk();

  std::unique_ptr<TBaseFile> FDisk;
  std::int32_t FDiskHandle = 0;
  TMemoryBlocks FBytes;
  std::shared_ptr<TSpillGroup> FGroup;
  bool FSpilled = true;
};

}  // namespace tarn
