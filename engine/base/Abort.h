// The silent abort: ends an operation without a message to the user. The
// engine, the dataset framework and the application raise the same one, and
// every exception handler lets it pass without a word.
#pragma once

#include <stdexcept>

namespace tarn {

class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

}  // namespace tarn
