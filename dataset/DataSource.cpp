/*
 * Keeps a set of links in step with one dataset. What the dataset reports arrives in DataEvent,
 * which goes to the links first and then to the source's own handlers, while a change of dataset,
 * of the enabled flag or of the dataset's state runs through UpdateState into SetState. FState is
 * therefore a cached copy, and code that changes FDataSet or FEnabled has to call UpdateState
 * afterwards.
 */
#include "dataset/DataSource.h"

#include <algorithm>

#include "dataset/DataLink.h"
#include "dataset/DataSet.h"
#include "dataset/DatabaseError.h"

namespace dataset {

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  Destroying();
  while (!FDataLinks.empty()) FDataLinks.back()->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == FDataSet) return;
  // The check runs before anything changes, so a refused dataset leaves the old one attached.
  if (IsLinkedTo(dataSet)) DatabaseError(dsmsg::CircularDataLink, this);
  if (FDataSet != nullptr) {
    FDataSet->RemoveFreeNotification(this);
    FDataSet->RemoveDataSource(this);
  }
  FDataSet = dataSet;
  if (FDataSet != nullptr) {
    FDataSet->FreeNotification(this);
    FDataSet->AddDataSource(this);
  }
  UpdateState();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
  // Climbs from detail to master. If the dataset follows source B, and B's dataset follows this
  // source, the second pass answers true.
  while (dataSet != nullptr) {
    const TDataSource* master = dataSet->GetDataSource();
    if (master == nullptr) return false;
    if (master == this) return true;
    dataSet = master->GetDataSet();
  }
  return false;
}

void TDataSource::SetEnabled(bool enabled) {
  FEnabled = enabled;
  UpdateState();
}

void TDataSource::Edit() {
  // Browse is only reached with a dataset set, so FDataSet needs no check here.
  if (FAutoEdit && FState == TDataSetState::Browse) FDataSet->Edit();
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  if (operation == TOperation::Remove && component == FDataSet) {
    // Cleared directly rather than through SetDataSet, which would call back into the component
    // being removed.
    FDataSet = nullptr;
    UpdateState();
  }
}

// The dataset is being freed and has already let go of this source.
void TDataSource::DataSetDestroyed() {
  FDataSet->RemoveFreeNotification(this);
  FDataSet = nullptr;
  UpdateState();
}

void TDataSource::UpdateState() {
  SetState(FEnabled && FDataSet != nullptr ? FDataSet->GetState() : TDataSetState::Inactive);
}

void TDataSource::SetState(TDataSetState state) {
  if (FState == state) return;
  const TDataSetState prior = FState;
  // Stored before anyone is told, so handlers read the new state and a nested call with the same
  // state stops at the test above.
  FState = state;
  NotifyLinks(TDataEvent::UpdateState, {});
  if (IsDestroying()) return;
  if (FOnStateChange) FOnStateChange(*this);
  // Data events are dropped while inactive, so leaving that state reports a data change to make
  // handlers read afresh.
  if (prior == TDataSetState::Inactive && FOnDataChange) FOnDataChange(*this, nullptr);
}

void TDataSource::DataEvent(TDataEvent event, const TDataEventInfo& info) {
  if (event == TDataEvent::UpdateState) {
    UpdateState();
    return;
  }
  if (FState == TDataSetState::Inactive) return;
  NotifyLinks(event, info);
  switch (event) {
    case TDataEvent::FieldChange:
      if (FOnDataChange) FOnDataChange(*this, info.Field);
      break;
    case TDataEvent::RecordChange:
    case TDataEvent::DataSetChange:
    case TDataEvent::DataSetScroll:
    case TDataEvent::LayoutChange:
      if (FOnDataChange) FOnDataChange(*this, nullptr);
      break;
    case TDataEvent::UpdateRecord:
      if (FOnUpdateData) FOnUpdateData(*this);
      break;
    default: break;
  }
}

// A link's handler may unhook links: each is told only while it is still here.
void TDataSource::NotifyLinks(TDataEvent event, const TDataEventInfo& info) {
  // Iterates over a copy because a handler may change FDataLinks and invalidate its iterators;
  // links added meanwhile miss this event.
  const std::vector<TDataLink*> links = FDataLinks;
  for (TDataLink* link : links)
    if (std::find(FDataLinks.begin(), FDataLinks.end(), link) != FDataLinks.end()) link->DataEvent(event, info);
}

void TDataSource::AddDataLink(TDataLink* link) {
  FDataLinks.push_back(link);
  link->FDataSource = this;
  if (FDataSet != nullptr) FDataSet->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  auto it = std::find(FDataLinks.begin(), FDataLinks.end(), link);
  if (it != FDataLinks.end()) FDataLinks.erase(it);
  link->FDataSource = nullptr;
  if (FDataSet != nullptr) FDataSet->UpdateBufferCount();
}

}  // namespace dataset
