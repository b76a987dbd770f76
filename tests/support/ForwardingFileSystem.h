// The real file system (or another one given), call for call: a test that
// needs to intercept one or two calls derives from it and overrides only
// those.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/FileSystem.h"

namespace belvane::testing {

// Hands each call of the file system interface unchanged to the object held in Real and returns
// its result as it is. Handles come from that inner file system and go back to it, so an override
// that makes up a handle of its own must also override the calls that will receive it. The inner
// object is held by reference and not owned, so it must outlive this one.
class TForwardingFileSystem : public tarn::TFileSystem {
 public:
  using TOSHandle = tarn::TOSHandle;

  // Passing another forwarding file system here stacks two interceptions: the outer one sees a
  // call first and the inner one sees whatever it lets through.
  explicit TForwardingFileSystem(tarn::TFileSystem& inner = tarn::RealFileSystem()) : Real(inner) {}

  TOSHandle Open(const std::string& path, bool readOnly, bool exclusive) override {
    return Real.Open(path, readOnly, exclusive);
  }
  TOSHandle Create(TOSHandle folder, const std::string& path, bool mustBeNew) override {
    return Real.Create(folder, path, mustBeNew);
  }
  TOSHandle OpenFolder(TOSHandle base, const std::string& path, bool create) override {
    return Real.OpenFolder(base, path, create);
  }
  bool Close(TOSHandle handle) override { return Real.Close(handle); }
  bool Remove(const std::string& path) override { return Real.Remove(path); }
  bool Rename(const std::string& from, const std::string& to) override { return Real.Rename(from, to); }
  bool SyncFolder(const std::string& folder) override { return Real.SyncFolder(folder); }
  bool Lock(TOSHandle handle, std::int64_t offset, std::int64_t length) override {
    return Real.Lock(handle, offset, length);
  }
  bool Unlock(TOSHandle handle, std::int64_t offset, std::int64_t length) override {
    return Real.Unlock(handle, offset, length);
  }
  std::int64_t ReadAt(TOSHandle handle, std::int64_t offset, void* buffer, std::int64_t count) override {
    return Real.ReadAt(handle, offset, buffer, count);
  }
  std::int64_t WriteAt(TOSHandle handle, std::int64_t offset, const void* buffer, std::int64_t count) override {
    return Real.WriteAt(handle, offset, buffer, count);
  }
  bool TruncateAt(TOSHandle handle, std::int64_t size) override { return Real.TruncateAt(handle, size); }
  bool Sync(TOSHandle handle) override { return Real.Sync(handle); }

  // Public, so an override or the test itself can reach the inner file system without passing
  // through the overridden calls.
  tarn::TFileSystem& Real;
};

}  // namespace belvane::testing
