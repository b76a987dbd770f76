// Real child processes for the mail tests: a command run to its end with
// its output captured, and a server left running until the test stops it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace belvane::testing {

struct TCommandResult {
  int ExitCode = -1;  // -1 when it did not exit normally
  std::string Output;
};

// Runs Argv[0] (a full path) with its standard output captured; its
// standard error is dropped when Quiet.
TCommandResult RunCommand(const std::vector<std::string>& argv, bool quiet = false);

// A process started in the background; the destructor ends it with
// SIGTERM and reaps it.
class TBackgroundProcess {
 public:
  explicit TBackgroundProcess(const std::vector<std::string>& argv);
  ~TBackgroundProcess();
  TBackgroundProcess(const TBackgroundProcess&) = delete;
  TBackgroundProcess& operator=(const TBackgroundProcess&) = delete;

  bool Running();

 private:
  pid_t FPid = -1;
};

}  // namespace belvane::testing
