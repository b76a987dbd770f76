/*
 * Checks that an environment object gives a test private folders through two environment variables
 * and undoes it all when destroyed. The inner scope is the object's lifetime: values read before
 * it are compared inside and again after it, when the folders must be gone and the exception
 * handler set inside must no longer be called.
 */
#include "app/support/AppEnvironment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

TEST(AppEnvironment, GivesEachTestItsOwnFoldersAndPutsEverythingBack) {
  // Both variables must already be set, since a std::string cannot be built from the null that
  // getenv returns otherwise.
  const std::string homeBefore = std::getenv("BELVANE_HOME");
  const std::string runtimeBefore = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path home, runtime;
  {
    TAppEnvironment environment;
    home = environment.Home();
    runtime = environment.Runtime();
    EXPECT_EQ(std::getenv("BELVANE_HOME"), home.string());
    EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), runtime.string());
    EXPECT_NE(home.string(), homeBefore);
    EXPECT_NE(runtime.string(), runtimeBefore);
    for (const auto& folder : {home, runtime}) {
      struct stat info {};
      ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
      // The mask drops the file-type bits, leaving the permissions: owner only.
      EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    dataset::SetExceptionHandler([](std::exception_ptr) { FAIL() << "a test's handler outlived it"; });
  }
  EXPECT_EQ(std::getenv("BELVANE_HOME"), homeBefore);
  EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), runtimeBefore);
  EXPECT_FALSE(std::filesystem::exists(home));
  EXPECT_FALSE(std::filesystem::exists(runtime));
  ::testing::internal::CaptureStderr();
  dataset::HandleException(std::make_exception_ptr(std::runtime_error("Disk full")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Disk full\n");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
