#include "app/shell/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/support/AppEnvironment.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TAppEnvironment;

// A forked process that takes the lock and keeps it until told to end. The
// path is worked out before the fork; the child only locks, answers through
// a pipe whether another process held the lock, waits and leaves with
// _exit, so nothing of the test's Qt or gtest state runs in it.
class TLockingChild {
 public:
  explicit TLockingChild(const std::string& lockPath) {
    int answer[2];
    int release[2];
    if (::pipe(answer) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
    FPid = ::fork();
    if (FPid == 0) {
      ::close(answer[0]);
      ::close(release[1]);
      char held = 0;
      {
        TSingleInstance instance(lockPath);
        held = instance.HeldByAnother() ? 1 : 0;
        (void)!::write(answer[1], &held, 1);
        char ignored;
        (void)!::read(release[0], &ignored, 1);
      }
      ::_exit(0);
    }
    ::close(answer[1]);
    ::close(release[0]);
    FAnswer = answer[0];
    FRelease = release[1];
  }
  ~TLockingChild() { End(); }

  // Whether the child found the lock held by another process.
  bool FoundHeld() {
    char held = 0;
    EXPECT_EQ(::read(FAnswer, &held, 1), 1);
    return held != 0;
  }

  void End() {
    if (FPid <= 0) return;
    ::close(FRelease);
    ::close(FAnswer);
    int status = 0;
    ::waitpid(FPid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    FPid = -1;
  }

 private:
  pid_t FPid = -1;
  int FAnswer = -1;
  int FRelease = -1;
};

TEST(SingleInstance, TheLockFileLiesInTheRuntimeFolderWhateverTheProgramsFolder) {
  TAppEnvironment environment;
  EXPECT_EQ(SingleInstanceLockPath(), environment.Runtime().string() + "/belvane.lock");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(SingleInstanceLockPath(), "/tmp/belvane-" + std::to_string(::getuid()) + ".lock");
  setenv("XDG_RUNTIME_DIR", "", 1);
  EXPECT_EQ(SingleInstanceLockPath(), "/tmp/belvane-" + std::to_string(::getuid()) + ".lock");
}

TEST(SingleInstance, AnotherProcessHoldingTheLockStopsThisOne) {
  TAppEnvironment environment;
  const std::string lockPath = SingleInstanceLockPath();
  {
    TLockingChild child(lockPath);
    ASSERT_FALSE(child.FoundHeld());
    TSingleInstance second(lockPath);
    EXPECT_TRUE(second.HeldByAnother());
  }
  TSingleInstance afterTheChild(lockPath);
  EXPECT_FALSE(afterTheChild.HeldByAnother()) << "the lock must go with the process that held it";
  struct stat status {};
  ASSERT_EQ(::stat(lockPath.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(SingleInstance, ThisProcessKeepsTheLockUntilItsInstanceEnds) {
  TAppEnvironment environment;
  const std::string lockPath = SingleInstanceLockPath();
  {
    TSingleInstance first(lockPath);
    ASSERT_FALSE(first.HeldByAnother());
    TLockingChild child(lockPath);
    EXPECT_TRUE(child.FoundHeld());
  }
  TLockingChild child(lockPath);
  EXPECT_FALSE(child.FoundHeld());
}

TEST(SingleInstance, ALockFileThatCannotBeOpenedLetsTheProgramRun) {
  TAppEnvironment environment;
  const std::string missingFolder = environment.Runtime().string() + "/missing/belvane.lock";
  EXPECT_FALSE(TSingleInstance(missingFolder).HeldByAnother());
  // A planted link is never followed, so it cannot make the program create
  // or lock a file elsewhere.
  const std::string target = environment.Home().string() + "/elsewhere";
  const std::string link = environment.Runtime().string() + "/belvane.lock";
  std::filesystem::create_symlink(target, link);
  EXPECT_FALSE(TSingleInstance(link).HeldByAnother());
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
