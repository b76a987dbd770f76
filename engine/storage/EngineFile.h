// The named file every part of the engine uses: opens and creates through
// the engine's open-file registry and turns every failure into an engine
// error naming the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/EngineError.h"
#include "engine/base/OSFiles.h"
#include "engine/storage/BaseFile.h"

namespace tarn {

class TDataEngine;
class TSpillGroup;

class TEngineFile {
 public:
  explicit TEngineFile(TDataEngine& engine);
  TEngineFile();  // on the process's engine
  virtual ~TEngineFile();
  TEngineFile(const TEngineFile&) = delete;
  TEngineFile& operator=(const TEngineFile&) = delete;

  // The name errors carry: the file name here, the table's name for table
  // files.
  virtual std::string GetName() const;
  // The context every error of the file carries: its name here, also the
  // database for table files.
  virtual TErrorArgs ErrorArgs() const;
  // Raises 11010 for a missing file and the registry's error otherwise.
  virtual void Open();
  virtual void Close();
  virtual void CreateNew();
  virtual void Delete();
  virtual void Rename(const std::string& newName);
  // Reads at the current position; raises 9217 when the file is not open,
  // the system fails, or fewer bytes came than asked and AllowShort is
  // false. Returns the bytes read.
  virtual std::int64_t Read(void* buffer, std::int64_t count, bool allowShort = false);
  // Writes at the current position; raises 9218 when the file is not open or
  // fewer bytes were written. Writing nothing changes nothing.
  virtual void Write(const void* buffer, std::int64_t count);
  // Sets the end of the file at the current position; raises 9218.
  virtual void Truncate();
  virtual void Flush();

  // New position (origin 0 start, 1 current, 2 end); 0 when not open; raises
  // 9217 when the position cannot be had.
  std::int64_t Seek(int origin, std::int64_t offset);
  // The size, keeping the current position; 0 when not open.
  std::int64_t GetSize();
  bool Exists();
  // Hold the shared file's section across a seek and a transfer.
  void AcquireFile();
  void ReleaseFile();
  // Locks (Lock true) or unlocks a byte range; false when not open.
  bool LockRange(bool lock, std::int64_t offset, std::int64_t length);

  TDataEngine& Engine;
  bool InMemory = false;
  TBaseFile* File = nullptr;
  std::string FileName;
  std::int32_t Handle = 0;
  bool Exclusive = false;
  bool ReadOnly = false;
  bool ReadOnlyAttribute = false;
  bool IsOpen = false;
  bool Temporary = false;
  bool Hidden = false;
  // The files a temporary file on disk holds its bytes in memory with
  // until they go to disk together (SpillFile.h); null: on disk throughout.
  // Read by the create or open that makes the shared file object.
  std::shared_ptr<TSpillGroup> SpillGroup;

 protected:
  [[noreturn]] void RaiseFileError(std::int32_t code) const;
};

// Holds an engine file's section for a scope.
class TFileSectionGuard {
 public:
  explicit TFileSectionGuard(TEngineFile& file) : Shared(file.File) {
    if (Shared != nullptr) Shared->Section().lock();
  }
  ~TFileSectionGuard() {
    if (Shared != nullptr) Shared->Section().unlock();
  }
  TFileSectionGuard(const TFileSectionGuard&) = delete;
  TFileSectionGuard& operator=(const TFileSectionGuard&) = delete;

 private:
  TBaseFile* Shared;
};

}  // namespace tarn
