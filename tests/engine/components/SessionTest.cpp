// The session component: activation with the default session first, the
// settings it hands its engine session, names and auto-session names,
// databases opened on demand by name or folder, table names and passwords.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/DatabaseError.h"
#include "engine/base/OSFiles.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnEngine.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnSession.h"
#include "engine/storage/BaseFile.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "tests/engine/components/ComponentErrors.h"
#include "tests/engine/components/ComponentFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::ComponentFixture;
using testing::DatabaseErrorOf;
using testing::MakeField;

// Sessions made here start inactive, and each test brings up just the part it needs. Several tests
// rely on activation happening as a side effect of opening a database.
class SessionTest : public ComponentFixture {
 protected:
  // A session of no owner, freed with the engine component.
  TTarnSession& NewSession(const std::string& name) {
    // The raw pointer is safe to lose when SetSessionName throws on a duplicate name, since the
    // engine component still frees the object.
    auto* session = new TTarnSession(nullptr);
    session->SetSessionName(name);
    return *session;
  }

  void CreateTables(const std::vector<std::string>& names) {
    for (const std::string& name : names) CreateTable(name, {MakeField(0, "Code", dt::Integer, 0, 0)});
  }
};

TEST_F(SessionTest, ASecondSessionActivatesTheDefaultFirstButNotTheOtherWayRound) {
  TTarnSession& shop = NewSession("Shop");
  // Only Shop is activated by hand, so the count of 2 below is Shop's engine session plus the one
  // opened for the default session.
  shop.SetActive(true);
  EXPECT_TRUE(GetDefaultSession().GetActive());
  EXPECT_TRUE(GetEngineComponent().GetActive());
  EXPECT_EQ(GetDataEngine().SessionCount(), 2u);
  EXPECT_NE(shop.GetEngineSession(), GetDefaultSession().GetEngineSession());
  // rfind from position 0 can match only at the start, which makes this a prefix test. The engine
  // session's name is the component's session name, an underscore and a suffix the test leaves
  // open.
  EXPECT_EQ(shop.GetEngineSession()->SessionName.rfind("Shop_", 0), 0u);

  GetDefaultSession().SetActive(false);
  EXPECT_TRUE(shop.GetActive());
  EXPECT_EQ(GetDataEngine().SessionCount(), 1u);
}

TEST_F(SessionTest, AFailedActivationLeavesNoEngineSession) {
  TTarnSession& nameless = *new TTarnSession(nullptr);
  std::vector<std::string> events;
  nameless.SetOnStartup([&](dataset::TComponent&) { events.push_back("startup"); });
  EXPECT_EQ(DatabaseErrorOf([&] { nameless.SetActive(true); }), "Session name is missing");
  EXPECT_FALSE(nameless.GetActive());
  // The count covers the default session too: an activation refused for the missing name must not
  // leave that one open either.
  EXPECT_EQ(GetDataEngine().SessionCount(), 0u);
  // The startup handler runs before the name is checked, so it has been called once although the
  // activation failed.
  EXPECT_EQ(events, std::vector<std::string>{"startup"});
}

TEST_F(SessionTest, SessionNamesAreUniqueWithoutCaseAndFixedWhileActive) {
  TTarnSession& shop = NewSession("Shop");
  // Only the case differs from the default session's name, and that is enough for a clash.
  EXPECT_EQ(DatabaseErrorOf([&] { NewSession("DEFAULT"); }), "Session name 'DEFAULT' already exists");
  shop.SetActive(true);
  EXPECT_EQ(DatabaseErrorOf([&] { shop.SetSessionName("Store"); }),
            "Cannot perform this operation on an active session");
  shop.SetSessionName("Shop");  // unchanged: nothing to refuse
  shop.SetActive(false);
  shop.SetSessionName("Store");
  EXPECT_EQ(GetEngineComponent().FindSession("store"), &shop);
}

TEST_F(SessionTest, LiveSettingsReachAnActiveEngineSessionAndWaitOnAnInactiveOne) {
  TTarnSession& session = GetDefaultSession();
  session.SetLockRetryCount(3);
  session.SetLockWaitTime(7);
  session.SetStrictChangeDetection(true);
  session.SetProgressSteps(150);  // above 100: ignored
  session.SetProgressSteps(40);
  // Sent again after 40 to show that a value out of range keeps the last good one; it is neither
  // cut to 100 nor reset.
  session.SetProgressSteps(150);
  EXPECT_EQ(session.GetProgressSteps(), 40);
  session.SetActive(true);
  // Taken after activation and kept for the rest of the test, so the setters below must reach this
  // same engine session without a new activation.
  TDataSession& engineSession = *session.GetEngineSession();
  EXPECT_EQ(engineSession.LockRetryCount, 3);
  EXPECT_EQ(engineSession.LockWaitTime, 7);
  EXPECT_TRUE(engineSession.StrictChangeDetection);
  EXPECT_FALSE(engineSession.ForceBufferFlush);
  EXPECT_EQ(engineSession.ProgressSteps, 40);
  EXPECT_TRUE(engineSession.GetLocalMode());

  session.SetLockRetryCount(9);
  session.SetForceBufferFlush(true);
  session.SetLockProtocol(TLockProtocol::lpOptimistic);
  // 101 is the first value past the limit; the engine session has to stay at 40 as well as the
  // component.
  session.SetProgressSteps(101);
  EXPECT_EQ(engineSession.LockRetryCount, 9);
  EXPECT_TRUE(engineSession.ForceBufferFlush);
  EXPECT_EQ(engineSession.LockProtocol, TLockProtocol::lpOptimistic);
  EXPECT_EQ(engineSession.ProgressSteps, 40);
}

TEST_F(SessionTest, AnEmptyPrivateFolderKeepsTheSystemTemporaryFolder) {
  TTarnSession& session = GetDefaultSession();
  session.SetActive(true);
  const std::string temporary = session.GetEngineSession()->GetPrivateDir();
  EXPECT_EQ(temporary, GetTempDirectory());

  session.SetPrivateDir(FolderPath());
  // The engine session stores the folder with a trailing slash, whereas the component is given it
  // without one.
  EXPECT_EQ(session.GetEngineSession()->GetPrivateDir(), FolderPath() + "/");
  session.SetPrivateDir("");
  EXPECT_EQ(session.GetEngineSession()->GetPrivateDir(), temporary);

  // Handed on at activation only when set.
  TTarnSession& other = NewSession("Other");
  other.SetPrivateDir(FolderPath());
  other.SetActive(true);
  EXPECT_EQ(other.GetEngineSession()->GetPrivateDir(), FolderPath() + "/");
}

TEST_F(SessionTest, OpenDatabaseMakesTemporaryDatabasesForFoldersAndTheMemoryDatabase) {
  CreateTables({"customer"});
  TTarnSession& session = GetDefaultSession();
  // Set before the open because a temporary database takes its KeepConnection from the session, as
  // the check on the folder's database shows.
  session.SetKeepConnections(false);

  // Nothing activates the session first: OpenDatabase does it, which is why the engine session can
  // be read at the end. The path given also serves as the database's name, so the same string
  // finds it again.
  TTarnDatabase& folder = session.OpenDatabase(FolderPath());
  EXPECT_TRUE(folder.IsTemporary());
  EXPECT_TRUE(folder.GetConnected());
  EXPECT_EQ(folder.GetDirectory(), FolderPath());
  EXPECT_EQ(folder.GetDatabaseName(), FolderPath());
  EXPECT_EQ(folder.GetDataDirectory()->Path, FolderPath() + "/");
  EXPECT_FALSE(folder.GetKeepConnection());
  // The same name finds the same database and counts one more user.
  EXPECT_EQ(&session.OpenDatabase(FolderPath()), &folder);
  EXPECT_EQ(folder.GetUserCount(), 2);

  TTarnDatabase& memory = session.OpenDatabase("memory");
  EXPECT_TRUE(memory.GetDataDirectory()->IsInMemory());
  EXPECT_EQ(memory.GetDirectory(), "");

  // At no users a temporary database without KeepConnection is freed.
  session.CloseDatabase(folder);
  EXPECT_EQ(session.FindDatabase(FolderPath()), &folder);
  // Users go 2, 1, 0 over the two closes, and this one frees the object. The reference is dangling
  // from here on, so the checks that follow look the database up by path. The memory database is
  // the one still counted.
  session.CloseDatabase(folder);
  EXPECT_EQ(session.FindDatabase(FolderPath()), nullptr);
  EXPECT_EQ(session.GetDatabaseCount(), 1u);
  EXPECT_EQ(session.GetEngineSession()->DirectoryCount(), 1u);
}

TEST_F(SessionTest, AFailedOpenFreesTheTemporaryDatabase) {
  TTarnSession& session = GetDefaultSession();
  const std::string blocked = BlockedFolder();
  EXPECT_THROW(session.OpenDatabase(blocked), ETarnEngineError);
  // The database object is made before its folder is opened, so the failure has to remove it
  // again, or a later lookup by this path would find one that never connected.
  EXPECT_EQ(session.FindDatabase(blocked), nullptr);
  EXPECT_EQ(session.GetDatabaseCount(), 0u);
}

TEST_F(SessionTest, GetTableNamesListsTheFolderAndKeepsItsDatabaseOnlyWithKeepConnections) {
  CreateTables({"customer", "invoice"});
  TTarnSession& session = GetDefaultSession();
  // False goes first: the pass with true leaves a connected database behind, which the other pass
  // would then find.
  for (bool keep : {false, true}) {
    session.SetKeepConnections(keep);
    // The stale entry shows that the list is replaced, not added to. Sorting follows because the
    // test does not depend on the order of the listing.
    std::vector<std::string> names = {"stale"};
    session.GetTableNames(FolderPath(), names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"customer", "invoice"})) << keep;
    TTarnDatabase* database = session.FindDatabase(FolderPath());
    if (!keep) {
      EXPECT_EQ(database, nullptr);
    } else {
      ASSERT_NE(database, nullptr);
      EXPECT_TRUE(database->GetConnected());
      // Kept open with no users: the listing gave back its own use, and only KeepConnections holds
      // the database.
      EXPECT_EQ(database->GetUserCount(), 0);
    }
  }
}

TEST_F(SessionTest, DeactivationFreesTheDatabasesItMadeAndClosesTheOthers) {
  TTarnSession& session = GetDefaultSession();
  auto* own = new TTarnDatabase(&session);
  own->SetDatabaseName("Own");
  own->SetDirectory(FolderPath());
  own->Open();
  // Same folder as the database above, but the lookup goes by name, and "Own" is not the path. A
  // second, temporary database is made, hence the count of 2.
  session.OpenDatabase(FolderPath());
  ASSERT_EQ(session.GetDatabaseCount(), 2u);

  session.SetActive(false);
  EXPECT_EQ(session.GetDatabaseCount(), 1u);
  EXPECT_EQ(session.GetDatabase(0), own);
  EXPECT_FALSE(own->GetConnected());
}

TEST_F(SessionTest, PasswordsNeedAnActiveSessionAndRequestsAskOnPassword) {
  TTarnSession& session = GetDefaultSession();
  EXPECT_EQ(DatabaseErrorOf([&] { session.AddPassword("secret"); }), "Cannot perform this operation on an inactive session");
  EXPECT_EQ(DatabaseErrorOf([&] { session.RemoveAllPasswords(); }), "Cannot perform this operation on an inactive session");

  session.SetActive(true);
  session.AddPassword("secret");
  EXPECT_TRUE(session.GetEngineSession()->PasswordExists("secret"));
  session.RemovePassword("secret");
  EXPECT_FALSE(session.GetEngineSession()->PasswordExists("secret"));

  // Without a handler nobody can answer: the engine gives up.
  EXPECT_FALSE(session.GetEngineSession()->DoPassword());
  // The handler is given proceed as false and must set it to true for DoPassword to succeed. It
  // adds the password itself, so the engine session already holds it when DoPassword returns.
  session.SetOnPassword([&](dataset::TComponent& sender, bool& proceed) {
    EXPECT_EQ(&sender, &session);
    EXPECT_FALSE(proceed);
    static_cast<TTarnSession&>(sender).AddPassword("given");
    proceed = true;
  });
  EXPECT_TRUE(session.GetEngineSession()->DoPassword());
  EXPECT_TRUE(session.GetEngineSession()->PasswordExists("given"));
}

TEST_F(SessionTest, AnAutoSessionIsNamedAfterItsComponentAndNamesTheDatabasesAndDataSetsBesideIt) {
  auto owner = std::make_unique<dataset::TComponent>(nullptr);
  auto* database = new TTarnDatabase(owner.get());
  EXPECT_EQ(database->GetSession(), &GetDefaultSession());
  auto* query = new TTarnQuery(owner.get());
  auto* session = new TTarnSession(owner.get());
  session->SetName("Orders");
  // The database and the query were created before the session and belonged to the default one;
  // turning this on moves them over. The name is the component's name, an underscore and a number:
  // "Orders" and 1 give "Orders_1".
  session->SetAutoSessionName(true);
  EXPECT_EQ(session->GetSessionName(), "Orders_1");
  EXPECT_EQ(database->GetSessionName(), "Orders_1");
  EXPECT_EQ(database->GetSession(), session);
  EXPECT_EQ(query->GetSessionName(), "Orders_1");
  // The message starts with the component's name because this session has one; Shop above, never
  // given a component name, gets it without a prefix.
  EXPECT_EQ(DatabaseErrorOf([&] { session->SetSessionName("Mine"); }),
            "Orders: Cannot perform this operation on the active auto-session");
  EXPECT_EQ(DatabaseErrorOf([&] { new TTarnSession(owner.get()); }), "This auto-session already exists");

  // A second auto-session elsewhere takes the next number; a number given
  // back is taken again.
  auto other = std::make_unique<dataset::TComponent>(nullptr);
  auto* second = new TTarnSession(other.get());
  second->SetName("Stock");
  second->SetAutoSessionName(true);
  // Numbers are shared by all auto-sessions, not counted per name: Stock is the first of its name
  // and still gets 2, as Orders holds 1.
  EXPECT_EQ(second->GetSessionName(), "Stock_2");
  // Gives number 1 back but keeps the name, so Misc_1 can follow while Orders_1 is still in use as
  // a plain session name.
  session->SetAutoSessionName(false);
  EXPECT_EQ(session->GetSessionName(), "Orders_1");
  auto* third = new TTarnSession(nullptr);
  third->SetName("Misc");
  third->SetAutoSessionName(true);
  EXPECT_EQ(third->GetSessionName(), "Misc_1");

  // Only one session may share an owner with an auto-session.
  auto* late = new TTarnSession(owner.get());
  EXPECT_EQ(DatabaseErrorOf([&] { late->SetAutoSessionName(true); }),
            "The active auto-session can be the only active session");
}

TEST_F(SessionTest, FreeingASessionLeavesItsDatabaseClosedOnTheDefaultSession) {
  TTarnSession& shop = NewSession("Shop");
  // Has no owner, so it outlives the session deleted below.
  auto database = std::make_unique<TTarnDatabase>(nullptr);
  database->SetSessionName("Shop");
  EXPECT_EQ(database->GetSession(), &shop);
  database->SetDatabaseName("Stock");
  database->SetDirectory(FolderPath());
  // Opening the database activates its session, as the check that follows confirms.
  database->Open();
  ASSERT_TRUE(shop.GetActive());

  // Valid because NewSession allocates with new. The session must also leave the engine
  // component's list here, or it would be freed a second time, and shop may not be used after
  // this.
  delete &shop;
  EXPECT_FALSE(database->GetConnected());
  EXPECT_EQ(database->GetSessionName(), "");
  EXPECT_EQ(database->GetSession(), &GetDefaultSession());
  // The database is now registered with the default session under its own name, found without
  // regard to case. Its folder setting survived the move, so it can simply be opened again.
  EXPECT_EQ(GetDefaultSession().FindDatabase("stock"), database.get());
  database->Open();
  EXPECT_EQ(database->GetDataDirectory()->Path, FolderPath() + "/");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
