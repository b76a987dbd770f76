// The engine error an action raises: its code (0 when it raises none) or
// its whole message (empty when it raises none).
#pragma once

#include <functional>
#include <string>

#include "engine/base/EngineError.h"

namespace tarn::testing {

inline int ErrorCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETarnEngineError& e) {
    return e.ErrorCode;
  }
  return 0;
}

inline std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETarnEngineError& e) {
    return e.what();
  }
  return {};
}

}  // namespace tarn::testing
