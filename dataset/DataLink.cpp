/*
 * Maps a link's own range of rows onto the dataset's shared record window and turns data events
 * into the link's virtual notifications. Events enter through DataEvent; state changes pass
 * through UpdateState to SetActive and SetEditing, while window changes go through WindowChanged.
 * Row i of the link is window buffer FFirstRecord + i, so both paths adjust FFirstRecord before
 * notifying, and handlers can read rows at once.
 */
#include "dataset/DataLink.h"

#include <algorithm>

#include "dataset/DataSet.h"
#include "dataset/DataSource.h"

namespace dataset {

TDataLink::~TDataLink() {
  if (FDataSource != nullptr) FDataSource->RemoveDataLink(this);
}

// Nothing here assigns FDataSource, yet UpdateState reads it, so it must already be current when
// AddDataLink or RemoveDataLink returns.
void TDataLink::SetDataSource(TDataSource* source) {
  if (source == FDataSource) return;
  if (FDataSource != nullptr) FDataSource->RemoveDataLink(this);
  if (source != nullptr) source->AddDataLink(this);
  UpdateState();
}

TDataSet* TDataLink::GetDataSet() const { return FDataSource != nullptr ? FDataSource->GetDataSet() : nullptr; }

void TDataLink::SetBufferCount(int count) {
  count = std::max(count, 1);
  if (count == FBufferCount) return;
  FBufferCount = count;
  if (!FActive) return;
  // Fitted to the new count before the dataset resizes, then again because resizing can move the
  // active record.
  UpdateRange();
  GetDataSet()->UpdateBufferCount();
  UpdateRange();
}

int TDataLink::GetActiveRecord() const {
  if (!FActive || FDataSource->GetState() == TDataSetState::SetKey) return 0;
  return GetDataSet()->FActiveRecord - FFirstRecord;
}

void TDataLink::SetActiveRecord(int index) {
  if (!FActive || FDataSource->GetState() == TDataSetState::SetKey) return;
  TDataSet* dataSet = GetDataSet();
  const int record = index + FFirstRecord;
  // The bound is the window's size, not its count of valid records; an index outside it is
  // ignored.
  if (record >= 0 && record < dataSet->FBufferCount) dataSet->FActiveRecord = record;
}

int TDataLink::GetRecordCount() const {
  if (!FActive) return 0;
  if (FDataSource->GetState() == TDataSetState::SetKey) return 1;
  // With 10 records, a first record of 7 and 5 buffers, the link sees 3 rows.
  return std::clamp(GetDataSet()->FRecordCount - FFirstRecord, 0, FBufferCount);
}

bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource != nullptr) FDataSource->Edit();
  return FEditing;
}

void TDataLink::UpdateRecord() {
  // Clears the flag even when UpdateData throws; otherwise DataEvent would go on suppressing
  // RecordChanged.
  struct TUpdating {
    bool& Flag;
    ~TUpdating() { Flag = false; }
  } updating{FUpdating};
  FUpdating = true;
  UpdateData();
}

void TDataLink::DataEvent(TDataEvent event, const TDataEventInfo& info) {
  // Handled before the FActive test, since this event is what activates an inactive link.
  if (event == TDataEvent::UpdateState) {
    UpdateState();
    return;
  }
  if (!FActive) return;
  switch (event) {
    case TDataEvent::FieldChange:
    case TDataEvent::RecordChange:
      if (!FUpdating) RecordChanged(info.Field);
      break;
    case TDataEvent::DataSetChange:
    case TDataEvent::DataSetScroll:
    case TDataEvent::LayoutChange: WindowChanged(event, info.Distance); break;
    case TDataEvent::UpdateRecord: UpdateRecord(); break;
    case TDataEvent::CheckBrowseMode: CheckBrowseMode(); break;
    default: break;
  }
}

// The window's records moved by Distance buffers: this link keeps showing
// the same rows as far as it can, and scrolls only to keep the active
// record in view.
void TDataLink::WindowChanged(TDataEvent event, int distance) {
  int count = 0;
  if (FDataSource->GetState() != TDataSetState::SetKey) {
    const int active = GetDataSet()->FActiveRecord;
    // With first record 2, 5 buffers, distance -1 and active record 7, the rows become 1 to 5;
    // count is 2, giving 3 to 7.
    const int first = FFirstRecord + distance;
    const int last = first + FBufferCount - 1;
    if (active > last)
      count = active - last;
    else if (active < first)
      count = active - first;
    FFirstRecord = first + count;
  }
  if (event == TDataEvent::DataSetChange)
    DataSetChanged();
  else if (event == TDataEvent::DataSetScroll)
    DataSetScrolled(count);
  else
    LayoutChanged();
}

void TDataLink::UpdateState() {
  const TDataSetState state = FDataSource != nullptr ? FDataSource->GetState() : TDataSetState::Inactive;
  // On closing, ActiveChanged therefore runs while FEditing still holds its old value.
  SetActive(state != TDataSetState::Inactive);
  SetEditing(IsEditState(state));
}

void TDataLink::SetActive(bool active) {
  if (active == FActive) return;
  FActive = active;
  if (active)
    UpdateRange();
  else
    FFirstRecord = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool editing) {
  if (editing == FEditing) return;
  FEditing = editing;
  EditingChanged();
}

// The first record lies where the active record is in view and the link's
// rows stay inside the window.
void TDataLink::UpdateRange() {
  const TDataSet* dataSet = GetDataSet();
  const int active = dataSet->FActiveRecord;
  const int low = std::max(0, active - FBufferCount + 1);
  const int high = std::min(active, std::max(0, dataSet->FRecordCount - FBufferCount));
  // With active record 7, 5 buffers and 10 records, the limits are 3 and 5. The inner max keeps
  // the bounds ordered, as std::clamp requires.
  FFirstRecord = std::clamp(FFirstRecord, low, std::max(low, high));
}

}  // namespace dataset
