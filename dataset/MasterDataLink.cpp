/*
 * Resolves the master's listed fields and tells the detail when to follow them or stop.
 * ActiveChanged rebuilds the list by which RecordChanged filters.
 */
#include "dataset/MasterDataLink.h"

#include <algorithm>

#include "dataset/DataSet.h"
#include "dataset/DataSource.h"

namespace dataset {

void TMasterDataLink::SetFieldNames(const std::string& names) {
  FFieldNames = names;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  FFields.clear();
  if (GetActive()) FFields = GetDataSet()->GetFieldList(FFieldNames);
  if (!FDetail->GetActive() || FDetail->IsDestroying()) return;
  // An active master without listed fields counts as disabled too.
  if (GetActive() && !FFields.empty()) {
    if (FOnMasterChange) FOnMasterChange();
  } else if (FOnMasterDisable) {
    FOnMasterDisable();
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (FDetail->GetActive()) FDetail->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
  if (GetDataSource()->GetState() == TDataSetState::SetKey || !FDetail->GetActive() || FFields.empty()) return;
  // Null means the whole record changed and passes; a field outside the list is ignored.
  if (field != nullptr && std::find(FFields.begin(), FFields.end(), field) == FFields.end()) return;
  if (FOnMasterChange) FOnMasterChange();
}

}  // namespace dataset
