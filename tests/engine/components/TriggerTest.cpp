// Triggers and record errors through the engine component: what the
// handlers see of the record being written and what their changes do to
// it, failures inside a handler, the record-error answers, and the
// one-record dataset the handlers get.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dataset/Field.h"
#include "engine/base/Abort.h"
#include "engine/base/EngineError.h"
#include "engine/components/TarnDatabase.h"
#include "engine/components/TarnEngine.h"
#include "engine/components/TarnRecord.h"
#include "engine/components/TarnSession.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataSession.h"
#include "tests/engine/components/ComponentFixture.h"
#include "tests/engine/components/EngineDataSetFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::ComponentFixture;
using testing::MakeField;
using testing::MakeIndex;

using TRow = std::pair<std::int32_t, std::string>;

// Table T: Code Integer with a unique index, Name String(20); table notes:
// Code Integer, Body a memo.
class TriggerTest : public ComponentFixture {
 protected:
  // The tables are created before the database opens on the folder, and the cursor opens last
  // because it works on the open database's directory. Shop is the name that the handlers are
  // expected to see.
  void SetUp() override {
    CreateTable("T", {MakeField(0, "Code", dt::Integer, 0, 0), MakeField(0, "Name", dt::String, 20, 0)},
                {MakeIndex("ByCode", {1}, true)});
    CreateTable("notes", {MakeField(0, "Code", dt::Integer, 0, 0), MakeField(0, "Body", dt::Blob, 0, 0, st::Memo)});
    Database = std::make_unique<TTarnDatabase>(nullptr);
    Database->SetDatabaseName("Shop");
    Database->SetDirectory(FolderPath());
    Database->Open();
    Cursor = OpenCursor();
  }

  void TearDown() override {
    // The cursor refers to the database's directory, so it goes first, then the database, then
    // whatever the base fixture holds. Leaving this to the destructors would be too late, as the
    // base teardown runs before them.
    Cursor.reset();
    Database.reset();
    ComponentFixture::TearDown();
  }

  // Each call gives an independent cursor on table T, with a position of its own.
  std::unique_ptr<TDataCursor> OpenCursor() {
    auto cursor = std::make_unique<TDataCursor>(*Database->GetDataDirectory());
    cursor->SetTableName("T");
    cursor->Open();
    return cursor;
  }

  std::vector<std::uint8_t> Image(std::int32_t code, const std::string& name) const {
    // Starts from zeros and sets Code and Name by field number. The record's own number at the
    // front stays zero, which suits an append but not a modify. The fixture's Cursor must be open,
    // since it supplies the record size and the layout.
    std::vector<std::uint8_t> image(Cursor->GetRecordSize(), 0);
    Cursor->SetFieldValue(1, image, false, false, reinterpret_cast<const std::uint8_t*>(&code));
    Cursor->SetFieldValue(2, image, false, false, reinterpret_cast<const std::uint8_t*>(name.c_str()));
    return image;
  }

  // Appends a row of table notes through Notes: Code and the memo Body.
  static void AppendNote(TDataCursor& notes, std::int32_t code, const std::string& body) {
    std::vector<std::uint8_t> image(notes.GetRecordSize(), 0);
    notes.SetFieldValue(1, image, false, false, reinterpret_cast<const std::uint8_t*>(&code));
    // The memo is opened on this image before its bytes are put at offset 0, and the record is
    // appended last, when the image already refers to the memo.
    notes.OpenBlob(2, image, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
    notes.PutBlob(2, image, 0, static_cast<std::int32_t>(body.size()), reinterpret_cast<const std::uint8_t*>(body.data()));
    notes.AppendRecord(image.data());
  }

  // Appends through the fixture's Cursor, so the insert triggers set on the engine run for it.
  void Append(std::int32_t code, const std::string& name) {
    std::vector<std::uint8_t> image = Image(code, name);
    Cursor->AppendRecord(image.data());
  }

  // Stands the cursor on the first record and starts its edit; the image
  // of that record.
  std::vector<std::uint8_t> EditFirst() {
    std::vector<std::uint8_t> image(Cursor->GetRecordSize());
    Cursor->SetToBegin();
    // The read makes the first record current; the second call, with true, then starts the edit on
    // it. Both return 0 on success.
    EXPECT_EQ(Cursor->GetNextRecord(image.data()), 0);
    EXPECT_EQ(Cursor->GetCurrentRecord(image.data(), true), 0);
    return image;
  }

  // If ModifyRecord throws, the edit it began stays open, and the caller has to call CancelRecord
  // before the next one.
  void ModifyFirst(std::int32_t code, const std::string& name) {
    std::vector<std::uint8_t> image = EditFirst();
    std::vector<std::uint8_t> changed = Image(code, name);
    // Image leaves these leading bytes zero, so they are taken from the record just read;
    // otherwise the modified image would not carry the number of the record it replaces.
    std::memcpy(changed.data(), image.data(), 5);  // the record's own number
    Cursor->ModifyRecord(changed.data());
  }

  // The table as another cursor reads it, in natural order.
  std::vector<TRow> Rows() {
    // A cursor of its own leaves the position and edit state of Cursor alone, so this can be
    // called from inside a trigger while Cursor is still writing.
    std::unique_ptr<TDataCursor> reader = OpenCursor();
    std::vector<TRow> rows;
    std::vector<std::uint8_t> image(reader->GetRecordSize());
    reader->SetToBegin();
    while (reader->GetNextRecord(image.data()) == 0) {
      std::int32_t code = 0;
      // Twenty characters of Name and a terminator.
      char name[21] = {};
      reader->GetFieldValue(1, image, reinterpret_cast<std::uint8_t*>(&code));
      reader->GetFieldValue(2, image, reinterpret_cast<std::uint8_t*>(name));
      rows.emplace_back(code, name);
    }
    return rows;
  }

  // Returns the field of the handler's own dataset, so assigning to it changes the record that the
  // trigger is working on.
  static dataset::TField& FieldOf(TTarnRecord& record, const std::string& name) {
    return *record.GetDataSet().FieldByName(name);
  }

  // Declared before Cursor, so that even without TearDown the cursor would be destroyed first.
  std::unique_ptr<TTarnDatabase> Database;
  std::unique_ptr<TDataCursor> Cursor;
};

TEST_F(TriggerTest, ABeforeInsertChangeIsStoredAndPostInsideWritesNothingByItself) {
  TTarnEngine& engine = GetEngineComponent();
  std::vector<std::string> seen;
  engine.SetBeforeInsertTrigger([&](dataset::TComponent& sender, TTarnSession& session, TTarnDatabase& database,
                                    const std::string& table, TTarnRecord& record) {
    EXPECT_EQ(&sender, &engine);
    EXPECT_EQ(table, "T");
    EXPECT_EQ(database.GetDatabaseName(), "Shop");
    // The handler's database and session are compared through the engine objects behind them and
    // not by address, because a handler may be given a wrapper and not the component that the test
    // created.
    EXPECT_EQ(database.GetDataDirectory(), Database->GetDataDirectory());
    EXPECT_EQ(session.GetEngineSession(), GetDefaultSession().GetEngineSession());
    EXPECT_TRUE(record.IsEditing());
    seen.push_back(FieldOf(record, "Name").GetAsString());
    FieldOf(record, "Name").SetAsString("Changed " + FieldOf(record, "Name").GetAsString());
    // Ends the edit of the handler's dataset. The record count is still 0 afterwards: the write
    // belongs to the append that fired the trigger, and it happens after the handler returns.
    record.GetDataSet().Post();
    EXPECT_EQ(Cursor->GetRecordCount(), 0) << "the handler's Post wrote the record";
  });
  Append(1, "Rose");
  EXPECT_EQ(seen, std::vector<std::string>{"Rose"});
  // The stored row has the handler's text, so the image was taken back from the trigger's record
  // before it was written.
  EXPECT_EQ(Rows(), (std::vector<TRow>{{1, "Changed Rose"}}));
}

TEST_F(TriggerTest, ABeforeUpdateChangeIsPostedBeforeTheAfterTriggerAndTheOldValueIsTheStoredOne) {
  Append(1, "Rose");
  TTarnEngine& engine = GetEngineComponent();
  std::vector<std::string> events;
  engine.SetBeforeUpdateTrigger([&](dataset::TComponent&, TTarnSession&, TTarnDatabase&, const std::string&,
                                    TTarnRecord& record) {
    dataset::TField& name = FieldOf(record, "Name");
    // The current value is what the caller is about to write, Tulip, and the old value is what the
    // table still holds, Rose.
    events.push_back("before: " + name.GetAsString() + ", old " + name.GetOldValue().AsString());
    // No Post follows. The change still has to reach the table, so the pending edit is posted for
    // the handler.
    name.SetAsString("Lily");
  });
  engine.SetAfterUpdateTrigger([&](dataset::TComponent&, TTarnSession&, TTarnDatabase&, const std::string&,
                                   TTarnRecord& record) {
    EXPECT_FALSE(record.IsEditing());
    // Rows reads the table from within the after-trigger, which shows that Lily is already stored
    // by the time it runs.
    events.push_back("after: " + FieldOf(record, "Name").GetAsString() + ", stored " + Rows().at(0).second);
  });
  ModifyFirst(1, "Tulip");
  EXPECT_EQ(events, (std::vector<std::string>{"before: Tulip, old Rose", "after: Lily, stored Lily"}));
  EXPECT_EQ(Rows(), (std::vector<TRow>{{1, "Lily"}}));
}

// The same, posted through an engine dataset on the database's folder.
TEST_F(TriggerTest, ADatasetPostRunsTheTriggersOnItsRecord) {
  Append(1, "Rose");
  TTarnEngine& engine = GetEngineComponent();
  // The handler changes Code while the dataset changed Name, so the stored row {7, Iris} needs
  // both changes to be merged into one write.
  engine.SetBeforeUpdateTrigger([](dataset::TComponent&, TTarnSession&, TTarnDatabase&, const std::string&,
                                   TTarnRecord& record) { FieldOf(record, "Code").SetAsInteger(7); });
  testing::TTestDataSet dataSet(*Database->GetDataDirectory(), "T");
  dataSet.Open();
  dataSet.Edit();
  dataSet.FieldByName("Name")->SetAsString("Iris");
  dataSet.Post();
  EXPECT_EQ(Rows(), (std::vector<TRow>{{7, "Iris"}}));
  // The dataset's own copy was made before the trigger changed Code; the refresh fetches the
  // stored 7.
  dataSet.Refresh();
  EXPECT_EQ(dataSet.FieldByName("Code")->GetAsInteger(), 7);
}

TEST_F(TriggerTest, TheTriggerDatasetHoldsOneRecordAndMovesNoFurther) {
  Append(1, "Rose");
  Append(2, "Lily");
  std::vector<std::string> seen;
  GetEngineComponent().SetBeforeDeleteTrigger([&](dataset::TComponent&, TTarnSession&, TTarnDatabase&,
                                                  const std::string&, TTarnRecord& record) {
    dataset::TDataSet& dataSet = record.GetDataSet();
    // Leaves the edit state first, so that the moves below start from a dataset that is merely
    // browsing.
    record.EndEdit();
    dataSet.First();
    // The record number is the table's, 2 for Lily, while the count is that of the trigger's
    // dataset, which is 1.
    seen.push_back(FieldOf(record, "Name").GetAsString() + " #" + std::to_string(dataSet.GetRecNo()) + " of " +
                   std::to_string(dataSet.GetRecordCount()));
    dataSet.Next();
    seen.push_back(std::string(dataSet.GetEof() ? "eof" : "not eof") + " on " + FieldOf(record, "Name").GetAsString());
    // This extra Next at the end must not add up. One Prior after it already reports the
    // beginning, and the dataset still shows Lily because it has no other record.
    dataSet.Next();
    dataSet.Prior();
    seen.push_back(std::string(dataSet.GetBof() ? "bof" : "not bof") + " on " + FieldOf(record, "Name").GetAsString());
  });
  std::vector<std::uint8_t> image(Cursor->GetRecordSize());
  Cursor->SetToBegin();
  // Two reads put the cursor on Lily, the second record, which is the one deleted.
  ASSERT_EQ(Cursor->GetNextRecord(image.data()), 0);
  ASSERT_EQ(Cursor->GetNextRecord(image.data()), 0);
  Cursor->DeleteRecord(image.data());
  EXPECT_EQ(seen, (std::vector<std::string>{"Lily #2 of 1", "eof on Lily", "bof on Lily"}));
  EXPECT_EQ(Rows(), (std::vector<TRow>{{1, "Rose"}}));
}

// What the framework asks of the record's reader: within the three places
// (before, on, after) however often it moves past either end.
class TRecordProbe : public TTarnRecordDataSet {
 public:
  using TTarnRecordDataSet::GetRecord;
};

TEST_F(TriggerTest, TheRecordReaderNeverRunsPastEitherEnd) {
  Append(1, "Rose");
  std::vector<std::uint8_t> image = Image(1, "Rose");
  TRecordProbe probe;
  // The current and the old image are the same buffer here, as the test looks at positions and not
  // at values.
  probe.Bind(*Cursor, 1, true, image.data(), image.data());
  probe.Open();
  using dataset::TGetMode;
  using dataset::TGetResult;
  // The position stops at either end and does not count further. Three Next calls reach Eof and
  // stay there, so a single Prior is back on the record; two Prior calls then stay before it,
  // where Current gives Bof, and a single Next returns to it.
  const std::pair<TGetMode, TGetResult> steps[] = {
      // Open has read the record: on it.
      {TGetMode::Current, TGetResult::OK}, {TGetMode::Next, TGetResult::Eof},   {TGetMode::Next, TGetResult::Eof},
      {TGetMode::Next, TGetResult::Eof},   {TGetMode::Prior, TGetResult::OK},   {TGetMode::Current, TGetResult::OK},
      {TGetMode::Prior, TGetResult::Bof},  {TGetMode::Prior, TGetResult::Bof},  {TGetMode::Current, TGetResult::Bof},
      {TGetMode::Next, TGetResult::OK},
  };
  int step = 0;
  for (const auto& [mode, expected] : steps) EXPECT_EQ(probe.GetRecord(image.data(), mode, false), expected) << step++;
}

TEST_F(TriggerTest, AHandlerFailureBecomesTheTriggerErrorAndNothingIsWritten) {
  GetEngineComponent().SetBeforeInsertTrigger(
      [](dataset::TComponent&, TTarnSession&, TTarnDatabase&, const std::string&, TTarnRecord&) {
        throw std::runtime_error("no roses today");
      });
  try {
    Append(1, "Rose");
    FAIL() << "the append went through";
  } catch (const ETarnEngineError& e) {
    // A foreign exception is wrapped: the error gets the trigger code and the table name, and the
    // handler's own text is kept at the end of the message.
    EXPECT_EQ(e.ErrorCode, 11314);
    EXPECT_EQ(e.ErrorTableName, "T");
    EXPECT_STREQ(e.what(), "Tarn Engine Error # 11314 An error occurred during a trigger on the table 'T' - no roses today");
  }
  // A before-trigger that throws stops the write, so the table is still empty.
  EXPECT_TRUE(Rows().empty());

  // An engine error and the silent abort pass unchanged.
  GetEngineComponent().SetBeforeInsertTrigger(
      [](dataset::TComponent&, TTarnSession&, TTarnDatabase&, const std::string&, TTarnRecord&) {
        RaiseError(err::ValueRequired, {.Table = "T", .Field = "Name"});
      });
  try {
    Append(2, "Lily");
    FAIL() << "the append went through";
  } catch (const ETarnEngineError& e) {
    // The code is the one raised in the handler, not 11314, so an engine error is not wrapped a
    // second time.
    EXPECT_EQ(e.ErrorCode, 9732);
  }
  GetEngineComponent().SetBeforeInsertTrigger(
      [](dataset::TComponent&, TTarnSession&, TTarnDatabase&, const std::string&, TTarnRecord&) { throw EAbort(); });
  // The exception keeps its type, so a caller that treats EAbort as a silent stop still can.
  EXPECT_THROW(Append(3, "Iris"), EAbort);
  EXPECT_TRUE(Rows().empty());
}

TEST_F(TriggerTest, UpdateErrorAnswersRetryAbortAndFail) {
  Append(1, "Rose");
  Append(2, "Lily");
  TTarnEngine& engine = GetEngineComponent();
  int calls = 0;
  // Captured by reference, so the test changes the handler's answer between writes without
  // installing it again.
  dataset::TDataAction answer = dataset::TDataAction::Fail;
  engine.SetOnUpdateError([&](dataset::TComponent&, TTarnSession&, TTarnDatabase&, const std::string& table,
                              TTarnRecord& record, const std::exception& error, dataset::TDataAction& action) {
    ++calls;
    EXPECT_EQ(table, "T");
    EXPECT_EQ(GetExceptionErrorCode(error), err::DuplicateKey);
    // The action arrives already set to Fail, which is therefore the outcome if a handler leaves
    // it alone.
    EXPECT_EQ(action, dataset::TDataAction::Fail);
    // A retry runs with what the handler wrote into the record.
    if (answer == dataset::TDataAction::Retry) FieldOf(record, "Code").SetAsInteger(9);
    action = answer;
  });

  answer = dataset::TDataAction::Fail;
  // Code 2 belongs to Lily, and the unique index refuses it for Rose. Fail lets the duplicate-key
  // error out to the caller; Abort replaces it with EAbort.
  EXPECT_THROW(ModifyFirst(2, "Rose"), ETarnEngineError);
  // The failed write leaves the record in edit, so the edit is dropped before ModifyFirst starts
  // another.
  Cursor->CancelRecord();
  answer = dataset::TDataAction::Abort;
  EXPECT_THROW(ModifyFirst(2, "Rose"), EAbort);
  Cursor->CancelRecord();
  EXPECT_EQ(Rows(), (std::vector<TRow>{{1, "Rose"}, {2, "Lily"}}));
  EXPECT_EQ(calls, 2);

  answer = dataset::TDataAction::Retry;
  // The first attempt collides on code 2, the handler sets 9, and the second attempt succeeds.
  // That is one more call of the handler, 3 in all, and the stored row has the retried code with
  // the caller's new name.
  ModifyFirst(2, "Rosa");
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(Rows(), (std::vector<TRow>{{9, "Rosa"}, {2, "Lily"}}));
}

// A write that fails after its before-trigger, with nobody answering the
// failure: the next write's trigger works on the next write's record.
TEST_F(TriggerTest, AFailedWriteLeavesNoRecordBoundToItsBuffers) {
  // Added before the trigger is set, so Rose is stored without the exclamation mark.
  Append(1, "Rose");
  GetEngineComponent().SetBeforeInsertTrigger(
      [](dataset::TComponent&, TTarnSession&, TTarnDatabase&, const std::string&, TTarnRecord& record) {
        FieldOf(record, "Name").SetAsString(FieldOf(record, "Name").GetAsString() + "!");
      });
  {
    // The image lives just inside this block. After the failed append its memory is gone, and a
    // trigger record still bound to it would read or write freed bytes on the next append.
    std::vector<std::uint8_t> duplicate = Image(1, "Twin");
    EXPECT_THROW(Cursor->AppendRecord(duplicate.data()), ETarnEngineError);
  }
  Append(2, "Lily");
  // Lily has exactly one mark and Rose none: the second trigger worked on its own record and the
  // failed one left nothing behind.
  EXPECT_EQ(Rows(), (std::vector<TRow>{{1, "Rose"}, {2, "Lily!"}}));
}

TEST_F(TriggerTest, WrappersAreMadeOnceAndGoWithTheEngineObjectsTheyFace) {
  // The addresses are kept to be compared, never followed, because the objects can be gone before
  // the test ends.
  std::vector<const TTarnRecord*> records;
  std::vector<const TTarnDatabase*> databases;
  GetEngineComponent().SetAfterInsertTrigger([&](dataset::TComponent&, TTarnSession& session, TTarnDatabase& database,
                                                 const std::string&, TTarnRecord& record) {
    records.push_back(&record);
    databases.push_back(&database);
    EXPECT_TRUE(session.IsAttached());
    EXPECT_EQ(session.GetSessionName(), GetDefaultSession().GetEngineSession()->SessionName);
  });
  Append(1, "Rose");
  Append(2, "Lily");
  ASSERT_EQ(records.size(), 2u);
  // Two writes through one cursor get the same record object and the same database object, not a
  // new pair for each trigger.
  EXPECT_EQ(records[0], records[1]);
  EXPECT_EQ(databases[0], databases[1]);
  const std::size_t registered = GetEngineComponent().GetSessionCount();
  EXPECT_EQ(registered, 2u);  // the default session and its wrapper

  // A second cursor has a record of its own.
  std::unique_ptr<TDataCursor> other = OpenCursor();
  std::vector<std::uint8_t> image = Image(3, "Iris");
  other->AppendRecord(image.data());
  // The record belongs to the cursor and the database wrapper to the database, so another cursor
  // brings a new record and the same database.
  EXPECT_NE(records[2], records[0]);
  EXPECT_EQ(databases[2], databases[0]);

  // Closing everything frees the wrappers with their engine objects; the
  // sanitizer build sees any that is used or freed twice.
  other.reset();
  Cursor.reset();
  Database->Close();
  GetDefaultSession().SetActive(false);
  EXPECT_EQ(GetEngineComponent().GetSessionCount(), 1u);
  // Everything is opened again and one more row is written. A fourth entry shows that the trigger
  // still fires with newly made wrappers after the old ones were freed.
  Database->Open();
  Cursor = OpenCursor();
  Append(4, "Daisy");
  EXPECT_EQ(records.size(), 4u);
}

// A memo of the record being updated reads as stored inside the trigger,
// and the update keeps it.
TEST_F(TriggerTest, AnUpdateTriggerReadsTheRecordsMemo) {
  TDataCursor notes(*Database->GetDataDirectory());
  notes.SetTableName("notes");
  notes.Open();
  const std::string body = "Dry skin; prefers unscented cream.";
  // Written before the trigger is set and through the same cursor that makes the update.
  AppendNote(notes, 1, body);
  std::vector<std::string> seen;
  GetEngineComponent().SetBeforeUpdateTrigger([&](dataset::TComponent&, TTarnSession&, TTarnDatabase&,
                                                  const std::string&, TTarnRecord& record) {
    seen.push_back(FieldOf(record, "Body").GetAsString());
  });
  std::vector<std::uint8_t> image(notes.GetRecordSize());
  notes.SetToBegin();
  ASSERT_EQ(notes.GetNextRecord(image.data()), 0);
  ASSERT_EQ(notes.GetCurrentRecord(image.data(), true), 0);
  const std::int32_t code = 2;
  // Only Code is changed in the image. The Body field keeps the reference it was read with, which
  // is what lets the update carry the memo over.
  notes.SetFieldValue(1, image, false, false, reinterpret_cast<const std::uint8_t*>(&code));
  notes.ModifyRecord(image.data());
  EXPECT_EQ(seen, std::vector<std::string>{body});

  notes.SetToBegin();
  ASSERT_EQ(notes.GetNextRecord(image.data()), 0);
  std::vector<std::uint8_t> stored;
  // Reads the memo from the table again after the update, so both the trigger's view and the
  // stored value are compared with the original text. A false result would mean that the field is
  // null.
  ASSERT_TRUE(notes.ReadStoredBlob(notes.GetFieldDesc(2), image, stored));
  EXPECT_EQ(std::string(stored.begin(), stored.end()), body);
  std::int32_t storedCode = 0;
  notes.GetFieldValue(1, image, reinterpret_cast<std::uint8_t*>(&storedCode));
  EXPECT_EQ(storedCode, 2);
}

// A cursor may show the table's fields in an order of its own (a query's
// live result). The trigger's record numbers its fields as the table does,
// and its memo is read by that number, not by the cursor's position of the
// same number.
TEST_F(TriggerTest, ATriggerReadsTheMemoWhateverOrderTheCursorShowsTheFieldsIn) {
  TDataCursor notes(*Database->GetDataDirectory());
  notes.SetTableName("notes");
  notes.Open();
  const std::string body = "Sensitive skin.";
  // Must come before the fields are rearranged, since AppendNote addresses Code as 1 and Body as
  // 2.
  AppendNote(notes, 1, body);
  // Body first, Code second: the reverse of the table.
  TFieldDescriptor bodyColumn = notes.GetTableFieldDesc(2);
  // FieldNumber is the position the cursor shows and OriginFieldNumber the field's number in the
  // table: Body is shown first but is the table's field 2.
  bodyColumn.FieldNumber = 1;
  bodyColumn.OriginFieldNumber = 2;
  TFieldDescriptor codeColumn = notes.GetTableFieldDesc(1);
  codeColumn.FieldNumber = 2;
  codeColumn.OriginFieldNumber = 1;
  notes.SetFieldDefinitions(std::vector<TFieldDescriptor>{bodyColumn, codeColumn});

  std::vector<std::string> seen;
  GetEngineComponent().SetBeforeUpdateTrigger([&](dataset::TComponent&, TTarnSession&, TTarnDatabase&,
                                                  const std::string&, TTarnRecord& record) {
    seen.push_back(FieldOf(record, "Body").GetAsString());
  });
  std::vector<std::uint8_t> image(notes.GetRecordSize());
  notes.SetToBegin();
  ASSERT_EQ(notes.GetNextRecord(image.data()), 0);
  ASSERT_EQ(notes.GetCurrentRecord(image.data(), true), 0);
  const std::int32_t code = 2;
  // Code is addressed by the cursor's order here, where it is number 2; in the table it is number
  // 1.
  notes.SetFieldValue(2, image, false, false, reinterpret_cast<const std::uint8_t*>(&code));
  // Body is field 2 of the trigger's record. Taken as a position of this cursor, 2 would be Code,
  // an integer, and reading a memo from it could not give the text.
  EXPECT_NO_THROW(notes.ModifyRecord(image.data()));
  EXPECT_EQ(seen, std::vector<std::string>{body});
  // Reading the memo inside the trigger opened it on the cursor's behalf, and it must not stay
  // open once the update is done.
  EXPECT_EQ(notes.OpenBlobCount(), 0u);
  // The handler refers to the local list seen, so it is removed before that list goes out of
  // scope.
  GetEngineComponent().SetBeforeUpdateTrigger({});
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
