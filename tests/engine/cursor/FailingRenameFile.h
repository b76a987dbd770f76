// A physical file for tests of file swaps: its renames to one chosen file
// name fail, once, with access denied.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/base/EngineError.h"
#include "engine/storage/BaseFile.h"

namespace tarn::testing {

class TFailingRenameFile : public TPhysicalFile {
 public:
  // failOn: the file name (no folder) whose rename fails; cleared when it
  // did, so that a test sees the rename was tried.
  TFailingRenameFile(TDataEngine& engine, const std::string& name, std::string& failOn)
      : TPhysicalFile(engine, name), FFailOn(failOn) {}
  std::int32_t Rename(const std::string& newName) override {
    if (!FFailOn.empty() && std::filesystem::path(newName).filename() == FFailOn) {
      FFailOn.clear();
      return -err::AccessDenied;
    }
    return TPhysicalFile::Rename(newName);
  }

 private:
  std::string& FFailOn;
};

}  // namespace tarn::testing
