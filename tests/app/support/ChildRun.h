// A program run in a process of its own for a test, with what it printed:
// the program itself started the way its main starts it, or this test
// binary again under other conditions (another screen).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace belvane::testing {

struct TChildRun {
  int ExitStatus = -1;  // -1 when it did not exit normally (killed, hung)
  std::string Output;
};

struct TChildOptions {
  std::vector<std::string> Arguments;
  // Environment variables set, and taken away, in the child only.
  std::vector<std::pair<std::string, std::string>> Set;
  std::vector<std::string> Unset;
  // Standard error goes with the output too.
  bool WithErrors = false;
  // A child printing nothing for this long hangs, and is killed.
  int TimeoutMs = 60'000;
};

// Runs Program (a full path) with Options and waits until it has ended.
TChildRun RunChild(const std::string& program, const TChildOptions& options);

}  // namespace belvane::testing
