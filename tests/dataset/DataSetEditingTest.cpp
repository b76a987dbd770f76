// Editing records: the order of events, where the dataset stands after each
// change, pending edits ended by moves, and failures that must not lose the
// typed values.
#include <gtest/gtest.h>

#include "DataSetTestSupport.h"
#include "dataset/DatabaseError.h"
#include "dataset/FieldDataLink.h"
#include "engine/base/Abort.h"

namespace dataset::testing {
namespace {
namespace BELVANE_UNITY_ID {

using TEvents = std::vector<std::string>;

// Reads through the active record, so during a pending edit or insert it gives the typed value,
// posted or not.
std::string Name(TDataSet& dataSet) { return dataSet.FieldByName("name")->GetAsString(); }

// Reads the rows the memory dataset holds, not its active record. A pending edit is therefore not
// seen here until it is posted, and the call neither moves the cursor nor needs the dataset open.
std::vector<std::string> StoredNames(const TMemoryDataSet& dataSet) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < dataSet.GetRowCount(); ++i) names.push_back(dataSet.RowValue(i, "name").AsString());
  return names;
}

// Runs the action and gives back the message of what it throws. An action that does not throw
// gives "no error", so a comparison with the expected message fails with readable text.
template <typename TAction>
std::string ErrorOf(TAction action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

TEST(DataSetEditingTest, EditOnAnEmptyDataSetInserts) {
  // Zero rows still leaves the columns id and name in place, so a record can be inserted.
  auto dataSet = MakeNumbered(0);
  dataSet->Open();
  TEventLog log;
  log.Attach(*dataSet);
  // With no record to edit, Edit takes the insert path: BeforeInsert fires and BeforeEdit does
  // not.
  dataSet->Edit();
  EXPECT_EQ(dataSet->GetState(), TDataSetState::Insert);
  EXPECT_EQ(log.Count("BeforeInsert"), 1);
  EXPECT_EQ(log.Count("BeforeEdit"), 0);
  dataSet->FieldByName("name")->SetAsString("first");
  dataSet->Post();
  EXPECT_EQ(StoredNames(*dataSet), (std::vector<std::string>{"first"}));
  EXPECT_EQ(Name(*dataSet), "first");
}

TEST(DataSetEditingTest, InsertAndAppendFireTheirEventsInOrder) {
  // Both calls must give the same events and the same default. They differ in where the record
  // goes, which PostLeavesThePostedRecordCurrentAtItsPlace checks.
  for (const bool append : {false, true}) {
    SCOPED_TRACE(append ? "append" : "insert");
    auto dataSet = MakeNumbered(3);
    dataSet->Open();
    TEventLog log;
    log.Attach(*dataSet);
    // This handler takes the place of the one Attach has just set, so it must log the event
    // itself. Setting it before Attach would lose the default value written here.
    dataSet->SetOnNewRecord([&](TDataSet& d) {
      log.Add("OnNewRecord");
      EXPECT_EQ(d.GetState(), TDataSetState::Insert);
      d.FieldByName("name")->SetAsString("default");
    });
    if (append)
      dataSet->Append();
    else
      dataSet->Insert();
    EXPECT_EQ(log.Events(), (TEvents{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}));
    EXPECT_EQ(Name(*dataSet), "default");
    EXPECT_FALSE(dataSet->GetModified());  // what OnNewRecord sets is not the user's change
  }
}

TEST(DataSetEditingTest, CancelOfAnInsertReturnsToThePreviousRecord) {
  auto dataSet = MakeNumbered(3);
  dataSet->Open();
  dataSet->Next();
  dataSet->Insert();
  dataSet->FieldByName("name")->SetAsString("dropped");
  // Attached after the insert, so the log holds the events of the cancel alone.
  TEventLog log;
  log.Attach(*dataSet);
  dataSet->Cancel();
  EXPECT_EQ(log.Events(), (TEvents{"BeforeCancel", "BeforeScroll", "AfterCancel", "AfterScroll"}));
  // The insert was started on row2, and the cancel goes back there rather than to the first
  // record.
  EXPECT_EQ(Name(*dataSet), "row2");
  EXPECT_EQ(dataSet->GetState(), TDataSetState::Browse);
  EXPECT_EQ(dataSet->GetRowCount(), 3u);
  // The move to row1 shows that the cursor itself is back at row2, not just the values on show.
  dataSet->Prior();
  EXPECT_EQ(Name(*dataSet), "row1");

  // Into an empty dataset: back to empty.
  auto empty = MakeNumbered(0);
  empty->Open();
  empty->Insert();
  empty->Cancel();
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_TRUE(empty->GetEof());
}

TEST(DataSetEditingTest, PostLeavesThePostedRecordCurrentAtItsPlace) {
  auto dataSet = MakeNumbered(3);
  dataSet->Open();
  dataSet->Next();
  // Insert puts the new record before the current one, so starting it on row2 gives row1,
  // inserted, row2, row3.
  dataSet->Insert();
  dataSet->FieldByName("name")->SetAsString("inserted");
  dataSet->Post();
  EXPECT_EQ(Name(*dataSet), "inserted");
  EXPECT_EQ(StoredNames(*dataSet), (std::vector<std::string>{"row1", "inserted", "row2", "row3"}));
  // Moving on from the posted record reaches row2, so the cursor stands at the record's stored
  // place.
  dataSet->Next();
  EXPECT_EQ(Name(*dataSet), "row2");

  dataSet->Append();
  dataSet->FieldByName("name")->SetAsString("appended");
  dataSet->Post();
  EXPECT_EQ(Name(*dataSet), "appended");
  // The appended record is the last one, so this move finds nothing and only sets Eof.
  dataSet->Next();
  EXPECT_TRUE(dataSet->GetEof());

  dataSet->First();
  dataSet->Next();
  dataSet->Edit();
  dataSet->FieldByName("name")->SetAsString("edited");
  TEventLog log;
  log.Attach(*dataSet);
  dataSet->Post();
  // Posting an edit stays on the same record, so no scroll events appear, unlike in the cancel of
  // an insert.
  EXPECT_EQ(log.Events(), (TEvents{"BeforePost", "AfterPost"}));
  EXPECT_EQ(Name(*dataSet), "edited");
  dataSet->Prior();
  EXPECT_EQ(Name(*dataSet), "row1");
}

TEST(DataSetEditingTest, DeleteLandsOnTheNextRecord) {
  auto dataSet = MakeNumbered(3);
  dataSet->Open();
  dataSet->Next();
  TEventLog log;
  log.Attach(*dataSet);
  dataSet->Delete();
  EXPECT_EQ(log.Events(), (TEvents{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
  // Row2 is gone and its successor has moved up, leaving row1 and row3 with row3 current.
  EXPECT_EQ(Name(*dataSet), "row3");
  dataSet->Delete();  // the last: the new last becomes current
  EXPECT_EQ(Name(*dataSet), "row1");
  dataSet->Delete();
  EXPECT_TRUE(dataSet->IsEmpty());
  // An empty dataset refuses Delete with an error instead of ignoring the call.
  EXPECT_EQ(ErrorOf([&] { dataSet->Delete(); }), "tbl: Cannot perform this operation on an empty dataset");
}

TEST(DataSetEditingTest, DeleteOfANewRecordCancelsIt) {
  auto dataSet = MakeNumbered(2);
  dataSet->Open();
  dataSet->Insert();
  TEventLog log;
  log.Attach(*dataSet);
  // The new record was never stored, so there is nothing to delete. The call goes the way of
  // Cancel, both rows stay, and row1, where the insert began, is current again.
  dataSet->Delete();
  EXPECT_EQ(log.Count("BeforeCancel"), 1);
  EXPECT_EQ(log.Count("BeforeDelete"), 0);
  EXPECT_EQ(dataSet->GetRowCount(), 2u);
  EXPECT_EQ(Name(*dataSet), "row1");
}

TEST(DataSetEditingTest, MovingPostsAModifiedEditAndCancelsAnUnmodifiedOne) {
  auto dataSet = MakeNumbered(3);
  dataSet->Open();
  TEventLog log;
  log.Attach(*dataSet);
  dataSet->Edit();
  dataSet->FieldByName("name")->SetAsString("changed");
  EXPECT_TRUE(dataSet->GetModified());
  // The typed value makes the edit modified, so the move posts it first and then goes on to row2.
  dataSet->Next();
  EXPECT_EQ(log.Count("AfterPost"), 1);
  EXPECT_EQ(StoredNames(*dataSet)[0], "changed");
  EXPECT_EQ(Name(*dataSet), "row2");

  // Cleared so that the counts below cover the second edit alone; the AfterPost of the first would
  // otherwise still be counted.
  log.Clear();
  dataSet->Edit();
  EXPECT_FALSE(dataSet->GetModified());
  // Nothing was typed in this edit, so the move cancels it, and no post reaches the stored rows.
  dataSet->Last();
  EXPECT_EQ(log.Count("AfterPost"), 0);
  EXPECT_EQ(log.Count("AfterCancel"), 1);
  EXPECT_EQ(dataSet->GetState(), TDataSetState::Browse);
}

TEST(DataSetEditingTest, CloseCancelsAPendingEdit) {
  auto dataSet = MakeNumbered(2);
  dataSet->Open();
  dataSet->Edit();
  dataSet->FieldByName("name")->SetAsString("lost");
  TEventLog log;
  log.Attach(*dataSet);
  dataSet->Close();
  // The edit is cancelled before BeforeClose fires, so a handler of that event already finds no
  // pending edit.
  EXPECT_EQ(log.Events(), (TEvents{"BeforeCancel", "AfterCancel", "BeforeClose", "AfterClose"}));
  // The rows outlive the close, which lets the test check that the typed value was not written.
  EXPECT_EQ(StoredNames(*dataSet)[0], "row1");
}

TEST(DataSetEditingTest, PostFirstAsksTheLinksForTheirValues) {
  auto dataSet = std::make_unique<TMemoryDataSet>(nullptr, "tbl");
  // The last argument makes the column required. If Post checked required fields before asking the
  // links, it would fail here on a null name.
  dataSet->AddColumn("name", TFieldType::String, 20, true);
  TDataSource source;
  source.SetDataSet(dataSet.get());
  TFieldDataLink editor;
  editor.SetFieldName("name");
  editor.SetDataSource(&source);
  std::string typed;
  // Stands for a control that keeps its own text: the value reaches the field only when the link
  // is asked for it.
  editor.SetOnUpdateData([&](TFieldDataLink& link) { link.GetField()->SetAsString(typed); });
  dataSet->Open();

  // The dataset has no rows, so editing through the link starts an insert. ASSERT is used because
  // nothing below makes sense without it.
  ASSERT_TRUE(editor.Edit());
  typed = "typed";
  // Changing the typed text alone tells the dataset nothing. This call marks the link as holding a
  // value still to be handed over.
  editor.Modified();
  dataSet->Post();  // the required field has its value from the control by then
  EXPECT_EQ(StoredNames(*dataSet), (std::vector<std::string>{"typed"}));
  // Handing the value over clears the mark, so the link has nothing pending after the post.
  EXPECT_FALSE(editor.GetModified());
}

TEST(DataSetEditingTest, ReadOnlyDataSetRefusesChanges) {
  auto dataSet = MakeNumbered(1);
  dataSet->ReadOnly = true;
  dataSet->Open();
  EXPECT_EQ(ErrorOf([&] { dataSet->Edit(); }), "tbl: Cannot modify a read-only dataset");
  EXPECT_EQ(ErrorOf([&] { dataSet->Append(); }), "tbl: Cannot modify a read-only dataset");
  // The refused calls leave no half-started edit behind.
  EXPECT_EQ(dataSet->GetState(), TDataSetState::Browse);
}

TEST(DataSetEditingTest, InsertRecordAndAppendRecordPostAtOnce) {
  auto dataSet = MakeNumbered(2);
  dataSet->Open();
  dataSet->Next();
  TEventLog log;
  log.Attach(*dataSet);
  // Values go to the columns by position: id 10, name "ten". The cursor is on row2, so the record
  // lands between row1 and row2.
  dataSet->InsertRecord({TVariant(10), TVariant("ten")});
  EXPECT_EQ(dataSet->GetState(), TDataSetState::Browse);
  EXPECT_EQ(Name(*dataSet), "ten");
  EXPECT_EQ(log.Count("AfterPost"), 1);
  // The empty variant leaves id null, which the last check of this test reads from the appended
  // record, now current.
  dataSet->AppendRecord({TVariant(), TVariant("last")});
  EXPECT_EQ(Name(*dataSet), "last");
  EXPECT_EQ(StoredNames(*dataSet), (std::vector<std::string>{"row1", "ten", "row2", "last"}));
  EXPECT_TRUE(dataSet->FieldByName("id")->GetIsNull());
}

// Error events of post, edit and delete: retry runs the change again, abort
// ends silently, fail raises; the silent abort itself is never offered.
TEST(DataSetEditingTest, ErrorEventsRetryAbortOrFail) {
  auto dataSet = MakeNumbered(2);
  dataSet->Open();
  // The hook throws while this is above zero, so 2 means two refused tries and a third that
  // passes. Later steps set it again to fail once more.
  int failures = 2;
  std::vector<std::string> offered;
  dataSet->PostHook = [&] {
    if (failures-- > 0) throw EDatabaseError("locked");
  };
  // Captured by reference, so each step below changes what the same handler answers.
  TDataAction answer = TDataAction::Retry;
  dataSet->SetOnPostError([&](TDataSet&, const std::exception& e, TDataAction& action) {
    offered.push_back(e.what());
    action = answer;
  });

  dataSet->Edit();
  dataSet->FieldByName("name")->SetAsString("retried");
  dataSet->Post();
  // One entry for each failed try: the handler is asked again each time a retry fails.
  EXPECT_EQ(offered, (std::vector<std::string>{"locked", "locked"}));
  EXPECT_EQ(StoredNames(*dataSet)[0], "retried");

  failures = 1;
  answer = TDataAction::Abort;
  dataSet->Edit();
  dataSet->FieldByName("name")->SetAsString("aborted");
  EXPECT_THROW(dataSet->Post(), tarn::EAbort);
  // An aborted post leaves the edit open with its typed value, so the next step can post again
  // without a new Edit.
  EXPECT_EQ(dataSet->GetState(), TDataSetState::Edit);
  EXPECT_EQ(Name(*dataSet), "aborted");

  failures = 1;
  answer = TDataAction::Fail;
  // Fail lets the hook's own error through with its message unchanged.
  EXPECT_EQ(ErrorOf([&] { dataSet->Post(); }), "locked");
  EXPECT_EQ(dataSet->GetState(), TDataSetState::Edit);

  offered.clear();
  // The hook now throws the silent abort itself. It must pass straight through, so the handler is
  // not called and the list stays empty.
  dataSet->PostHook = [] { throw tarn::EAbort(); };
  EXPECT_THROW(dataSet->Post(), tarn::EAbort);
  EXPECT_TRUE(offered.empty());
  // Ends the edit left open by the failed posts. It is still modified and the hook still throws,
  // so a move in its place would try to post and fail.
  dataSet->Cancel();

  int editFailures = 1;
  // Fails once; the Retry answer runs the hook again, and the second try enters edit mode.
  dataSet->EditHook = [&] {
    if (editFailures-- > 0) throw std::runtime_error("busy");
  };
  dataSet->SetOnEditError([](TDataSet&, const std::exception&, TDataAction& action) { action = TDataAction::Retry; });
  dataSet->Edit();
  EXPECT_EQ(dataSet->GetState(), TDataSetState::Edit);
  dataSet->Cancel();

  dataSet->DeleteHook = [] { throw std::runtime_error("referenced"); };
  dataSet->SetOnDeleteError([](TDataSet&, const std::exception&, TDataAction& action) { action = TDataAction::Abort; });
  // The abort replaces the hook's runtime_error, and the row count shows that the record was not
  // removed.
  EXPECT_THROW(dataSet->Delete(), tarn::EAbort);
  EXPECT_EQ(dataSet->GetRowCount(), 2u);
}

// A post that fails keeps the edit and what was typed; only Cancel drops it.
TEST(DataSetEditingTest, FailedPostKeepsTheTypedValues) {
  // One way to make a post fail: Break sets up the cause on an open dataset, and Message is the
  // error expected both from Post and from a move.
  struct TCase {
    const char* Name;
    std::function<void(TMemoryDataSet&)> Break;
    const char* Message;
  };
  // The second case needs no hook. Only name is filled in below, so the id now required is still
  // null when the record is posted.
  const TCase cases[] = {
      {"subclass refuses", [](TMemoryDataSet& d) { d.PostHook = [] { throw EDatabaseError("Key violation"); }; },
       "Key violation"},
      {"required field", [](TMemoryDataSet& d) { d.FieldByName("id")->SetRequired(true); },
       "Field 'id' must have a value"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto dataSet = MakeNumbered(2);
    dataSet->Open();
    c.Break(*dataSet);
    dataSet->Append();
    dataSet->FieldByName("name")->SetAsString("typed");
    EXPECT_EQ(ErrorOf([&] { dataSet->Post(); }), c.Message);
    EXPECT_EQ(dataSet->GetState(), TDataSetState::Insert);
    EXPECT_EQ(Name(*dataSet), "typed");
    EXPECT_TRUE(dataSet->GetModified());
    EXPECT_EQ(ErrorOf([&] { dataSet->Next(); }), c.Message);  // moving tries to post again
    EXPECT_EQ(Name(*dataSet), "typed");
    // Dropping the new record is what ends the insert here; the two stored rows were never
    // touched.
    dataSet->Cancel();
    EXPECT_EQ(dataSet->GetState(), TDataSetState::Browse);
    EXPECT_EQ(dataSet->GetRowCount(), 2u);
  }

  // The same for an edit of a stored record.
  auto dataSet = MakeNumbered(1);
  dataSet->Open();
  dataSet->PostHook = [] { throw EDatabaseError("Record locked"); };
  dataSet->Edit();
  dataSet->FieldByName("name")->SetAsString("typed");
  EXPECT_THROW(dataSet->Post(), EDatabaseError);
  EXPECT_EQ(dataSet->GetState(), TDataSetState::Edit);
  EXPECT_EQ(Name(*dataSet), "typed");
  // While the edit is pending the field gives both values, the typed one and the stored one it
  // would replace.
  EXPECT_EQ(dataSet->FieldByName("name")->GetOldValue().AsString(), "row1");
  dataSet->Cancel();
  EXPECT_EQ(Name(*dataSet), "row1");
}

TEST(DataSetEditingTest, FieldsRefuseWritesOutsideEditing) {
  auto dataSet = MakeNumbered(1);
  dataSet->Open();
  EXPECT_EQ(ErrorOf([&] { dataSet->FieldByName("name")->SetAsString("x"); }),
            "tbl: Dataset not in edit or insert mode");
  // Post needs a pending edit or insert as well, and fails with the same message as the field
  // write above.
  EXPECT_EQ(ErrorOf([&] { dataSet->Post(); }), "tbl: Dataset not in edit or insert mode");
  dataSet->FieldByName("name")->SetReadOnly(true);
  dataSet->Edit();
  // Edit mode alone is not enough: a read-only field still refuses, with a message that names the
  // field.
  EXPECT_EQ(ErrorOf([&] { dataSet->FieldByName("name")->SetAsString("x"); }), "tbl: Field 'name' cannot be modified");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace dataset::testing
