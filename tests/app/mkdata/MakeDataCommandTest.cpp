/*
 * Checks the folder-making command at two levels. Most tests call RunMakeData in this process,
 * with string streams for its output and a manual clock that makes the seller's identifier
 * predictable, then look at the exit status, the exact text and the tables. The last test starts
 * the built program as a child process, to cover its real arguments, streams and exit code. The
 * data folder is named but not created beforehand, so whether it exists tells if a run made
 * anything.
 */
#include "app/mkdata/MakeDataCommand.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/support/AppEnvironment.h"
#include "app/support/ManualClock.h"
#include "app/support/TableColumn.h"
#include "dataset/Field.h"
#include "engine/components/TarnEngine.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Repeats a whole string, which the std::string constructor cannot do for a character of more than
// one byte: 51 times \xC3\xA9 is 51 characters in 102 bytes.
std::string Repeated(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

class MakeDataCommandTest : public ::testing::Test {
 protected:
  // Both streams are emptied first, so a test that runs the command several times judges each run
  // by its own output.
  int Run(const std::vector<std::string>& arguments) {
    Out.str({});
    Err.str({});
    return RunMakeData(arguments, Out, Err, Clock);
  }

  std::vector<std::string> Column(const std::string& tableName, const std::string& field) {
    return TableColumn(Data.string(), tableName, field);
  }

  TAppEnvironment Environment;
  // Data lies below this folder and is left uncreated, and so it has to be declared after it.
  TempDir Folder;
  const std::filesystem::path Data = Folder.Path() / "data";
  // Its first identifier of a run is DjaTb6Lm.
  TManualClock Clock{2006, 11, 9, 22, 30, 35, 120};
  std::ostringstream Out;
  std::ostringstream Err;
};

TEST_F(MakeDataCommandTest, BadArgumentsExitOneWithTheReasonAndMakeNothing) {
  const std::string usage = "usage: belvane-mkdata FOLDER [--seller NAME]\n";
  const std::string data = Data.string();
  struct TCase {
    std::vector<std::string> Arguments;
    std::string Reason;
  };
  // An option's value is taken before folders are counted: in the third case Ann is the seller's
  // name, not the folder.
  const TCase cases[] = {
      {{}, "no folder given"},
      {{""}, "no folder given"},
      {{"--seller", "Ann"}, "no folder given"},
      {{data, "--seller"}, "--seller needs a name"},
      {{data, "--seller", ""}, "--seller needs a name"},
      {{data, "--seller", "Ann", "--seller", "Bob"}, "--seller is given twice"},
      {{data, "--force"}, "unknown option --force"},
      {{data, data + "2"}, "more than one folder: " + data + ", " + data + "2"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Reason);
    EXPECT_EQ(Run(c.Arguments), 1);
    // The whole text is compared: wrong arguments give the reason and then the usage line, whereas
    // a refused name further down gives the reason alone.
    EXPECT_EQ(Err.str(), "belvane-mkdata: " + c.Reason + "\n" + usage);
    EXPECT_EQ(Out.str(), "");
  }
  // One look after the loop is enough, since a folder made by any of the cases would still be
  // there.
  EXPECT_FALSE(std::filesystem::exists(Data));
}

TEST_F(MakeDataCommandTest, SellerGetsANewIdentifierAndTheNameAsTableText) {
  // The name arrives as UTF-8 and is stored with one byte a character: \xC3\xAB becomes \xEB and
  // \xC3\xBC becomes \xFC.
  ASSERT_EQ(Run({Data.string(), "--seller", "Zoë Müller"}), 0) << Err.str();
  EXPECT_EQ(Err.str(), "");
  EXPECT_NE(Out.str().find("Created table customer\n"), std::string::npos) << Out.str();
  EXPECT_NE(Out.str().find("Added 8 report names\nAdded the seller\n"), std::string::npos) << Out.str();
  EXPECT_EQ(Column("user", "UserID"), std::vector<std::string>{"DjaTb6Lm"});
  EXPECT_EQ(Column("user", "Name"), std::vector<std::string>{"Zo\xEB M\xFCller"});

  // Nothing to do the second time: nothing said.
  ASSERT_EQ(Run({Data.string(), "--seller", "Bob"}), 0) << Err.str();
  EXPECT_EQ(Out.str(), "");
  EXPECT_EQ(Column("user", "Name"), std::vector<std::string>{"Zo\xEB M\xFCller"});
}

// The engine would store a long name cut to the field's 50 characters and
// report success; the seller would find a different name on every invoice.
TEST_F(MakeDataCommandTest, SellerNameTheTablesCannotHoldIsRefusedBeforeAnythingIsMade) {
  struct TCase {
    std::string Name;
    std::string Reason;
  };
  // The first name has a character with no place in the tables' character set. The other two are
  // one character too long, the last to show that characters and not bytes are counted.
  const TCase cases[] = {
      {"Caf\xE2\x98\x95", "The character \"\xE2\x98\x95\" cannot be stored in this field."},
      {std::string(51, 'A'), "The seller's name is longer than 50 characters"},
      {Repeated("\xC3\xA9", 51), "The seller's name is longer than 50 characters"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Reason);
    EXPECT_EQ(Run({Data.string(), "--seller", c.Name}), 1);
    EXPECT_EQ(Err.str(), "belvane-mkdata: " + c.Reason + "\n");
    EXPECT_FALSE(std::filesystem::exists(Data));
  }
  // Fifty characters fit, though the command line spells them in 100 bytes.
  ASSERT_EQ(Run({Data.string(), "--seller", Repeated("\xC3\xA9", 50)}), 0) << Err.str();
  EXPECT_EQ(Column("user", "Name"), std::vector<std::string>{std::string(50, '\xE9')});
}

TEST_F(MakeDataCommandTest, RelativeFolderIsTakenFromTheWorkingFolderWithBackslashesAsSlashes) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(Folder.Path());
  const int status = Run({"shop\\data"});
  // The working folder belongs to the whole process. It is put back before the ASSERT, which
  // returns on failure and would leave later tests in a folder about to be deleted.
  std::filesystem::current_path(before);
  ASSERT_EQ(status, 0) << Err.str();
  EXPECT_TRUE(std::filesystem::exists(Folder.Path() / "shop" / "data" / "emaillog.dat"));

  // A leading backslash names the root, wherever the tool runs.
  std::string rooted = (Folder.Path() / "rooted").string();
  // Turns the leading slash round too, so the argument is an absolute path written with
  // backslashes only.
  std::replace(rooted.begin(), rooted.end(), '/', '\\');
  ASSERT_EQ(Run({rooted}), 0) << Err.str();
  EXPECT_TRUE(std::filesystem::exists(Folder.Path() / "rooted" / "emaillog.dat"));
}

TEST_F(MakeDataCommandTest, TableOfAnotherShapeIsNamedAndTheRunStillSucceeds) {
  // The folder has to exist before the query can create a table in it.
  std::filesystem::create_directories(Data);
  {
    // A state table whose State field holds whole names.
    tarn::TTarnQuery query;
    query.SetDatabaseName(Data.string());
    query.SetSQL("CREATE TABLE \"state\" (\"StateID\" VARCHAR(8), \"State\" VARCHAR(30), PRIMARY KEY (\"StateID\"))");
    query.ExecuteSQL();
  }
  // Runs after the query above is destroyed and before the file is read, so that the bytes are
  // those of a closed table.
  tarn::FreeEngineComponents();
  const std::string stateData = FileBytes(Data / "state.dat");
  // An empty string here would let the comparison at the end pass without a table.
  ASSERT_FALSE(stateData.empty());

  ASSERT_EQ(Run({Data.string()}), 0);
  // The notice goes to the error stream although the status is 0, so a script cannot take text
  // there for a failure.
  EXPECT_EQ(Err.str(), "Left table state alone: its fields or indexes differ from the program's\n");
  EXPECT_EQ(Out.str().find("Created table state\n"), std::string::npos) << Out.str();
  EXPECT_NE(Out.str().find("Created table zip\n"), std::string::npos) << Out.str();
  tarn::FreeEngineComponents();
  EXPECT_EQ(FileBytes(Data / "state.dat"), stateData);
}

// Status stays -1 unless the child ended by itself, so a failed pipe or fork, or a child killed by
// a signal, matches no expected exit code.
struct TProgramRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// Runs the built program with these arguments in a child process; its
// standard output goes to OutFile.
TProgramRun RunProgram(std::vector<std::string> arguments, const std::filesystem::path& outFile) {
  arguments.insert(arguments.begin(), "belvane-mkdata");
  std::vector<char*> argv;
  // The pointers lead into the strings of arguments, so they are taken only after the insert,
  // which can move the strings, and the vector must not change before execv.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    // Mode w empties the file, so output of an earlier run is not read again. On failure the child
    // leaves by _exit, which skips the exit handlers and buffered output it inherited from the
    // test program.
    if (freopen(outFile.c_str(), "w", stdout) == nullptr) _exit(126);
    execv(BELVANE_MKDATA_PROGRAM, argv.data());
    // Reached only if execv failed, as it does not return otherwise.
    _exit(127);
  }
  // The parent must close its own writing end, or read would never report the end and the loop
  // below would hang.
  close(pipeFds[1]);
  TProgramRun run;
  char buffer[256];
  // Drained before waitpid: a child that filled the pipe would otherwise wait for a reader while
  // the parent waited for it.
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    run.Err.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) run.Status = WEXITSTATUS(status);
  run.Out = FileBytes(outFile);
  return run;
}

// The built program, run as the user runs it.
TEST(MakeDataProgram, ExitsOneWithTheReasonForABadArgumentAndZeroOnceTheFolderIsMade) {
  TempDir folder;
  const std::string data = (folder.Path() / "data").string();
  const std::filesystem::path out = folder.Path() / "out.txt";
  const TProgramRun bad = RunProgram({data, "--colour"}, out);
  EXPECT_EQ(bad.Status, 1);
  EXPECT_EQ(bad.Err, "belvane-mkdata: unknown option --colour\nusage: belvane-mkdata FOLDER [--seller NAME]\n");
  EXPECT_EQ(bad.Out, "");
  EXPECT_FALSE(std::filesystem::exists(data));

  const TProgramRun good = RunProgram({data, "--seller", "Ann"}, out);
  EXPECT_EQ(good.Status, 0);
  EXPECT_EQ(good.Err, "");
  // Only the beginning is compared: the first two tables, in the order they are made.
  EXPECT_EQ(good.Out.rfind("Created table customer\nCreated table invoice\n", 0), 0u) << good.Out;
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "data" / "user.dat"));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
