/*
 * Exercises a session of the storage engine: its defaults, its private folder, its passwords, its
 * hooks and the data directories it opens. The fixture starts an engine for each test; sessions
 * are either created by the engine, which lists and frees them, or built on the stack with a
 * reference to it. Passwords move between an active and a released list instead of being
 * destroyed, and directories are counted by use. The last test joins these parts: a table with an
 * unwritten change has to be closed while the password state it enciphers with still exists.
 */
#include "engine/storage/DataSession.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "engine/base/OSFiles.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "support/TempDir.h"
#include "tests/engine/storage/TableTestFiles.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using namespace tarn::testing;

// Every test gets its own engine and scratch folder. A session on a test's stack ends with the
// test body, before the engine it refers to is destroyed with the fixture.
class DataSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { engine.Start("tarn.lck"); }

  TDataEngine engine;
  TempDir dir;
};

TEST_F(DataSessionTest, NewSessionHasTheDefaults) {
  TDataSession& session = engine.CreateSession();
  EXPECT_EQ(session.LockRetryCount, 15);
  EXPECT_EQ(session.LockWaitTime, 100);
  EXPECT_EQ(session.ProgressSteps, 20);
  EXPECT_EQ(session.GetProgressStep(), 5);
  EXPECT_EQ(session.LockProtocol, TLockProtocol::lpPessimistic);
  EXPECT_FALSE(session.ForceBufferFlush);
  EXPECT_FALSE(session.StrictChangeDetection);
  EXPECT_EQ(session.GetPrivateDir(), GetTempDirectory());
  // The folder ends in a delimiter, so a file name can be appended to it as it stands.
  EXPECT_EQ(session.GetPrivateDir().back(), '/');
}

TEST_F(DataSessionTest, ProgressStepIsHundredDividedBySteps) {
  TDataSession session(engine);
  // Whole-number division, with 0 steps treated like 1 to avoid dividing by zero: 100 / 3 gives 33
  // and 100 / 20 gives 5. More than 100 steps give a step of 0, as 200 shows.
  const std::pair<std::uint16_t, std::int32_t> cases[] = {{0, 100}, {1, 100}, {3, 33}, {20, 5}, {100, 1}, {200, 0}};
  for (const auto& [steps, step] : cases) {
    session.SetProgressSteps(steps);
    EXPECT_EQ(session.GetProgressStep(), step) << steps;
  }
}

TEST_F(DataSessionTest, PrivateDirIsTrimmedWithADelimiterAndFallsBackToTheCurrentFolder) {
  TDataSession session(engine);
  session.SetPrivateDir("  " + dir.Path().string() + "  ");
  EXPECT_EQ(session.GetPrivateDir(), dir.Path().string() + "/");
  // The path is rewritten as text: backslashes become slashes and the missing delimiter is added.
  session.SetPrivateDir("C:\\work\\temp");
  EXPECT_EQ(session.GetPrivateDir(), "C:/work/temp/");
  session.SetPrivateDir("");
  // An empty folder means the current one, not the temporary folder that a new session starts
  // with.
  EXPECT_EQ(session.GetPrivateDir(), GetCurrentDirectoryText() + "/");
}

TEST_F(DataSessionTest, PasswordsAreKeptOnceAndReusedAfterDeletion) {
  TDataSession session(engine);
  session.AddPassword("");
  EXPECT_EQ(session.ActivePasswordCount(), 0u);
  session.AddPassword("secret");
  // Adding a password that is already active changes nothing, so the count stays at 1.
  session.AddPassword("secret");
  EXPECT_EQ(session.ActivePasswordCount(), 1u);
  TDataPassword* first = session.FindPassword("secret");
  ASSERT_NE(first, nullptr);

  session.AddPassword("Secret");  // case makes another password
  EXPECT_EQ(session.ActivePasswordCount(), 2u);
  EXPECT_FALSE(session.PasswordExists("SECRET"));

  // Deleting moves the password to the released list and keeps the object. Adding the same text
  // again brings back that very object, which is why the pointer taken above still compares equal.
  session.DeletePassword("secret");
  EXPECT_FALSE(session.PasswordExists("secret"));
  EXPECT_EQ(session.ReleasedPasswordCount(), 1u);
  session.AddPassword("secret");
  EXPECT_EQ(session.FindPassword("secret"), first);
  EXPECT_EQ(session.ReleasedPasswordCount(), 0u);

  session.DeleteAllPasswords();
  EXPECT_EQ(session.ActivePasswordCount(), 0u);
  // The two released ones are "secret" and "Secret", which count as different passwords.
  EXPECT_EQ(session.ReleasedPasswordCount(), 2u);
}

TEST_F(DataSessionTest, ACheckValueFindsThePasswordItWasMadeWith) {
  TDataSession session(engine);
  session.AddPassword("alpha");
  session.AddPassword("beta");
  // The check value lets a session recognise a password without the text being stored. It must
  // differ from the plain digest, yet lead back to the password that made it.
  const auto check = session.FindPassword("beta")->MakeCheckValue();
  TDigest digest{};
  ComputeStringDigest("beta", digest);
  EXPECT_FALSE(std::equal(check.begin(), check.end(), digest.begin()));  // enciphered
  EXPECT_EQ(session.FindPasswordByDigest(check), session.FindPassword("beta"));
  session.DeletePassword("beta");
  // The search covers active passwords and skips released ones, although the object for "beta"
  // still exists.
  EXPECT_EQ(session.FindPasswordByDigest(check), nullptr);
}

TEST_F(DataSessionTest, LocalModeSavesAndRestoresThePasswordHandler) {
  TDataSession session(engine);
  int asked = 0;
  session.SetOnPassword([&](TDataSession&) {
    ++asked;
    return true;
  });
  // Entering local mode puts the current handler aside. Removing the handler afterwards affects
  // local mode alone, where DoPassword then answers false, and leaving the mode brings the saved
  // handler back.
  session.SetLocalMode(true);
  session.SetOnPassword(nullptr);
  EXPECT_FALSE(session.DoPassword());
  session.SetLocalMode(false);
  EXPECT_TRUE(session.DoPassword());
  // The call made in local mode reached no handler, so the counter shows the one call made after
  // leaving it.
  EXPECT_EQ(asked, 1);
}

TEST_F(DataSessionTest, DatabaseFolderHookIsAskedAndEmptyWithout) {
  TDataSession session(engine);
  std::string folder = "x";
  session.DoGetDatabaseDirectory("Shop", folder, 255);
  EXPECT_EQ(folder, "");
  session.SetOnGetDatabaseDirectory([](const std::string& name, std::string& out) { out = "/data/" + name; });
  // The last argument limits the length of the answer: "/data/Shop" has 10 characters and is cut
  // to the first 7, "/data/S". Without a hook the text passed in is emptied, as the lines above
  // show.
  session.DoGetDatabaseDirectory("Shop", folder, 7);
  EXPECT_EQ(folder, "/data/S");
}

TEST_F(DataSessionTest, OneFolderOpenedUnderTwoNamesIsOneDirectory) {
  TDataSession session(engine);
  TDataDirectory& first = session.OpenDataDirectory("Shop", "  " + dir.Path().string() + " ", false, false);
  // Directories are matched by their path after trimming and adding the delimiter, not by name.
  // The existing one is returned with its use count raised, and its KeepTablesOpen stays false
  // although this call passes true.
  TDataDirectory& second = session.OpenDataDirectory("Other", dir.Path().string() + "/", false, true);
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first.UseCount, 2u);
  EXPECT_FALSE(first.KeepTablesOpen);
  EXPECT_EQ(first.Path, dir.Path().string() + "/");
  EXPECT_EQ(first.GetDisplayName(), dir.Path().string());

  // With the third argument true the same path no longer finds the shared directory, and a
  // separate one is made.
  TDataDirectory& byName = session.OpenDataDirectory("Other", dir.Path().string(), true, false);
  EXPECT_NE(&byName, &first);
  session.CloseDataDirectory(&byName);

  // Two opens need two closes: the first lowers the use count from 2 to 1 and leaves the directory
  // listed, the second removes it.
  session.CloseDataDirectory(&first);
  EXPECT_EQ(session.DirectoryCount(), 1u);
  EXPECT_TRUE(TSafeObject::IsValid(&first));
  session.CloseDataDirectory(&first);
  EXPECT_EQ(session.DirectoryCount(), 0u);
  session.CloseDataDirectory(&first);  // no longer listed: nothing happens
}

TEST_F(DataSessionTest, MemoryWithoutAFolderHasAnEmptyPath) {
  TDataSession session(engine);
  TDataDirectory& memory = session.OpenDataDirectory("memory", "", false, false);
  EXPECT_EQ(memory.Path, "");
  EXPECT_TRUE(memory.IsInMemory());
  // The current folder gets the folder's lock file: a scratch one, so the
  // test leaves nothing where it was started.
  belvane::testing::TempDir dir;
  // The current folder belongs to the whole process. It is remembered here and restored at the
  // end, after the directory is closed and before the scratch folder is destroyed.
  const std::filesystem::path started = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  TDataDirectory& current = session.OpenDataDirectory("Shop", "", false, false);
  EXPECT_EQ(current.Path, GetCurrentDirectoryText() + "/");
  session.CloseDataDirectory(&current);
  std::filesystem::current_path(started);
}

TEST_F(DataSessionTest, EngineFreesOnlyListedSessions) {
  TDataSession& session = engine.CreateSession();
  EXPECT_EQ(engine.SessionCount(), 1u);
  // Built directly and so not in the engine's list. FreeSession has to look the session up first,
  // as deleting an object that lives on the stack would be fatal.
  TDataSession stranger(engine);
  engine.FreeSession(&stranger);
  EXPECT_EQ(engine.SessionCount(), 1u);
  engine.FreeSession(&session);
  EXPECT_EQ(engine.SessionCount(), 0u);
  engine.FreeSession(&session);
  EXPECT_EQ(engine.SessionCount(), 0u);
}

// The session's tables still encipher with the session's password states
// while they close: freeing the session must close them first.
TEST_F(DataSessionTest, FreeingASessionClosesItsTablesBeforeItsPasswords) {
  TDataSession& session = engine.CreateSession();
  session.AddPassword("pepper");
  TDataDirectory& folder = session.OpenDataDirectory("Shop", dir.Path().string(), false, false);
  // Replaces the factory for table files, so the table below is made of the simple test files
  // whose header and unit sizes the checks at the end rely on.
  folder.TableFiles = MakeTestTableFiles;
  TDataTable& table = folder.CreateTable("spices", TestWriter(0, false, true), false);
  table.SetupEncryption("pepper");
  folder.CloseTable(table, false, false, false, false);
  TDataTable& open = folder.OpenTable("spices", "", true, false, false, false, false, true);
  open.SetupEncryption("pepper");
  TBuffer* unit = nullptr;
  ASSERT_TRUE(open.File(TTableFileKind::Data).GetBuffer(nullptr, 0, 1, false, 0, unit));
  // The unit is changed, marked dirty and released without a flush. The change exists in memory
  // alone until the table closes.
  std::memset(unit->Bytes(), 0x5A, kTestUnitSize);
  unit->Dirty = true;
  open.File(TTableFileKind::Data).ReleaseBuffer(unit);

  session.DeletePassword("pepper");  // released, still owned by the session
  engine.FreeSession(&session);      // closes the exclusive table: it flushes

  TDataSession other(engine);
  other.AddPassword("pepper");
  // The expected bytes come from a different session that holds the same password, so enciphering
  // must depend on the password and not on the session.
  std::vector<std::uint8_t> expected(kTestUnitSize, 0x5A);
  other.FindPassword("pepper")->EncryptBuffer(expected.data(), expected.size());
  const auto bytes = FileBytes(dir.File("spices.dat"));
  // Must hold before the next line steps past the header; on a shorter file that range would be
  // invalid.
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kTestHeaderSize + kTestUnitSize));
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + kTestHeaderSize, bytes.end()), expected);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
