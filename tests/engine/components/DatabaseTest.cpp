// The database component: its name and folder rules, connecting to a
// folder or the in-memory database in its session, the connect events,
// and the folder's transactions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/DatabaseError.h"
#include "engine/base/EngineError.h"
#include "engine/base/LittleEndian.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnEngine.h"
#include "engine/components/TarnSession.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/BaseFile.h"
#include "engine/storage/DataDirectory.h"
#include "tests/engine/components/ComponentErrors.h"
#include "tests/engine/components/ComponentFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::ComponentFixture;
using testing::DatabaseErrorOf;
using testing::MakeField;

// DatabaseErrorOf answers with the whole message, so this has to match the component's text to the
// letter.
constexpr const char* kDatabaseOpen = "Cannot perform this operation on an open database";

class DatabaseTest : public ComponentFixture {
 protected:
  // A database of the default session on the scratch folder, not yet
  // connected.
  std::unique_ptr<TTarnDatabase> NewDatabase(const std::string& name = "Shop") {
    // The unique_ptr destroys the database when the test body ends, before the fixture's TearDown
    // runs.
    auto database = std::make_unique<TTarnDatabase>(nullptr);
    database->SetDatabaseName(name);
    database->SetDirectory(FolderPath());
    return database;
  }

  // The number of records of Table, read through a cursor of the database.
  static std::int32_t RecordCount(TTarnDatabase& database, const std::string& table) {
    // The database must be connected by now, since the cursor works directly on its data
    // directory. The cursor is gone again on return, so a count leaves no table open behind it.
    TDataCursor cursor(*database.GetDataDirectory());
    cursor.SetTableName(table);
    cursor.Open();
    return cursor.GetRecordCount();
  }

  // Appends one record below the dataset level: a blank record image is built, the code is written
  // into it, and the cursor stores it. Because it goes through the database's own directory, the
  // record belongs to whatever transaction is active there.
  static void AppendCode(TTarnDatabase& database, const std::string& table, std::int32_t code) {
    TDataCursor cursor(*database.GetDataDirectory());
    cursor.SetTableName(table);
    cursor.Open();
    // The record size is asked for only after Open, when the cursor knows the table's layout.
    std::vector<std::uint8_t> image(cursor.GetRecordSize(), 0);
    const TFieldDescriptor& field = cursor.GetFieldDescByName("Code");
    // The value is passed as raw bytes, so code has to be a 32-bit integer to fit the Integer
    // field.
    cursor.SetFieldValue(field.FieldNumber, image, false, false, reinterpret_cast<const std::uint8_t*>(&code));
    cursor.AppendRecord(image.data());
  }
};

TEST_F(DatabaseTest, DirectoryIsKeptWithSlashesAndNoTrailingDelimiter) {
  auto database = std::make_unique<TTarnDatabase>(nullptr);
  // Each pair is the folder given and the folder stored. In the third, the outer blanks go,
  // backslashes become slashes and the last delimiter is dropped. A lone "/" stays, since without
  // it the root would turn into an empty folder.
  const std::pair<const char*, const char*> cases[] = {
      {"/d//", "/d"}, {"/", "/"}, {" \\data\\shop\\ ", "/data/shop"}, {"rel/dir/", "rel/dir"}, {"", ""},
  };
  for (const auto& [given, stored] : cases) {
    database->SetDirectory(given);
    EXPECT_EQ(database->GetDirectory(), stored) << given;
  }
}

TEST_F(DatabaseTest, ADatabaseNameIsAPlainName) {
  auto database = std::make_unique<TTarnDatabase>(nullptr);
  // The second case reports 'a/b' for a\b: the backslash has already become a slash when the
  // message is built.
  const std::pair<const char*, const char*> refused[] = {
      {"a/b", "Database name 'a/b' is not valid"},
      {"a\\b", "Database name 'a/b' is not valid"},
      {"c:shop", "Database name 'c:shop' is not valid"},
  };
  // The capture gives the lambda its own variable, because C++17 does not let a lambda capture a
  // structured binding.
  for (const auto& [name, message] : refused)
    EXPECT_EQ(DatabaseErrorOf([&, name = name] { database->SetDatabaseName(name); }), message);
  // The refused names left nothing behind, and a plain one is still accepted afterwards.
  EXPECT_EQ(database->GetDatabaseName(), "");
  database->SetDatabaseName("Shop");
  EXPECT_EQ(database->GetDatabaseName(), "Shop");
}

TEST_F(DatabaseTest, ANameTakenInTheSessionIsRefusedUnlessAnUnusedTemporaryDatabaseHasIt) {
  // Holds the name without ever connecting; a closed database reserves its name just as well.
  // "SHOP" collides with it because case is ignored.
  auto first = NewDatabase("Shop");
  auto second = std::make_unique<TTarnDatabase>(nullptr);
  EXPECT_EQ(DatabaseErrorOf([&] { second->SetDatabaseName("SHOP"); }), "Database name 'SHOP' already exists");

  // Another session may use the name.
  auto* other = new TTarnSession(nullptr);
  other->SetSessionName("Other");
  auto elsewhere = std::make_unique<TTarnDatabase>(other);
  elsewhere->SetDatabaseName("Shop");

  TTarnSession& session = GetDefaultSession();
  // No component is called Memory, so the session makes a temporary one and counts this call as a
  // use of it. While that use lasts, the name is refused to others.
  TTarnDatabase& temporary = session.OpenDatabase("Memory");
  ASSERT_TRUE(temporary.IsTemporary());
  EXPECT_EQ(DatabaseErrorOf([&] { second->SetDatabaseName("memory"); }), "Database name 'memory' already exists");
  session.CloseDatabase(temporary);  // kept connected, but unused now
  ASSERT_EQ(session.FindDatabase("Memory"), &temporary);
  // Taking the name removes the temporary database from the session, so the reference to it is not
  // used after this point.
  second->SetDatabaseName("memory");
  EXPECT_EQ(session.FindDatabase("Memory"), second.get());
  // The two are first and second; the database in the other session is not counted here.
  EXPECT_EQ(session.GetDatabaseCount(), 2u);
}

TEST_F(DatabaseTest, ConnectingOpensTheFolderInTheSessionWithItsEvents) {
  auto database = NewDatabase();
  std::vector<std::string> events;
  // Builds the handler for one event. The label is captured by value because the handler outlives
  // this call, and the connection state is noted at the moment the event fires.
  auto record = [&](const char* what) {
    return [&events, &database, what](dataset::TComponent& sender) {
      EXPECT_EQ(&sender, database.get());
      events.push_back(std::string(what) + (database->GetConnected() ? " connected" : " closed"));
    };
  };
  database->SetBeforeConnect(record("before connect"));
  database->SetAfterConnect(record("after connect"));
  database->SetBeforeDisconnect(record("before disconnect"));
  database->SetAfterDisconnect(record("after disconnect"));

  database->Open();
  EXPECT_TRUE(GetDefaultSession().GetActive());
  ASSERT_NE(database->GetDataDirectory(), nullptr);
  // The engine's path ends in a slash, although the component keeps its folder without one.
  EXPECT_EQ(database->GetDataDirectory()->Path, FolderPath() + "/");
  EXPECT_EQ(database->GetDataDirectory()->DatabaseName, "Shop");
  EXPECT_EQ(&database->GetDataDirectory()->Session, GetDefaultSession().GetEngineSession());
  database->Open();  // already connected: no events
  // Closing here also matters for lifetimes: events is declared after database and destroyed
  // first, so no handler may still run by then.
  database->Close();
  EXPECT_EQ(GetDefaultSession().GetEngineSession()->DirectoryCount(), 0u);
  // Four entries in all show that the second Open was silent. Each "before" event still sees the
  // old state and each "after" event the new one.
  EXPECT_EQ(events, (std::vector<std::string>{"before connect closed", "after connect connected",
                                              "before disconnect connected", "after disconnect closed"}));
}

TEST_F(DatabaseTest, ConnectingNeedsANameAndAKnownSession) {
  auto nameless = std::make_unique<TTarnDatabase>(nullptr);
  EXPECT_EQ(DatabaseErrorOf([&] { nameless->Open(); }), "Database name is missing");
  auto database = NewDatabase();
  database->SetSessionName("Nowhere");
  // An unknown session name is not refused when it is set, and GetSession still answers the
  // default session. Only Open reports it.
  EXPECT_EQ(database->GetSession(), &GetDefaultSession());
  EXPECT_EQ(DatabaseErrorOf([&] { database->Open(); }), "Session name 'Nowhere' is not valid");
  EXPECT_FALSE(database->GetConnected());
}

TEST_F(DatabaseTest, AFolderThatCannotBeOpenedLeavesTheDatabaseDisconnected) {
  auto database = NewDatabase();
  database->SetDirectory(BlockedFolder());
  EXPECT_THROW(database->Open(), ETarnEngineError);
  EXPECT_FALSE(database->GetConnected());
  // The failed attempt left no directory registered in the engine session.
  EXPECT_EQ(GetDefaultSession().GetEngineSession()->DirectoryCount(), 0u);
  // Setting the folder would raise the open-database error if the component still took itself for
  // connected.
  database->SetDirectory(FolderPath());
  database->Open();
  EXPECT_TRUE(database->GetConnected());
}

TEST_F(DatabaseTest, MemoryInAnyCaseIsTheInMemoryDatabaseWhateverTheFolder) {
  // Each database is destroyed at the end of its round. Otherwise the next spelling would be
  // refused as a name already taken.
  for (const char* name : {"Memory", "MEMORY", "memory"}) {
    auto database = NewDatabase(name);
    database->Open();
    EXPECT_TRUE(database->GetDataDirectory()->IsInMemory()) << name;
    EXPECT_EQ(database->GetDataDirectory()->Path, "") << name;
  }
}

TEST_F(DatabaseTest, WhatNamesTheFolderIsFixedWhileConnected) {
  auto database = NewDatabase();
  database->Open();
  // Each change is wrapped in a function so that the loop can run it alone and name the property
  // in a failure.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"DatabaseName", [&] { database->SetDatabaseName("Store"); }},
      {"Directory", [&] { database->SetDirectory("/elsewhere"); }},
      {"KeepTablesOpen", [&] { database->SetKeepTablesOpen(true); }},
      {"SessionName", [&] { database->SetSessionName("Other"); }},
  };
  for (const auto& [name, change] : changes) EXPECT_EQ(DatabaseErrorOf(change), kDatabaseOpen) << name;
  database->SetDirectory(FolderPath() + "/");  // the same folder: no change
  EXPECT_EQ(database->GetDatabaseName(), "Shop");
}

TEST_F(DatabaseTest, KeepConnectionOffClosesADatabaseNobodyUses) {
  auto database = NewDatabase();
  database->Open();
  // Open alone does not count as a use, so the connection closes at once.
  database->SetKeepConnection(false);
  EXPECT_FALSE(database->GetConnected());

  // The session finds the existing component by name instead of making a temporary one, connects
  // it and counts one use.
  TTarnDatabase& used = GetDefaultSession().OpenDatabase("Shop");
  EXPECT_EQ(&used, database.get());
  database->SetKeepConnection(true);
  // With that one use outstanding, turning the setting off closes nothing yet.
  database->SetKeepConnection(false);
  EXPECT_TRUE(database->GetConnected());
  // Releasing the last use now disconnects the database, but it stays registered in the session
  // because it is not a temporary one.
  GetDefaultSession().CloseDatabase(*database);
  EXPECT_FALSE(database->GetConnected());
  EXPECT_EQ(GetDefaultSession().FindDatabase("Shop"), database.get());
}

TEST_F(DatabaseTest, StoppingTheEngineClosesTheDatabase) {
  auto database = NewDatabase();
  database->Open();
  GetEngineComponent().SetActive(false);
  EXPECT_FALSE(database->GetConnected());
  // Opening the database starts the stopped engine again.
  database->Open();
  EXPECT_TRUE(GetEngineComponent().GetActive());
}

TEST_F(DatabaseTest, TransactionsOfTheFolder) {
  CreateTable("stock", {MakeField(0, "Code", dt::Integer, 0, 0)});
  auto database = NewDatabase();
  EXPECT_EQ(DatabaseErrorOf([&] { database->StartTransaction(); }),
            "Cannot perform this operation on a closed database");
  // On a closed database this question is answered with false, where StartTransaction raises an
  // error.
  EXPECT_FALSE(database->InTransaction());
  database->Open();

  database->StartTransaction();
  EXPECT_TRUE(database->InTransaction());
  EXPECT_EQ(DatabaseErrorOf([&] { database->StartTransaction(); }), "Database 'Shop' already has an active transaction");
  AppendCode(*database, "stock", 1);
  database->Rollback();
  EXPECT_FALSE(database->InTransaction());
  // The append was undone with the transaction, so the table is as empty as when it was created.
  EXPECT_EQ(RecordCount(*database, "stock"), 0);
  EXPECT_EQ(DatabaseErrorOf([&] { database->Commit(false); }), "Database 'Shop' has no active transaction");
  EXPECT_EQ(DatabaseErrorOf([&] { database->Rollback(); }), "Database 'Shop' has no active transaction");

  // This time the transaction is started with a list of tables, which must name the one AppendCode
  // writes to.
  database->StartTransaction({"stock"});
  AppendCode(*database, "stock", 2);
  database->Commit(true);
  EXPECT_FALSE(database->InTransaction());
  // One record and not two: code 2 was committed, code 1 was rolled back.
  EXPECT_EQ(RecordCount(*database, "stock"), 1);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
