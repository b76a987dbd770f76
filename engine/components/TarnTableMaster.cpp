/*
 * Ties a detail table's key range to the link fields of its master, and applies or cancels ranges
 * set by hand through the same key range calls. A change in the master rebuilds the range, and
 * disabling the link cancels it.
 */
#include "dataset/DataSource.h"
#include "dataset/DatabaseError.h"
#include "engine/components/ComponentMessages.h"
#include "engine/components/TarnTable.h"

namespace tarn {

void TTarnTable::SetMasterSource(dataset::TDataSource* source) {
  // The check comes before the link is stored, so a refused source leaves the present link as it
  // was.
  if (IsLinkedTo(source)) dataset::DatabaseError(cmsg::CircularDataLink, this);
  FMasterLink.SetDataSource(source);
}

bool TTarnTable::MasterLinkHasFields() const { return FMasterLink.GetActive() && !FMasterLink.GetFields().empty(); }

bool TTarnTable::ApplyMasterRange() {
  SetLinkRanges(FMasterLink.GetFields());
  return ApplyKeyRange();
}

void TTarnTable::MasterChanged() {
  CheckBrowseMode();
  if (ApplyMasterRange()) First();
}

void TTarnTable::MasterDisabled() { CancelRange(); }

void TTarnTable::SetRangeStart() { BeginKeyEdit(TKeyIndex::kiRangeStart, true); }

void TTarnTable::SetRangeEnd() { BeginKeyEdit(TKeyIndex::kiRangeEnd, true); }

void TTarnTable::ApplyRange() {
  CheckBrowseMode();
  if (ApplyKeyRange()) First();
}

void TTarnTable::CancelRange() {
  CheckBrowseMode();
  UpdateCursorPos();
  if (ResetKeyRange()) Resync({});
}

void TTarnTable::DoOnNewRecord() {
  if (FMasterLink.GetActive()) {
    const std::vector<dataset::TField*>& masterFields = FMasterLink.GetFields();
    // Master field i fills index field i, so the link fields must be listed in the order of the
    // index's key. This comes before the inherited step, which therefore finds them filled.
    for (std::size_t i = 0; i < masterFields.size(); ++i) SetIndexField(static_cast<int>(i), *masterFields[i]);
  }
  TTarnDBDataSet::DoOnNewRecord();
}

}  // namespace tarn
