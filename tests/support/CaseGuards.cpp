#include "support/CaseGuards.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace belvane::testing {
namespace {

// The case now running in the process that runs the cases, for the exit
// handler. A forked child inherits it, so the handler also compares the
// process id: a child's own exit() is the test's business.
std::string gRunningCase;
pid_t gCasesProcess = 0;

bool IsZombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;  // gone already
  // The state follows the command name, which is in parentheses and may
  // hold blanks of its own.
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z';
}

std::string CommandLine(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::replace(text.begin(), text.end(), '\0', ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? "?" : text;
}

// The live children of this process, over all its threads (a child belongs
// to the thread that forked it).
std::set<pid_t> LiveChildren() {
  std::set<pid_t> children;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream file(task.path() / "children");
    pid_t pid;
    while (file >> pid)
      if (!IsZombie(pid)) children.insert(pid);
  }
  return children;
}

class ChildProcessGuard : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& test) override {
    if (getpid() != gCasesProcess) return;
    gRunningCase = std::string(test.test_suite_name()) + "." + test.name();
    FBefore = LiveChildren();
  }

  // Runs before the result printers (end events go to listeners in reverse
  // order), so the failure added here is the case's own.
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (getpid() != gCasesProcess) return;
    gRunningCase.clear();
    std::ostringstream left;
    // A child ended here may have had children of its own, which come back
    // to this process: end those too, until none is left.
    for (int round = 0; round < 50; ++round) {
      std::set<pid_t> stray;
      for (pid_t pid : LiveChildren())
        if (FBefore.count(pid) == 0) stray.insert(pid);
      if (stray.empty()) break;
      for (pid_t pid : stray) {
        left << "\n  pid " << pid << ": " << CommandLine(pid);
        kill(pid, SIGKILL);
      }
      for (pid_t pid : stray) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
      }
    }
    if (!left.str().empty())
      ADD_FAILURE() << test.test_suite_name() << "." << test.name()
                    << " left child processes running after it ended; they were killed:" << left.str();
  }

 private:
  std::set<pid_t> FBefore;
};

void NameTheCaseThatExited() {
  if (gRunningCase.empty() || getpid() != gCasesProcess) return;
  std::fprintf(stderr,
               "\n[  FAILED  ] %s ended the test process with exit() before it finished: "
               "the cases after it did not run\n",
               gRunningCase.c_str());
  std::fflush(stderr);
  std::fflush(stdout);
  _exit(1);
}

}  // namespace

void InstallCaseGuards() {
  gCasesProcess = getpid();
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ChildProcessGuard);
  std::atexit(NameTheCaseThatExited);
}

}  // namespace belvane::testing
