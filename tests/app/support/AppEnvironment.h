// One test's own machine state: a fresh home folder (BELVANE_HOME) and
// runtime folder (XDG_RUNTIME_DIR), both mode 0700, for as long as it lives.
// Leaving puts the previous folders back, frees the engine's components and
// puts the framework's default exception handler back, so no test sees what
// another left behind.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

#include "dataset/ExceptionHook.h"
#include "engine/components/TarnEngine.h"
#include "support/TempDir.h"

namespace belvane::testing {

class TAppEnvironment {
 public:
  TAppEnvironment() : FHomeBefore(Get("BELVANE_HOME")), FRuntimeBefore(Get("XDG_RUNTIME_DIR")) {
    setenv("BELVANE_HOME", FHome.Path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", FRuntime.Path().c_str(), 1);
  }
  ~TAppEnvironment() {
    tarn::FreeEngineComponents();
    dataset::SetExceptionHandler({});
    Restore("BELVANE_HOME", FHomeBefore);
    Restore("XDG_RUNTIME_DIR", FRuntimeBefore);
  }
  TAppEnvironment(const TAppEnvironment&) = delete;
  TAppEnvironment& operator=(const TAppEnvironment&) = delete;

  const std::filesystem::path& Home() const { return FHome.Path(); }
  const std::filesystem::path& Runtime() const { return FRuntime.Path(); }

 private:
  static std::optional<std::string> Get(const char* name) {
    const char* value = getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void Restore(const char* name, const std::optional<std::string>& value) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }

  std::optional<std::string> FHomeBefore;
  std::optional<std::string> FRuntimeBefore;
  TempDir FHome;
  TempDir FRuntime;
};

}  // namespace belvane::testing
