// Opening and closing, the state, data events and their dispatch to the
// sources, and the controls switch.
#include "dataset/DataSet.h"

#include <algorithm>
#include <cassert>
#include <exception>

#include "dataset/DataSource.h"
#include "dataset/DatabaseError.h"
#include "dataset/ExceptionHook.h"
#include "dataset/Field.h"

namespace dataset {

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), FFieldDefs(this) {}

TDataSet::~TDataSet() {
  assert(FState == TDataSetState::Inactive && "a dataset subclass closes the dataset in its destructor");
  Destroying();
  while (!FDataSources.empty()) {
    TDataSource* source = FDataSources.back();
    FDataSources.pop_back();
    source->DataSetDestroyed();
  }
  for (TField* field : FFields) field->FDataSet = nullptr;
  FFields.clear();
}

void TDataSet::Open() {
  if (FState != TDataSetState::Inactive) return;
  DoBeforeOpen();
  FState = TDataSetState::Opening;
  try {
    OpenCursor(false);
  } catch (...) {
    CloseAfterFailedOpen();
    throw;
  }
  SetState(TDataSetState::Browse);
  DoAfterOpen();
  if (!IsEmpty()) DoAfterScroll();
}

// The one way a dataset closes. The links are asked first, while nothing
// has changed: a detail posts the record it holds, a window may post or
// ask. One that cannot raises, and the dataset stays as it was: open, in
// its state, on its cursor. Then a pending edit (or key edit) is dropped,
// and once the dataset has gone inactive its cursor goes whatever the links
// do with the news.
void TDataSet::Close() {
  if (!GetActive()) return;
  if (IsDestroying()) {
    CloseDiscarding();
    return;
  }
  DataEvent(TDataEvent::CheckBrowseMode);
  if (IsEditState(FState)) Cancel();
  DoBeforeClose();
  GoInactive();
  DoAfterClose();
}

// Asks nobody and fires none of the dataset's own events (a dataset being
// freed: their handlers may be gone already). A pending edit dies with the
// cursor.
void TDataSet::CloseDiscarding() {
  if (!GetActive()) return;
  GoInactive();
}

// The links hear of the inactive state first; a failure of theirs is passed
// on once the cursor is gone, and so is one of the release itself.
void TDataSet::GoInactive() {
  std::exception_ptr failure;
  try {
    SetState(TDataSetState::Inactive);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    CloseCursor();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

void TDataSet::SetActive(bool active) {
  if (active)
    Open();
  else
    Close();
}

void TDataSet::OpenCursor(bool infoQuery) {
  if (infoQuery)
    InternalInitFieldDefs();
  else
    DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  FDefaultFields = FFields.empty();
  InternalOpen();
  FInternalOpenComplete = true;
  UpdateBufferCount();
  FBof = true;
}

// Nothing of the failed open may stay: no buffers, no default fields, no
// cursor. A failure while closing must not hide the one that stopped the
// open.
void TDataSet::CloseAfterFailedOpen() {
  FState = TDataSetState::Inactive;
  try {
    CloseCursor();
  } catch (...) {
  }
}

void TDataSet::CloseCursor() {
  FInternalOpenComplete = false;
  FreeFieldBuffers();
  ClearBuffers();
  FreeBuffers();
  FBufferCount = 0;
  InternalClose();
  BindFields(false);
  if (FDefaultFields) DestroyFields();
  FDefaultFields = false;
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  struct TCloser {
    TDataSet& DataSet;
    ~TCloser() {
      try {
        DataSet.CloseCursor();
      } catch (...) {
      }
    }
  } closer{*this};
  OpenCursor(true);
}

void TDataSet::CheckActive() const {
  if (!GetActive()) DatabaseError(dsmsg::DataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  if (GetActive()) DatabaseError(dsmsg::DataSetOpen, this);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(TDataEvent::CheckBrowseMode);
  switch (FState) {
    case TDataSetState::Edit:
    case TDataSetState::Insert:
      UpdateRecord();
      if (FModified)
        Post();
      else
        Cancel();
      break;
    case TDataSetState::SetKey: Post(); break;
    default: break;
  }
}

void TDataSet::SetState(TDataSetState state) {
  if (FState == state) return;
  FState = state;
  FModified = false;
  DataEvent(TDataEvent::UpdateState);
}

TDataSet::TTempState::TTempState(TDataSet& dataSet, TDataSetState state)
    : FDataSet(dataSet), FSavedState(dataSet.FState), FSavedModified(dataSet.FModified) {
  dataSet.FState = state;
}

TDataSet::TTempState::~TTempState() {
  FDataSet.FState = FSavedState;
  FDataSet.FModified = FSavedModified;
}

void TDataSet::DataEvent(TDataEvent event, const TDataEventInfo& info) {
  if (event == TDataEvent::FieldChange && info.Field != nullptr) {
    if (info.Field->GetFieldKind() == TFieldKind::Data) FModified = true;
    UpdateCalcFields(info.Field);
  } else if (event == TDataEvent::PropertyChange) {
    FFieldDefs.SetUpdated(false);
  }
  if (FDisableCount != 0) {
    // A close while disabled may have remade the fields: the sources then
    // hear of a new layout, not just new data.
    if ((event == TDataEvent::UpdateState && FState == TDataSetState::Inactive) || event == TDataEvent::LayoutChange)
      FEnableEvent = TDataEvent::LayoutChange;
    return;
  }
  const std::vector<TDataSource*> sources = FDataSources;
  for (TDataSource* source : sources)
    if (std::find(FDataSources.begin(), FDataSources.end(), source) != FDataSources.end())
      source->DataEvent(event, info);
}

void TDataSet::DisableControls() {
  if (FDisableCount == 0) {
    FDisableState = FState;
    FEnableEvent = TDataEvent::DataSetChange;
  }
  ++FDisableCount;
}

void TDataSet::EnableControls() {
  if (FDisableCount == 0) return;
  if (--FDisableCount != 0) return;
  if (FDisableState != FState) DataEvent(TDataEvent::UpdateState);
  if (FDisableState != TDataSetState::Inactive && FState != TDataSetState::Inactive) DataEvent(FEnableEvent);
}

bool TDataSet::IsLinkedTo(const TDataSource* source) const {
  while (source != nullptr) {
    const TDataSet* dataSet = source->GetDataSet();
    if (dataSet == nullptr) return false;
    if (dataSet == this) return true;
    source = dataSet->GetDataSource();
  }
  return false;
}

void TDataSet::AddDataSource(TDataSource* source) {
  FDataSources.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  auto it = std::find(FDataSources.begin(), FDataSources.end(), source);
  if (it != FDataSources.end()) FDataSources.erase(it);
  UpdateBufferCount();
}

void TDataSet::InternalHandleException() { HandleException(std::current_exception()); }

}  // namespace dataset
