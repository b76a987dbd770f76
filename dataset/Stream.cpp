/*
 * Collects a stream's bytes in chunks until Read answers 0, leaving the position at the end.
 */
#include "dataset/Stream.h"

namespace dataset {

std::string TStream::ReadAll() {
  SetPosition(0);
  std::string result;
  char chunk[4096];
  for (;;) {
    const std::size_t n = Read(chunk, sizeof chunk);
    if (n == 0) break;
    result.append(chunk, n);
  }
  return result;
}

}  // namespace dataset
