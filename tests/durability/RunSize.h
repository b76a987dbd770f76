// How big a heavy durability loop runs: the figure an environment variable
// asks for, else a default that keeps the test quick, smaller in the
// sanitizer build, whose every step is many times slower.
#pragma once

#include <cstdlib>
#include <string>

#include "support/Sanitizer.h"

namespace tarn::durability {

inline int RunSize(const char* variable, int plain, int sanitized) {
  if (const char* text = std::getenv(variable); text != nullptr && *text != '\0') {
    const int asked = std::atoi(text);
    if (asked > 0) return asked;
  }
#if BELVANE_ADDRESS_SANITIZER
  (void)plain;
  return sanitized;
#else
  (void)sanitized;
  return plain;
#endif
}

}  // namespace tarn::durability
