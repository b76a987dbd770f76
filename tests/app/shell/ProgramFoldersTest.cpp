/*
 * Checks how the program finds its folders and reads its general settings. ResolveHomeFolder picks
 * the home folder from given sources alone, while InitProgramFolders works on the real environment
 * and file system, creates the home folder if need be and takes the data folder from belvane.ini
 * there. The last test keeps one TGeneralSettings object while the file changes under it. Folders
 * come back with exactly one trailing slash, which the expected values rely on.
 */
#include "app/shell/ProgramFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "app/shell/GeneralSettings.h"
#include "app/support/AppEnvironment.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TAppEnvironment;
using belvane::testing::TempDir;

// A temporary folder's path has no slash at its end, but the folders under test do, so the
// expected values need one added.
std::string Slashed(const std::filesystem::path& folder) { return folder.string() + "/"; }

// The order is BELVANE_HOME, then the program's own folder if it holds a belvane.ini file, then an
// absolute XDG_DATA_HOME, then .local/share under HOME. The two XDG and HOME choices get a belvane
// folder appended; the first two are used as they are.
TEST(ProgramFolders, ChoosesTheHomeFolderInOrder) {
  TempDir program;
  TempDir portable;
  // The temporary stream is destroyed at the end of this statement, so the file is closed and on
  // disk before it is looked for.
  std::ofstream(portable.File("belvane.ini")) << "[General]\n";
  TempDir folderNamedLikeTheFile;
  // Same name, but a directory: a bare test for existence would wrongly make this program
  // portable.
  std::filesystem::create_directory(folderNamedLikeTheFile.File("belvane.ini"));
  const std::string plain = program.Path().string();
  const std::string withFile = portable.Path().string();
  struct TCase {
    const char* Name;
    THomeSources Sources;
    std::string Expected;
  };
  const TCase cases[] = {
      {"BELVANE_HOME wins over a portable file", {"/srv/belvane", withFile, "/xdg", "/home/ann"}, "/srv/belvane/"},
      {"BELVANE_HOME keeps its trailing slash", {"/srv/belvane/", plain, std::nullopt, "/home/ann"}, "/srv/belvane/"},
      {"an empty BELVANE_HOME counts as unset", {"", plain, "/xdg", "/home/ann"}, "/xdg/belvane/"},
      {"a belvane.ini beside the program makes it portable", {std::nullopt, withFile, "/xdg", "/home/ann"},
       withFile + "/"},
      {"a folder named belvane.ini is no settings file",
       {std::nullopt, folderNamedLikeTheFile.Path().string(), "/xdg", "/home/ann"}, "/xdg/belvane/"},
      {"XDG_DATA_HOME", {std::nullopt, plain, "/xdg/", "/home/ann"}, "/xdg/belvane/"},
      {"a relative XDG_DATA_HOME is ignored", {std::nullopt, plain, "relative/data", "/home/ann"},
       "/home/ann/.local/share/belvane/"},
      {"the default under HOME", {std::nullopt, plain, std::nullopt, "/home/ann"},
       "/home/ann/.local/share/belvane/"},
  };
  for (const TCase& c : cases) EXPECT_EQ(ResolveHomeFolder(c.Sources), c.Expected) << c.Name;
  // With no variable set and no settings file beside the program there is nothing to choose from,
  // and that raises instead of falling back to some folder.
  EXPECT_THROW(ResolveHomeFolder({std::nullopt, plain, std::nullopt, std::nullopt}), std::runtime_error);
}

TEST(ProgramFolders, TheRunningProgramsFolderHoldsThisTest) {
  const std::string folder = RunningProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // The name is that of the test program itself; it must change here if the build target is
  // renamed.
  EXPECT_TRUE(std::filesystem::exists(folder + "belvane_shell_tests"));
}

// The data folder as the settings file gives it, read once at start.
TEST(ProgramFolders, TakesTheDataFolderFromTheSettingsFile) {
  struct TCase {
    const char* Name;
    std::optional<std::string> FileContent;  // nothing: no settings file
    std::string Expected;                    // "~/" stands for the home folder
  };
  const TCase cases[] = {
      {"no settings file", std::nullopt, "~/data/"},
      {"no Data key", "[General]\nPrompt=1\n", "~/data/"},
      {"an absolute folder gets its slash", "[General]\nData=/srv/shop/data\n", "/srv/shop/data/"},
      {"a slash already there stays single", "[General]\nData=/srv/shop/data/\n", "/srv/shop/data/"},
      {"backslashes, relative to the home folder", "[General]\nData=data\\sub\n", "~/data/sub/"},
      {"an empty value is the default, not the root", "[General]\nData=\n", "~/data/"},
      {"blanks only are empty too", "[general]\ndata =   \n", "~/data/"},
  };
  for (const TCase& c : cases) {
    TAppEnvironment environment;
    const std::string home = Slashed(environment.Home());
    const std::string iniFile = home + "belvane.ini";
    if (c.FileContent) std::ofstream(iniFile) << *c.FileContent;
    const TProgramFolders folders = InitProgramFolders("/nowhere/bin/");
    std::string expected = c.Expected;
    // The home folder already ends in a slash, so "~/data/sub/" loses its first two characters and
    // becomes home + "data/sub/".
    if (expected.rfind("~/", 0) == 0) expected = home + expected.substr(2);
    EXPECT_EQ(folders.AppDir, home) << c.Name;
    EXPECT_EQ(folders.IniFileName, iniFile) << c.Name;
    EXPECT_EQ(folders.DataDir, expected) << c.Name;
    // The file exists exactly when the case wrote it: finding the folders must not create a
    // settings file as a side effect.
    EXPECT_EQ(std::filesystem::exists(iniFile), c.FileContent.has_value()) << c.Name << ": reading made the file";
  }
}

TEST(ProgramFolders, CreatesAMissingHomeFolder) {
  TAppEnvironment environment;
  // Two levels are missing, new and belvane, so the folder has to be made together with its
  // parent.
  const std::string home = environment.Home().string() + "/new/belvane";
  setenv("BELVANE_HOME", home.c_str(), 1);
  const TProgramFolders folders = InitProgramFolders("/nowhere/bin/");
  EXPECT_EQ(folders.AppDir, home + "/");
  EXPECT_TRUE(std::filesystem::is_directory(home));
  EXPECT_FALSE(std::filesystem::exists(home + "/data")) << "the data folder is the tool's to make";
}

TEST(ProgramFolders, RaisesWhenTheHomeFolderCannotBeMade) {
  TAppEnvironment environment;
  // A path below a regular file cannot be created whatever rights the user has, so the failure
  // does not depend on who runs the test.
  const std::string blocker = environment.Home().string() + "/file";
  std::ofstream(blocker) << "not a folder";
  setenv("BELVANE_HOME", (blocker + "/belvane").c_str(), 1);
  // Caught by hand because the message is checked too; it must name the folder that could not be
  // made, with its trailing slash.
  try {
    InitProgramFolders("/nowhere/bin/");
    ADD_FAILURE() << "a home folder below a file was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot create the folder \"" + blocker + "/belvane/\""), std::string::npos)
        << e.what();
  }
}

TEST(GeneralSettings, ReadsEachKeyAgainAndWritesItsOwn) {
  TempDir home;
  const std::string appDir = Slashed(home.Path());
  const std::string iniFile = appDir + "belvane.ini";
  // Made before the file exists, so the first reads give the defaults: no prompt, backups in the
  // home folder and data in its data subfolder.
  TGeneralSettings settings(iniFile, appDir);
  EXPECT_FALSE(settings.Prompt());
  EXPECT_EQ(settings.BackupFolder(), appDir);
  EXPECT_EQ(settings.DataFolder(), appDir + "data/");
  EXPECT_FALSE(std::filesystem::exists(iniFile));

  std::ofstream(iniFile) << "[General]\nData=/srv/one\nBackup=\n";
  EXPECT_EQ(settings.DataFolder(), "/srv/one/");
  EXPECT_EQ(settings.BackupFolder(), appDir) << "an empty folder is no folder";
  // Opening the stream empties the file, so the Backup key is gone as well and SetBackupFolder has
  // to add it anew below.
  std::ofstream(iniFile) << "[General]\nData=/srv/two\n";
  EXPECT_EQ(settings.DataFolder(), "/srv/two/") << "a change between two reads must be seen";

  settings.SetPrompt(true);
  settings.SetBackupFolder("/media/usb/");
  EXPECT_TRUE(settings.Prompt());
  EXPECT_EQ(settings.BackupFolder(), "/media/usb/");
  settings.SetPrompt(false);
  std::ifstream file(iniFile);
  const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Setting Prompt a second time replaced its value in place, so it still stands before Backup,
  // and the Data line written from outside is kept.
  EXPECT_EQ(content, "[General]\nData=/srv/two\nPrompt=0\nBackup=/media/usb/\n");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
