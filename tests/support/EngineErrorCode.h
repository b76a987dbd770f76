// The engine error code an action raises; 0 when it raises none.
#pragma once

#include <functional>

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

}  // namespace tarn::testing
