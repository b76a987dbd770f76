// The operating system's file calls behind the file-system seam: positioned
// reads and writes that loop over short counts and interruptions, share
// modes held as locks on the sentinel byte, open-file-description range
// locks, and opens that never follow a symbolic link.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/FileSystem.h"

namespace tarn {

class TPosixFileSystem final : public TFileSystem {
 public:
  constexpr TPosixFileSystem() = default;

  TOSHandle Open(const std::string& path, bool readOnly, bool exclusive) override;
  TOSHandle OpenUnshared(const std::string& path) override;
  TOSHandle Create(TOSHandle folder, const std::string& path, bool mustBeNew) override;
  TOSHandle OpenFolder(TOSHandle base, const std::string& path, bool create) override;
  bool Close(TOSHandle handle) override;
  bool Remove(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool SyncFolder(const std::string& folder) override;
  bool Lock(TOSHandle handle, std::int64_t offset, std::int64_t length) override;
  bool Unlock(TOSHandle handle, std::int64_t offset, std::int64_t length) override;
  std::int64_t ReadAt(TOSHandle handle, std::int64_t offset, void* buffer, std::int64_t count) override;
  std::int64_t WriteAt(TOSHandle handle, std::int64_t offset, const void* buffer, std::int64_t count) override;
  bool TruncateAt(TOSHandle handle, std::int64_t size) override;
  bool Sync(TOSHandle handle) override;
};

}  // namespace tarn
