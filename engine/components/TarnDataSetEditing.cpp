// The engine dataset's changes: edit, post, cancel, delete and new records,
// each through the cursor's record writes.
#include <algorithm>
#include <cstring>

#include "engine/components/TarnDataSet.h"

namespace tarn {

namespace {

constexpr TAppendOptions kPostAppend{.Reposition = true,
                                     .KeepRecordNumber = false,
                                     .SkipAutoInc = false,
                                     .SkipUniqueChecks = false,
                                     .ComputeHash = true};

}  // namespace

// Under the pessimistic protocol the record stays locked until the edit is
// posted or cancelled; either way it must still be the record read.
void TTarnDataSet::InternalEdit() {
  TDataCursor& cursor = *GetCursor();
  dataset::TRecordBuffer buffer = ActiveBuffer();
  const TEngineErrorCode code = cursor.GetCurrentRecord(buffer, true);
  if (code != ReadOK) cursor.RaiseReadResult(code);
  std::memcpy(FOldValuesBuffer.get(), buffer, FLayout.GetRecordSize());
  RecordBlobs().BeginEdit(cursor, {buffer, FLayout.GetRecordSize()});
}

void TTarnDataSet::InternalInsert() {
  RecordBlobs().BeginEdit(*GetCursor(), {ActiveBuffer(), FLayout.GetRecordSize()});
}

void TTarnDataSet::InternalPost() {
  TTarnBaseDataSet::InternalPost();
  if (GetState() == dataset::TDataSetState::Edit) {
    GetCursor()->ModifyRecord(ActiveBuffer(), {.UnlockAfter = true, .SkipUniqueChecks = false, .Reposition = true});
  } else {
    GetCursor()->AppendRecord(ActiveBuffer(), kPostAppend);
  }
}

void TTarnDataSet::InternalAddRecord(dataset::TRecordBuffer buffer, bool) {
  GetCursor()->AppendRecord(buffer, kPostAppend);
}

void TTarnDataSet::InternalCancel() {
  if (GetState() == dataset::TDataSetState::Edit) GetCursor()->CancelRecord();
}

// The delete of an edited record uses the edit's record lock and ends the
// edit only once it has gone through: a refused delete (a trigger, an
// error handler's Abort) leaves the edit holding its record and what it
// typed, BLOB values included, for a later post or cancel.
void TTarnDataSet::InternalDelete() { GetCursor()->DeleteRecord(ActiveBuffer(), true); }

// Post, cancel, a delete that went through and the close all leave the
// edit state, and only they do: the edit's BLOB values go back there,
// before the window is read again over the record that holds them.
void TTarnDataSet::DataEvent(dataset::TDataEvent event, const dataset::TDataEventInfo& info) {
  if (event == dataset::TDataEvent::UpdateState && !dataset::IsEditState(GetState())) RecordBlobs().EndEdit();
  TTarnBaseDataSet::DataEvent(event, info);
}

void TTarnDataSet::InternalRefresh() { GetCursor()->Refresh(); }

// Append moves to the last record before the new one exists: the record a
// copy starts from is the one current before it.
void TTarnDataSet::DoBeforeInsert() {
  FCopySource.clear();
  TTarnBaseDataSet::DoBeforeInsert();
  if (FCopyOnAppend && !IsEmpty()) FCopySource = GetBookmark();
}

void TTarnDataSet::DoOnNewRecord() {
  const dataset::TBookmark source = std::move(FCopySource);
  FCopySource.clear();
  std::fill_n(FOldValuesBuffer.get(), FLayout.GetBufferSize(), std::uint8_t{0});
  if (FCopyOnAppend && !source.empty() && ActiveBuffer() != nullptr) {
    TDataCursor& cursor = *GetCursor();
    CursorPosChanged();
    if (cursor.SetToBookmark(source, false) && cursor.CloneCurrentRecord(ActiveBuffer()) == ReadOK) {
      std::memcpy(FOldValuesBuffer.get(), ActiveBuffer(), FLayout.GetRecordSize());
    }
  }
  TTarnBaseDataSet::DoOnNewRecord();
}

}  // namespace tarn
