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

// Ends the live children of this process that were not there before,
// and says which they were ("" when none). A child ended here may have had
// children of its own, which come back to this process: those are ended
// too, until none is left.
std::string EndChildrenStartedSince(const std::set<pid_t>& before) {
  std::ostringstream left;
  for (int round = 0; round < 50; ++round) {
    std::set<pid_t> stray;
    for (pid_t pid : LiveChildren())
      if (before.count(pid) == 0) stray.insert(pid);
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
  return left.str();
}

// Compares the children of the process that runs the cases at three
// levels: a case's start and end, a suite's (its set-up and tear-down run
// outside every case), and the whole run's (a test environment's set-up
// and tear-down run outside every suite). A child started in its own
// session escapes the shard's look at its session after the program ended,
// so what each level left is ended here, and fails it.
class ChildProcessGuard : public ::testing::EmptyTestEventListener {
 public:
  void OnTestProgramStart(const ::testing::UnitTest&) override {
    if (getpid() != gCasesProcess) return;
    FRunBefore = LiveChildren();
  }

  void OnTestSuiteStart(const ::testing::TestSuite&) override {
    if (getpid() != gCasesProcess) return;
    FSuiteBefore = LiveChildren();
  }

  void OnTestStart(const ::testing::TestInfo& test) override {
    if (getpid() != gCasesProcess) return;
    gRunningCase = std::string(test.test_suite_name()) + "." + test.name();
    FCaseBefore = LiveChildren();
  }

  // The end events run before the result printers' (end events go to
  // listeners in reverse order), so a failure added here is counted and
  // printed with the case, the suite or the run it belongs to.
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (getpid() != gCasesProcess) return;
    gRunningCase.clear();
    const std::string left = EndChildrenStartedSince(FCaseBefore);
    if (!left.empty())
      ADD_FAILURE() << test.test_suite_name() << "." << test.name()
                    << " left child processes running after it ended; they were killed:" << left;
  }

  void OnTestSuiteEnd(const ::testing::TestSuite& suite) override {
    if (getpid() != gCasesProcess) return;
    const std::string left = EndChildrenStartedSince(FSuiteBefore);
    if (!left.empty())
      ADD_FAILURE() << "the suite " << suite.name()
                    << " left child processes running after its cases (started outside them, as in its "
                       "set-up or tear-down); they were killed:"
                    << left;
  }

  void OnEnvironmentsTearDownEnd(const ::testing::UnitTest&) override {
    if (getpid() != gCasesProcess) return;
    const std::string left = EndChildrenStartedSince(FRunBefore);
    if (!left.empty())
      ADD_FAILURE() << "the test program left child processes running after its suites (started outside "
                       "them, as in a test environment's set-up or tear-down); they were killed:"
                    << left;
  }

 private:
  std::set<pid_t> FRunBefore;
  std::set<pid_t> FSuiteBefore;
  std::set<pid_t> FCaseBefore;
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
