// The engine component: one per process, its settings as the engine object
// holds them, starting and stopping the engine with its sessions, the
// session registry, the hook events, and how an engine failure reaches the
// host.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataset/DatabaseError.h"
#include "dataset/ExceptionHook.h"
#include "engine/base/EngineError.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnEngine.h"
#include "engine/components/TarnSession.h"
#include "engine/cursor/DataCursor.h"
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

// Drives the engine component and compares what it reports with what the process-wide engine
// behind GetDataEngine() holds. The component, its session registry and that engine are state
// shared by the whole process, so a test fetches the component first, changes engine settings
// while the engine is stopped, and only then activates a session, which starts the engine. Control
// also runs the other way: calls made on the core engine come back through the component's hook
// events. Several tests end by freeing the component, which stops the engine and puts its settings
// back.
class EngineComponentTest : public ComponentFixture {};

// The message of the database error Action raises; empty when none.
constexpr const char* kEngineActive = "Cannot perform this operation when the engine is active";

// The count goes 1 with the first GetEngineComponent, 2 with NewEngineComponent, and a further
// NewEngineComponent raises instead of reaching 3. GetEngineComponent on a component that exists
// adds nothing to the count, which is why two releases below are enough to free it.
TEST_F(EngineComponentTest, TheFirstUseIsTheFirstInstanceAndAThirdIsRefused) {
  TTarnEngine& first = GetEngineComponent();
  EXPECT_EQ(&NewEngineComponent(), &first);
  EXPECT_EQ(DatabaseErrorOf([] { NewEngineComponent(); }), "An engine component already exists");
  EXPECT_EQ(&GetEngineComponent(), &first);

  // Giving both instances back frees the component and stops the engine;
  // the next use starts the count afresh.
  first.SetActive(true);
  // One instance is still out after this, so the engine must stay active.
  ReleaseEngineComponent();
  EXPECT_TRUE(GetDataEngine().Active());
  // The last release destroys the component, so the reference taken at the start must not be used
  // from here on; the checks go to the core engine instead.
  ReleaseEngineComponent();
  EXPECT_FALSE(GetDataEngine().Active());
  EXPECT_EQ(GetDataEngine().SessionCount(), 0u);
  // NewEngineComponent makes the component itself when there is none, so this run reaches the
  // limit without any GetEngineComponent: first, second, then the refusal.
  NewEngineComponent();
  NewEngineComponent();
  EXPECT_EQ(DatabaseErrorOf([] { NewEngineComponent(); }), "An engine component already exists");
}

// The default session has no owner and is not active, yet it already counts in the registry: being
// registered does not depend on being open.
TEST_F(EngineComponentTest, TheDefaultSessionComesWithTheComponentAndIsRegisteredFirst) {
  TTarnSession& session = GetDefaultSession();
  EXPECT_EQ(session.GetSessionName(), "Default");
  EXPECT_EQ(session.GetOwner(), nullptr);
  EXPECT_FALSE(session.GetActive());
  EXPECT_EQ(GetEngineComponent().GetSessionCount(), 1u);
  EXPECT_EQ(GetEngineComponent().FindSession(""), &session);
  EXPECT_EQ(GetEngineComponent().FindSession("DEFAULT"), &session);
}

// Three kinds of adjustment are checked. An extension gets its leading dot when it lacks one. A
// buffer size or count that is too small is raised, as 1000 to 32768 or 3 to 16, while 40000 stays
// as it is. A threshhold or read lock count out of range is dropped and the earlier value kept.
TEST_F(EngineComponentTest, SettersAdjustValuesAsTheEngineStoresThem) {
  TTarnEngine& engine = GetEngineComponent();
  // The extension is .dat to begin with, so another value goes in first; otherwise the check would
  // pass even if the setter did nothing.
  engine.SetTableDataExtension("xyz");
  engine.SetTableDataExtension("dat");
  engine.SetTableIndexExtension("ndx");
  engine.SetTableBlobBackupExtension(".bb2");
  engine.SetMaxTableIndexBufferSize(1000);
  engine.SetMaxTableDataBufferSize(100);
  engine.SetMaxTableDataBufferCount(3);
  engine.SetMaxTableIndexBufferCount(7);
  engine.SetMaxTableBlobBufferSize(40000);
  engine.SetMaxTableBlobBufferCount(31);
  // 40 is accepted and 101 is not. Writing the valid value first shows that the bad one leaves it
  // alone, neither clamping it nor bringing back a default.
  engine.SetTableFilterIndexThreshhold(40);
  engine.SetTableFilterIndexThreshhold(101);
  // The same pair for the lock count: 20 is stored, 0 is ignored, and both the component and the
  // core engine still say 20.
  engine.SetTableMaxReadLockCount(20);
  engine.SetTableMaxReadLockCount(0);
  // The setter accepts the text without an error but changes nothing; the getter goes on giving
  // the engine's own version.
  engine.SetEngineVersion("9.9");

  struct TCase {
    const char* Setting;
    std::string Shown;
    std::string Expected;
  };
  // The "engine" rows read from this reference. They show that the adjusted value, not the raw
  // argument, is what reaches the core engine.
  const TEngineSettings& stored = GetDataEngine().Settings();
  const TCase cases[] = {
      {"TableDataExtension", engine.GetTableDataExtension(), ".dat"},
      {"engine TableDataExtension", stored.TableDataExtension, ".dat"},
      {"TableIndexExtension", engine.GetTableIndexExtension(), ".ndx"},
      {"TableBlobBackupExtension", engine.GetTableBlobBackupExtension(), ".bb2"},
      {"MaxTableIndexBufferSize", std::to_string(engine.GetMaxTableIndexBufferSize()), "32768"},
      {"engine MaxTableIndexBufferSize", std::to_string(stored.MaxTableIndexBufferSize), "32768"},
      {"MaxTableDataBufferSize", std::to_string(engine.GetMaxTableDataBufferSize()), "8192"},
      {"MaxTableDataBufferCount", std::to_string(engine.GetMaxTableDataBufferCount()), "16"},
      {"MaxTableIndexBufferCount", std::to_string(engine.GetMaxTableIndexBufferCount()), "8"},
      {"MaxTableBlobBufferSize", std::to_string(engine.GetMaxTableBlobBufferSize()), "40000"},
      {"MaxTableBlobBufferCount", std::to_string(engine.GetMaxTableBlobBufferCount()), "32"},
      {"TableFilterIndexThreshhold", std::to_string(engine.GetTableFilterIndexThreshhold()), "40"},
      {"TableMaxReadLockCount", std::to_string(engine.GetTableMaxReadLockCount()), "20"},
      {"engine TableMaxReadLockCount", std::to_string(stored.TableMaxReadLockCount), "20"},
      {"EngineVersion", engine.GetEngineVersion(), "4.24 Build 1"},
  };
  // The values are compared as text so that strings and numbers fit one table; the setting's name
  // tells which row failed.
  for (const TCase& c : cases) EXPECT_EQ(c.Shown, c.Expected) << c.Setting;
}

// The setter raises before it stores anything, so the getter still gives the extension the
// component started with.
TEST_F(EngineComponentTest, AnEmptyExtensionIsRefusedAndTheOldOneKept) {
  TTarnEngine& engine = GetEngineComponent();
  EXPECT_EQ(DatabaseErrorOf([&] { engine.SetTableBlobExtension(""); }), "Invalid extension");
  EXPECT_EQ(engine.GetTableBlobExtension(), ".blb");
}

TEST_F(EngineComponentTest, EngineSettingsAreRefusedOnceASessionHasStartedTheEngine) {
  TTarnEngine& engine = GetEngineComponent();
  // Opening a session is what starts the engine here; the component's own SetActive is not called.
  GetDefaultSession().SetActive(true);
  ASSERT_TRUE(engine.GetActive());

  // Each row must write a value other than the one held, because an unchanged value is let through
  // without an error. When adding a setter, check its current value first, or the row fails for
  // the wrong reason.
  const std::vector<std::pair<const char*, std::function<void()>>> setters = {
      {"LargeFileSupport", [&] { engine.SetLargeFileSupport(true); }},
      {"LockFileName", [&] { engine.SetLockFileName("other.lck"); }},
      {"EngineSignature", [&] { engine.SetEngineSignature("Another signature"); }},
      {"MaxTableDataBufferSize", [&] { engine.SetMaxTableDataBufferSize(65536); }},
      {"MaxTableBlobBufferCount", [&] { engine.SetMaxTableBlobBufferCount(64); }},
      {"TableIndexExtension", [&] { engine.SetTableIndexExtension(".ndx"); }},
      {"TableBlobTempExtension", [&] { engine.SetTableBlobTempExtension(".tmp"); }},
      {"CreateTempTablesInDatabase", [&] { engine.SetCreateTempTablesInDatabase(true); }},
      {"TableFilterIndexThreshhold", [&] { engine.SetTableFilterIndexThreshhold(50); }},
      {"TableTransLockRetryCount", [&] { engine.SetTableTransLockRetryCount(5); }},
      {"TableMaxReadLockCount", [&] { engine.SetTableMaxReadLockCount(5); }},
  };
  // DatabaseErrorOf gives back the message of the error raised, so a setter that goes through
  // yields an empty text and fails under its own name.
  for (const auto& [name, set] : setters) EXPECT_EQ(DatabaseErrorOf(set), kEngineActive) << name;
  // A refusal must also leave the value alone; two of the refused settings are read back to show
  // it.
  EXPECT_FALSE(engine.GetLargeFileSupport());
  EXPECT_EQ(engine.GetLockFileName(), "tarn.lck");

  // Writing the value already held is no change, so nothing is refused.
  EXPECT_EQ(DatabaseErrorOf([&] { engine.SetLargeFileSupport(false); }), "");
  // 65536 is the index buffer size a fresh engine has, so this writes what is already there.
  EXPECT_EQ(DatabaseErrorOf([&] { engine.SetMaxTableIndexBufferSize(65536); }), "");
  // FilterRecordCounts belongs to the datasets, not the engine.
  engine.SetFilterRecordCounts(false);
  EXPECT_FALSE(engine.GetFilterRecordCounts());
}

// The events are collected as text in one list, so a single comparison checks their order and the
// engine's state at each moment.
TEST_F(EngineComponentTest, StartingAndStoppingRunTheEventsAroundTheEngineAndCloseSessionsLastFirst) {
  TTarnEngine& engine = GetEngineComponent();
  std::vector<std::string> events;
  engine.SetOnStartup([&](dataset::TComponent& sender) {
    events.push_back(std::string("startup, engine active ") + (GetDataEngine().Active() ? "yes" : "no"));
    EXPECT_EQ(&sender, &engine);
  });
  engine.SetOnShutdown([&](dataset::TComponent&) {
    events.push_back(std::string("shutdown, engine active ") + (GetDataEngine().Active() ? "yes" : "no"));
  });
  // Made after the default session and therefore registered behind it, which is what makes it the
  // first to close.
  auto* second = new TTarnSession(nullptr);
  second->SetSessionName("Second");
  // The handler is set on sessions alone, so the cast of the sender is valid.
  for (TTarnSession* session : {&GetDefaultSession(), second})
    session->SetOnShutdown([&](dataset::TComponent& sender) {
      events.push_back("session " + static_cast<TTarnSession&>(sender).GetSessionName() + " closed");
    });
  // Activating this session brings the default session up as well, although nothing here activates
  // that one directly.
  second->SetActive(true);
  EXPECT_TRUE(GetDefaultSession().GetActive());

  // Stopping through the component has to close the sessions itself; neither session is told to
  // close by the test.
  engine.SetActive(false);
  EXPECT_FALSE(second->GetActive());
  EXPECT_FALSE(GetDefaultSession().GetActive());
  EXPECT_EQ(GetDataEngine().SessionCount(), 0u);
  // Startup runs before the engine is active and shutdown after it has stopped, so both report
  // "no". The sessions close in between, in reverse order of registration.
  EXPECT_EQ(events, (std::vector<std::string>{"startup, engine active no", "session Second closed",
                                              "session Default closed", "shutdown, engine active no"}));
}

// Settings, a hook and an extra session are all moved away from their initial state first, so that
// anything left over after the freeing shows up in the core engine or in the next component.
TEST_F(EngineComponentTest, FreeingTheComponentPutsTheEngineBackAsAFreshProcessHasIt) {
  TTarnEngine& engine = GetEngineComponent();
  engine.SetLargeFileSupport(true);
  engine.SetMaxTableIndexBufferSize(131072);
  engine.SetCreateTempTablesInDatabase(true);
  engine.SetTableDataExtension(".tbl");
  engine.SetFilterRecordCounts(false);
  // The hook ignores its input and gives three fixed bytes, which makes it easy to tell later
  // whether it is still installed.
  engine.SetOnCompress([](dataset::TComponent&, const void*, std::size_t, std::uint8_t, TByteBuffer& out) {
    out.assign({1, 2, 3});
  });
  new TTarnSession(nullptr);
  GetDefaultSession().SetActive(true);

  // Frees the component while a session is active. The engine reference above is dead afterwards,
  // so the checks read the core engine or fetch a new component.
  FreeEngineComponents();
  const TEngineSettings& stored = GetDataEngine().Settings();
  EXPECT_FALSE(GetDataEngine().Active());
  EXPECT_EQ(GetDataEngine().SessionCount(), 0u);
  EXPECT_FALSE(stored.LargeFileSupport);
  EXPECT_EQ(stored.MaxTableIndexBufferSize, 65536);
  EXPECT_FALSE(stored.CreateTempTablesInDatabase);
  EXPECT_EQ(stored.TableDataExtension, ".dat");
  TByteBuffer packed;
  const std::string text(200, 'a');
  GetDataEngine().Compress(text.data(), text.size(), packed, 6);
  // If the hook had survived, the 200 letters would come out as exactly 1, 2, 3.
  EXPECT_NE(packed, (TByteBuffer{1, 2, 3}));
  // This call makes a new component. It has its own default for FilterRecordCounts and only its
  // default session; the extra session of the old one is not carried over.
  EXPECT_TRUE(GetEngineComponent().GetFilterRecordCounts());
  EXPECT_EQ(GetEngineComponent().GetSessionCount(), 1u);
}

// The program frees the components through a guard at its end, also when
// an exception is on its way out: a freeing that fails (here the shutdown
// event) must go to the exception handler, never out of the destructor,
// which would end the process while the first exception unwinds.
TEST_F(EngineComponentTest, TheReleaseGuardHandsAFailedFreeingToTheHandler) {
  std::vector<std::string> handled;
  // The previous handler is kept because this one refers to a local list and must not stay
  // installed once the test returns.
  const dataset::TExceptionHandler previous = dataset::SetExceptionHandler([&handled](std::exception_ptr error) {
    try {
      // Rethrowing is the way to get at the message held in an exception_ptr.
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      handled.push_back(e.what());
    }
  });
  // The first pass leaves the guard's scope normally, the second through an exception.
  for (const bool unwinding : {false, true}) {
    SCOPED_TRACE(unwinding);
    handled.clear();
    // Each pass frees the component, so the event has to be set again on the new one.
    GetEngineComponent().SetOnShutdown([](dataset::TComponent&) { throw std::runtime_error("shutdown failed"); });
    // Without an active engine there would be nothing to shut down and the throwing event might
    // not run.
    GetDefaultSession().SetActive(true);
    try {
      // The guard is destroyed at the end of the try block. In the second pass that happens during
      // unwinding, before the catch below is entered.
      TEngineComponentsRelease release;
      if (unwinding) throw std::logic_error("the run's own failure");
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "the run's own failure") << "the failure that ended the run arrives";
    }
    // Exactly one entry: the shutdown failure reaches the handler once, and the logic_error does
    // not go there.
    EXPECT_EQ(handled, std::vector<std::string>{"shutdown failed"});
    EXPECT_FALSE(GetDataEngine().Active()) << "freed all the same";
    EXPECT_EQ(GetDataEngine().SessionCount(), 0u);
  }
  dataset::SetExceptionHandler(previous);
}

TEST_F(EngineComponentTest, SessionsAreFoundByNameWithoutCase) {
  TTarnEngine& engine = GetEngineComponent();
  auto* shop = new TTarnSession(nullptr);
  shop->SetSessionName("Shop");
  EXPECT_EQ(engine.FindSession("SHOP"), shop);
  EXPECT_EQ(&engine.GetSession("shop"), shop);
  // The whole name has to match; a registered name that is only the beginning of the one asked for
  // is no hit.
  EXPECT_EQ(engine.FindSession("Shop2"), nullptr);
  // FindSession answers a missing name with null, while GetSession returns a reference and so has
  // to raise.
  EXPECT_EQ(DatabaseErrorOf([&] { engine.GetSession("Nowhere"); }), "Session name 'Nowhere' is not valid");
  // Deleting a session takes it out of the registry; the default session is the one that remains.
  delete shop;
  EXPECT_EQ(engine.FindSession("Shop"), nullptr);
  EXPECT_EQ(engine.GetSessionCount(), 1u);
}

// Numbers start at 0. With 0, 1 and 2 taken and 1 given back, the next call fills the gap with 1,
// and the one after it goes on at 3.
TEST_F(EngineComponentTest, AutoSessionNumbersAreTheLowestFree) {
  TTarnEngine& engine = GetEngineComponent();
  EXPECT_EQ(engine.AllocSessionNumber(), 0);
  EXPECT_EQ(engine.AllocSessionNumber(), 1);
  EXPECT_EQ(engine.AllocSessionNumber(), 2);
  engine.FreeSessionNumber(1);
  // Neither -1 nor 40 was handed out. Freeing them must have no effect on the numbers that follow.
  engine.FreeSessionNumber(-1);
  engine.FreeSessionNumber(40);
  EXPECT_EQ(engine.AllocSessionNumber(), 1);
  EXPECT_EQ(engine.AllocSessionNumber(), 3);
}

TEST_F(EngineComponentTest, HookEventsReceiveTheEngineCallsWithTheComponentAsSender) {
  TTarnEngine& engine = GetEngineComponent();
  TDataEngine& core = GetDataEngine();
  const dataset::TComponent* sender = nullptr;

  // The handler inverts the eight bytes in place, so the result shows that the core engine passed
  // the caller's block itself: 1 becomes 0xFE and 8 becomes 0xF7.
  engine.SetOnEncryptBlock([&](dataset::TComponent& from, TCipherState&, std::uint8_t* block) {
    sender = &from;
    for (int i = 0; i < 8; ++i) block[i] ^= 0xFF;
  });
  TCipherState state;
  std::uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  core.EncryptBlock(state, block);
  EXPECT_EQ(sender, &engine);
  EXPECT_EQ(block[0], 0xFE);
  EXPECT_EQ(block[7], 0xF7);

  // The handler decides through the include reference; false leaves the word out. Only one
  // combination of table, field and word is refused, so both answers can be seen.
  engine.SetOnTextIndexTokenFilter([](dataset::TComponent&, const std::string& table, const std::string& field,
                                      const std::string& word, bool& include) {
    include = !(table == "notes" && field == "Body" && word == "the");
  });
  EXPECT_FALSE(core.DoTextIndexTokenFilter("notes", "Body", "the"));
  EXPECT_TRUE(core.DoTextIndexTokenFilter("notes", "Body", "cream"));

  // The handler rewrites the text it is given, and the core engine returns the rewritten text.
  // With no event set the result holds no value, as the last check shows.
  engine.SetOnTextIndexFilter(
      [](dataset::TComponent&, const std::string&, const std::string&, std::string& text) { text = "replaced"; });
  const std::string original = "original text";
  EXPECT_EQ(core.DoTextIndexFilter("notes", "Body", original.data(), original.size()), "replaced");

  // Cleared events give the engine its own behaviour back: the built-in
  // compression round-trips.
  engine.SetOnCompress([](dataset::TComponent&, const void*, std::size_t, std::uint8_t, TByteBuffer& out) {
    out.assign({9});
  });
  // Assigning an empty function removes the event. Had it stayed, packed would be the single byte
  // 9 and the round trip below could not give the text back.
  engine.SetOnCompress({});
  engine.SetOnTextIndexTokenFilter({});
  engine.SetOnTextIndexFilter({});
  const std::string text(300, 'x');
  TByteBuffer packed, unpacked;
  core.Compress(text.data(), text.size(), packed, 6);
  core.Decompress(packed.data(), packed.size(), unpacked);
  EXPECT_EQ(std::string(unpacked.begin(), unpacked.end()), text);
  // With no event every word is taken, even the one refused above.
  EXPECT_TRUE(core.DoTextIndexTokenFilter("notes", "Body", "the"));
  EXPECT_FALSE(core.DoTextIndexFilter("notes", "Body", original.data(), original.size()).has_value());
}

// Two sessions of one process on one table: the second cannot lock the
// record the first holds, and the host sees the engine's own error.
TEST_F(EngineComponentTest, ARecordLockFailureReachesTheHostAsTheEngineError) {
  CreateTable("T", {MakeField(0, "Code", dt::Integer, 0, 0)});
  // The record is written through a cursor of its own before either session opens the table; one
  // record is all the two need to collide.
  WithDirectory([](TDataDirectory& directory) {
    TDataCursor cursor(directory);
    cursor.SetTableName("T");
    cursor.Open();
    std::vector<std::uint8_t> image(cursor.GetRecordSize(), 0);
    cursor.AppendRecord(image.data());
  });
  std::vector<std::unique_ptr<TTarnDatabase>> databases;
  std::vector<std::unique_ptr<TDataCursor>> cursors;
  for (const char* name : {"Front", "Back"}) {
    auto* session = new TTarnSession(nullptr);
    session->SetSessionName(name);
    // One retry and a minimal wait, so that the refused lock is reported quickly.
    session->SetLockRetryCount(1);
    session->SetLockWaitTime(1);
    auto database = std::make_unique<TTarnDatabase>(session);
    database->SetDatabaseName("Shop");
    database->SetDirectory(FolderPath());
    database->Open();
    // The cursor works directly on the database component's directory, so the lock is taken in
    // that component's session.
    auto cursor = std::make_unique<TDataCursor>(*database->GetDataDirectory());
    cursor->SetTableName("T");
    cursor->Open();
    // Reading the first record puts the cursor on it; both cursors thus stand on the same record
    // when the locks are asked for.
    cursor->SetToBegin();
    std::vector<std::uint8_t> record(cursor->GetRecordSize());
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    databases.push_back(std::move(database));
    cursors.push_back(std::move(cursor));
  }
  cursors[0]->LockRecord(0);
  try {
    cursors[1]->LockRecord(0);
    FAIL() << "the second session locked the record the first holds";
  } catch (const ETarnEngineError& e) {
    // The code and the table name have to arrive as fields of their own, not just inside the
    // message.
    EXPECT_EQ(e.ErrorCode, 10258);
    EXPECT_EQ(e.ErrorTableName, "T");
    EXPECT_STREQ(e.what(), "Tarn Engine Error # 10258 Cannot lock record in the table 'T'");
  }
  // The cursors were opened on the databases' directories, so they go first.
  cursors.clear();
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
