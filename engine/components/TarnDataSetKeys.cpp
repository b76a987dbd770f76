// The engine dataset's keys: the fields of the active index, the key
// buffers edited in the set-key state, ranges built from them and put on
// the cursor, and the switch to another index.
#include <algorithm>
#include <vector>

#include "dataset/DatabaseError.h"
#include "dataset/Field.h"
#include "engine/components/ComponentMessages.h"
#include "engine/components/KeyBuffers.h"
#include "engine/components/TarnDataSet.h"
#include "engine/cursor/IndexKey.h"

namespace tarn {

namespace {

void FreeKeyBufferSet(TKeyBuffers* buffers) { delete buffers; }

}  // namespace

// ---- Index fields ----

void TTarnDataSet::LoadIndexFields() {
  FIndexFields.clear();
  TDataCursor* cursor = GetCursor();
  if (cursor == nullptr || IsStatementCursor() || cursor->IsNaturalOrder()) return;
  const TIndexDescriptor& index = cursor->GetIndexDesc(cursor->GetIndexNumber());
  const std::size_t count = std::min<std::size_t>(index.KeyFieldCount, index.KeyFields.size());
  FIndexFields.assign(index.KeyFields.begin(), index.KeyFields.begin() + static_cast<std::ptrdiff_t>(count));
}

bool TTarnDataSet::GetIsIndexField(const dataset::TField* field) const {
  const int number = field->GetFieldNo();
  return number > 0 && std::find(FIndexFields.begin(), FIndexFields.end(), number) != FIndexFields.end();
}

dataset::TField* TTarnDataSet::GetIndexField(int index) const {
  if (index < 0 || index >= GetIndexFieldCount()) dataset::DatabaseError(cmsg::FieldIndexOutOfRange, this);
  const std::int16_t number = FIndexFields[static_cast<std::size_t>(index)];
  for (std::size_t i = 0; i < GetFieldCount(); ++i) {
    dataset::TField* field = GetField(i);
    if (field->GetFieldNo() == number) return field;
  }
  // RecordID, RecordHash, or a field the dataset does not show.
  dataset::DatabaseErrorFmt(cmsg::IndexFieldAccess, {GetCursor()->GetTableFieldDesc(number).FieldName}, this);
}

void TTarnDataSet::SetIndexField(int index, const dataset::TField& value) {
  GetIndexField(index)->SetValue(value.GetValue());
}

// ---- Key buffers and key edits ----

void TTarnDataSet::AllocateKeyBuffers() {
  FKeyBuffers = TDataSetPartPtr<TKeyBuffers>(new TKeyBuffers(FLayout.GetRecordSize()), FreeKeyBufferSet);
}

void TTarnDataSet::FreeKeyBuffers() { FKeyBuffers.reset(); }

TKeyBuffers& TTarnDataSet::KeyBuffers() const { return *FKeyBuffers; }

std::uint8_t* TTarnDataSet::GetCurrentKeyRecord() const {
  return FKeyBuffers ? FKeyBuffers->Current().Record().data() : nullptr;
}

void TTarnDataSet::BeginKeyEdit(TKeyIndex index, bool clear) {
  CheckBrowseMode();
  TKeyBuffers& keys = KeyBuffers();
  keys.SetCurrent(index);
  keys[TKeyIndex::kiSave] = keys[index];
  if (clear) keys[index].Clear();
  SetState(dataset::TDataSetState::SetKey);
  SetModified(keys[index].GetModified());
  DataEvent(dataset::TDataEvent::DataSetChange);
}

void TTarnDataSet::EndKeyEdit(bool commit) {
  DataEvent(dataset::TDataEvent::CheckBrowseMode);
  TKeyBuffers& keys = KeyBuffers();
  if (commit) {
    keys.Current().SetModified(GetModified());
  } else {
    keys.Current() = keys[TKeyIndex::kiSave];
  }
  SetState(dataset::TDataSetState::Browse);
  DataEvent(dataset::TDataEvent::DataSetChange);
}

void TTarnDataSet::Post() {
  TTarnBaseDataSet::Post();
  if (GetState() == dataset::TDataSetState::SetKey) EndKeyEdit(true);
}

void TTarnDataSet::Cancel() {
  TTarnBaseDataSet::Cancel();
  if (GetState() == dataset::TDataSetState::SetKey) EndKeyEdit(false);
}

// ---- Ranges ----

void TTarnDataSet::SetLinkRanges(const std::vector<dataset::TField*>& fields) {
  TKeyBuffers& keys = KeyBuffers();
  TDataSetKeyBuffer& start = keys[TKeyIndex::kiRangeStart];
  {
    TKeyBuffers::TCurrentScope current(keys, TKeyIndex::kiRangeStart);
    TTempState state(*this, dataset::TDataSetState::SetKey);
    start.Clear();
    start.SetModified(true);
    for (std::size_t i = 0; i < fields.size(); ++i) SetIndexField(static_cast<int>(i), *fields[i]);
  }
  start.SetFieldCount(static_cast<std::int32_t>(fields.size()));
  keys[TKeyIndex::kiRangeEnd] = start;
}

bool TTarnDataSet::ApplyKeyRange() {
  TDataCursor* cursor = GetCursor();
  if (cursor == nullptr) return false;
  TKeyBuffers& keys = KeyBuffers();
  const TDataSetKeyBuffer& start = keys[TKeyIndex::kiRangeStart];
  const TDataSetKeyBuffer& end = keys[TKeyIndex::kiRangeEnd];
  if (start == keys[TKeyIndex::kiCurRangeStart] && end == keys[TKeyIndex::kiCurRangeEnd]) return false;
  // A bound no value was assigned to stays open. Keys are built in the
  // engine's key buffers, which hold the longest key of any index.
  TKeyBuffer startKey{};
  TKeyBuffer endKey{};
  TRangeOptions range;
  if (start.GetModified()) {
    cursor->BuildKey(start.Record(), startKey.data());
    range.Start = {.Key = startKey.data(), .FieldCount = static_cast<std::uint32_t>(start.GetFieldCount())};
  }
  if (end.GetModified()) {
    cursor->BuildKey(end.Record(), endKey.data());
    range.End = {.Key = endKey.data(), .FieldCount = static_cast<std::uint32_t>(end.GetFieldCount())};
  }
  cursor->SetRange(range);
  keys[TKeyIndex::kiCurRangeStart] = start;
  keys[TKeyIndex::kiCurRangeEnd] = end;
  return true;
}

// The range in force is forgotten even when the cursor has dropped it
// already (an index switch does), so that the next one is applied.
bool TTarnDataSet::ResetKeyRange() {
  TDataCursor* cursor = GetCursor();
  if (cursor == nullptr) return false;
  const bool ranged = cursor->IsRangeActive();
  if (ranged) cursor->ResetRange();
  KeyBuffers()[TKeyIndex::kiCurRangeStart].Clear();
  KeyBuffers()[TKeyIndex::kiCurRangeEnd].Clear();
  return ranged;
}

// ---- Index switch ----

// The cursor refuses a name the table has no index of before it changes
// anything, and so nothing of the dataset changes before it either: a
// refused switch keeps the index, its range and the records shown.
void TTarnDataSet::SwitchToIndex(const std::string& indexName) {
  UpdateCursorPos();
  TDataCursor& cursor = *GetCursor();
  cursor.SetIndexName(indexName);
  // A range is one of the old index's keys.
  ResetKeyRange();
  ClearIndexFields();
  // Bookmarks are keys of the active index: every buffer gets room for
  // the new index's.
  RelayoutRecordBuffers([this, &cursor] {
    FLayout = FLayout.WithBookmarkSize(cursor.GetKeyLength());
    SetBookmarkSize(FLayout.GetBookmarkSize());
    FOldValuesBuffer = FLayout.NewBuffer();
  });
  LoadIndexFields();
}

}  // namespace tarn
