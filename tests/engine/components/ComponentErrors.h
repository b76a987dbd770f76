// What an action of a components test raised, for tests that check the
// exact text of the components' errors. Engine error codes come from
// support/EngineErrorCode.h.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "dataset/DatabaseError.h"

namespace tarn::testing {

// The message of any exception the action raises; "(nothing raised)" when
// it raises none.
inline std::string Message(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// The message of the database error the action raises; empty when it
// raises none (other exceptions pass through).
inline std::string DatabaseErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const dataset::EDatabaseError& e) {
    return e.what();
  }
  return {};
}

}  // namespace tarn::testing
