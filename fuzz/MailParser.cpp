// Reading any bytes as an e-mail message. The parser never fails; the
// message it gives has valid UTF-8 texts and bare attachment names, and
// writing it and reading it again gives the same text and attachments.
//
// Input: the message's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/app/mail/ParsedMessageChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem =
      belvane::testing::ParsedMessageProblem(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
