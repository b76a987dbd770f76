// A test program for the case guards' own test: it starts, in a session of
// its own, a child that outlives where it was started, at the place
// BELVANE_LEAVE_CHILD names ("suite": a suite's set-up; "environment": a
// test environment's set-up; "killed": a suite's set-up, then the program
// dies in a case; anything else: nowhere), and writes the child's process
// id to the file BELVANE_LEFT_CHILD_PID.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

std::string Leave() {
  const char* where = std::getenv("BELVANE_LEAVE_CHILD");
  return where != nullptr ? where : "";
}

// As a suite's set-up might start a server and forget it: the shell's
// background job is no group leader, so setsid makes the sleep a session
// of its own in place, and $! is its process id.
// It returns once the child runs sleep, so that a guard finds it by its
// own command line rather than the shell's it is still leaving.
void StartSleeperInItsOwnSession() {
  const std::string pidFile = std::getenv("BELVANE_LEFT_CHILD_PID");
  const std::string command = "setsid sleep 3601 & echo $! > '" + pidFile + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  pid_t pid = 0;
  std::ifstream(pidFile) >> pid;
  ASSERT_GT(pid, 0);
  const std::string sleeping("sleep\0" "3601\0", 11);
  for (int wait = 0; wait < 1000; ++wait) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (line == sleeping) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  FAIL() << "the child " << pid << " never ran sleep";
}

class SleeperLeftBySetUp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Leave() == "suite" || Leave() == "killed") StartSleeperInItsOwnSession();
  }
};

TEST_F(SleeperLeftBySetUp, RunsItsCase) {
  if (Leave() == "killed") raise(SIGKILL);
  SUCCEED();
}

class SleeperLeftByEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (Leave() == "environment") StartSleeperInItsOwnSession();
  }
};

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new SleeperLeftByEnvironment);

}  // namespace
