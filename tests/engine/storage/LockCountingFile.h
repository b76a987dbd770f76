// A file of the engine that counts the range locks taken on the folder's
// lock file, for tests of how often a table's read lock is taken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/storage/BaseFile.h"

namespace tarn::testing {

class TLockCountingFile : public TPhysicalFile {
 public:
  TLockCountingFile(TDataEngine& engine, const std::string& name, std::int64_t& locks)
      : TPhysicalFile(engine, name), FLocks(locks), FLockFile(std::filesystem::path(name).filename() == "tarn.lck") {}
  bool LockRange(std::int64_t offset, std::int64_t length) override {
    if (FLockFile) ++FLocks;
    return TPhysicalFile::LockRange(offset, length);
  }

 private:
  std::int64_t& FLocks;
  bool FLockFile;
};

}  // namespace tarn::testing
