// Changing records: edit, insert, append, post, cancel, delete, and the
// error events around the subclass's changes.
#include "dataset/DataSet.h"
#include "dataset/DatabaseError.h"
#include "dataset/Field.h"
#include "engine/base/Abort.h"

namespace dataset {

void TDataSet::CheckCanModify() {
  // Raises before any event or buffer change, so a refused edit or insert leaves the record as it
  // was.
  if (!GetCanModify()) DatabaseError(dsmsg::DataSetReadOnly, this);
}

void TDataSet::UpdateRecord() {
  // Set-key passes this check along with edit and insert, so Post needs its own state test after
  // calling here.
  if (!IsEditState(FState)) DatabaseError(dsmsg::NotEditing, this);
  DataEvent(TDataEvent::UpdateRecord);
}

// Runs the operation until it succeeds or the error event stops asking for Retry. The action
// starts as Fail, so without a handler, or with one that leaves it alone, the original exception
// goes on; Abort puts an EAbort in its place.
void TDataSet::CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent) {
  for (;;) {
    try {
      // Repeated for each attempt, because a failed operation or the handler may have moved the
      // cursor off the active record.
      UpdateCursorPos();
      operation();
      return;
    } catch (const tarn::EAbort&) {
      throw;
    } catch (const std::exception& error) {
      TDataAction action = TDataAction::Fail;
      if (errorEvent) errorEvent(*this, error, action);
      if (action == TDataAction::Fail) throw;
      if (action == TDataAction::Abort) throw tarn::EAbort();
    }
  }
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::Edit() {
  if (FState == TDataSetState::Edit || FState == TDataSetState::Insert) return;
  // With no record to edit, the call turns into an insert: the state ends as Insert and the edit
  // events do not run.
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  CheckOperation([this] { InternalEdit(); }, FOnEditError);
  GetCalcFields(ActiveBuffer());
  // The state changes only once InternalEdit has succeeded; an exception above never reaches this
  // line.
  SetState(TDataSetState::Edit);
  DataEvent(TDataEvent::RecordChange);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

// Puts a new record into the window: at the active record's place before
// it (its buffer carries that record's bookmark), or after the last record.
void TDataSet::PrepareNewRecord(bool append) {
  if (append) {
    ClearBuffers();
    InternalLast();
    GetPriorRecords();
    // The spare buffer after the window becomes the new record. With room for three and A, B, C
    // loaded, the list A, B, C, spare turns into B, C, spare, A: the new record is at index 2 and
    // A's buffer is the next spare.
    if (FRecordCount < FBufferCount)
      ++FRecordCount;
    else
      MoveBuffer(0, FRecordCount);
    FActiveRecord = FRecordCount - 1;
    InitRecord(ActiveBuffer());
    SetBookmarkFlag(ActiveBuffer(), TBookmarkFlag::Eof);
  } else {
    // Must be read before the spare buffer takes the active place. It is empty when there is no
    // current record to stand before, and the new record is then flagged as at the start.
    const TBookmark current = GetBookmark();
    MoveBuffer(FRecordCount, FActiveRecord);
    InitRecord(ActiveBuffer());
    if (current.empty())
      SetBookmarkFlag(ActiveBuffer(), TBookmarkFlag::Bof);
    else
      SetBookmarkData(ActiveBuffer(), current.data());
    if (FRecordCount < FBufferCount) ++FRecordCount;
  }
  FBof = false;
  FEof = false;
  CursorPosChanged();
}

void TDataSet::EndInsertAppend() {
  // Set before OnNewRecord runs, so that its handler can write field values.
  SetState(TDataSetState::Insert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // Resync reads from the cursor, so the cursor must first return to the place of the abandoned
    // record.
    UpdateCursorPos();
    ReturnToBrowse();
    throw;
  }
  FModified = false;
  DataEvent(TDataEvent::DataSetChange);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  PrepareNewRecord(false);
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  PrepareNewRecord(true);
  InternalInsert();
  EndInsertAppend();
}

// Unassigned values leave the new record's own initial values.
void TDataSet::AddRecord(const std::vector<TVariant>& values, bool append) {
  BeginInsertAppend();
  PrepareNewRecord(append);
  InternalInsert();
  SetState(TDataSetState::Insert);
  try {
    DoOnNewRecord();
    // Values pair with fields by position; surplus values are ignored, and fields beyond the last
    // value keep what they have.
    for (std::size_t i = 0; i < values.size() && i < FFields.size(); ++i)
      if (!values[i].IsUnassigned()) FFields[i]->SetValue(values[i]);
    DoBeforePost();
    InternalAddRecord(ActiveBuffer(), append);
  } catch (...) {
    UpdateCursorPos();
    ReturnToBrowse();
    throw;
  }
  ReturnToBrowse();
  DoAfterPost();
  DoAfterScroll();
}

// Ends an edit, insert or delete. Resync takes the record at the cursor, else the next, else the
// prior one, so callers must leave the cursor where the window should stand.
void TDataSet::ReturnToBrowse() {
  FreeFieldBuffers();
  SetState(TDataSetState::Browse);
  Resync({});
}

void TDataSet::Post() {
  UpdateRecord();
  if (FState != TDataSetState::Edit && FState != TDataSetState::Insert) return;
  DataEvent(TDataEvent::CheckBrowseMode);
  DoBeforePost();
  // If this raises, ReturnToBrowse is not reached and the dataset stays in its edit or insert
  // state with the values entered.
  CheckOperation([this] { InternalPost(); }, FOnPostError);
  ReturnToBrowse();
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (FState != TDataSetState::Edit && FState != TDataSetState::Insert) return;
  DataEvent(TDataEvent::CheckBrowseMode);
  DoBeforeCancel();
  // Read now because ReturnToBrowse changes the state; dropping a new record makes another one
  // active, which counts as a scroll.
  const bool scrolls = FState == TDataSetState::Insert;
  if (scrolls) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  ReturnToBrowse();
  DoAfterCancel();
  if (scrolls) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  if (FState == TDataSetState::Insert || FState == TDataSetState::SetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError(dsmsg::DataSetEmpty, this);
  DataEvent(TDataEvent::CheckBrowseMode);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, FOnDeleteError);
  ReturnToBrowse();
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::ClearFields() {
  if (FState != TDataSetState::Edit && FState != TDataSetState::Insert) DatabaseError(dsmsg::NotEditing, this);
  DataEvent(TDataEvent::CheckBrowseMode);
  FreeFieldBuffers();
  InternalInitRecord(ActiveBuffer());
  GetCalcFields(ActiveBuffer());
  DataEvent(TDataEvent::RecordChange);
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  // The default for a new record; PrepareNewRecord replaces it with Bof or Eof when there is no
  // bookmark to stand on.
  SetBookmarkFlag(buffer, TBookmarkFlag::Inserted);
}

}  // namespace dataset
