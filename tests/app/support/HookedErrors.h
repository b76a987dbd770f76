// Tests watch what reaches the framework's exception hook, where the
// program's error box would show it, by the error's text alone.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "dataset/ExceptionHook.h"

namespace belvane::testing {

// Sets the framework's exception handler to append each error's text to
// Texts, which must outlive the handler: the caller empties the hook again
// (TAppEnvironment does on leaving) before Texts goes.
inline void CollectHookedErrors(std::vector<std::string>& texts) {
  dataset::SetExceptionHandler([&texts](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      texts.push_back(e.what());
    }
  });
}

}  // namespace belvane::testing
