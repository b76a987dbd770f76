// The case guards and the shard runner against a program that leaves a
// child running in a session of its own: the run fails, says where the
// child was started and what it runs, and nothing is left running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace belvane::testing {
namespace {

struct TShardRun {
  int ExitStatus = -1;
  std::string Output;
  pid_t LeftChild = 0;  // the child the program left, 0 when none
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs the leaving program as CTest runs a test program, through the shard
// runner, as one shard of one.
TShardRun RunLeaverShard(const TempDir& folder, const std::string& leave) {
  const std::string output = folder.File("output"), pidFile = folder.File("left.pid");
  std::vector<std::string> arguments = {"bash", BELVANE_RUN_SHARD, BELVANE_CHILD_LEAVER, "0", "1",
                                        folder.File("results.xml")};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // The runner of this test's own shard set these for this program only;
    // a trace inside a traced run cannot attach.
    for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_OUTPUT", "TEST_PREMATURE_EXIT_FILE",
                             "BELVANE_FILE_TRACE_DIR"})
      unsetenv(name);
    setenv("BELVANE_LEAVE_CHILD", leave.c_str(), 1);
    setenv("BELVANE_LEFT_CHILD_PID", pidFile.c_str(), 1);
    const int file = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0) _exit(126);
    dup2(file, 1);
    dup2(file, 2);
    execvp("bash", argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  TShardRun run;
  run.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Output = ReadFile(output);
  std::ifstream(pidFile) >> run.LeftChild;
  return run;
}

// Whether the process has ended: reaped here, gone, or a zombie.
bool Ended(pid_t pid) {
  if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Whether the process is still running. One that outlived the program came
// back to this process, the reaper of its orphans: one ended since is
// reaped here, and one still running is ended, so the test leaves nothing.
// A kill takes effect when the process next runs: on a loaded machine the
// runner's SIGKILL may still be on its way, so it is given a few seconds.
bool StillRunning(pid_t pid) {
  for (int wait = 0; wait < 300; ++wait) {
    if (Ended(pid)) return false;
    usleep(10'000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return true;
}

TEST(CaseGuardsTest, AChildLeftOutsideEveryCaseFailsTheRunNamingWhereAndWhat) {
  // Where the program leaves the child, the failure that says so, and how
  // it lists the child: by the guards in the program, or by the shard
  // runner once the program died.
  struct TCase {
    const char* Leave;
    const char* Failure;
    bool ListedByTheRunner;
  };
  const TCase cases[] = {
      {"suite",
       "the suite SleeperLeftBySetUp left child processes running after its cases (started outside them, as in "
       "its set-up or tear-down); they were killed:",
       false},
      {"environment",
       "the test program left child processes running after its suites (started outside them, as in a test "
       "environment's set-up or tear-down); they were killed:",
       false},
      {"killed", "FAILED: belvane_child_leaver shard 1 of 1: processes it started were still running after it "
                 "ended, and were killed:",
       true},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Leave);
    TempDir folder;
    const TShardRun run = RunLeaverShard(folder, test.Leave);
    ASSERT_NE(run.LeftChild, 0) << run.Output;
    EXPECT_NE(run.ExitStatus, 0) << run.Output;
    const auto at = run.Output.find(test.Failure);
    ASSERT_NE(at, std::string::npos) << run.Output;
    // The failure lists the child by its process id and command line.
    const std::string pid = std::to_string(run.LeftChild);
    const std::string line = test.ListedByTheRunner ? "\n" + pid + " sleep 3601\n" : "\n  pid " + pid + ": sleep 3601\n";
    EXPECT_NE(run.Output.find(line, at), std::string::npos) << run.Output;
    EXPECT_FALSE(StillRunning(run.LeftChild)) << run.Output;
  }
}

TEST(CaseGuardsTest, AProgramThatLeavesNothingPasses) {
  TempDir folder;
  const TShardRun run = RunLeaverShard(folder, "");
  EXPECT_EQ(run.ExitStatus, 0) << run.Output;
  EXPECT_EQ(run.LeftChild, 0) << run.Output;
  EXPECT_EQ(run.Output.find("FAILED"), std::string::npos) << run.Output;
}

}  // namespace
}  // namespace belvane::testing
