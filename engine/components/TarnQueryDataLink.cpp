/*
 * Forwards the master's notifications only while the query is open; whole-record and activity
 * changes rerun it, while CheckBrowseMode is passed on to the query itself.
 */
#include "engine/components/TarnQueryDataLink.h"

#include "engine/components/TarnQuery.h"

namespace tarn {

dataset::TDataSet* TTarnQueryDataLink::GetDetailDataSet() const { return &FQuery; }

void TTarnQueryDataLink::ActiveChanged() {
  if (FQuery.GetActive()) FQuery.RefreshParams();
}

void TTarnQueryDataLink::CheckBrowseMode() {
  if (FQuery.GetActive()) FQuery.CheckBrowseMode();
}

void TTarnQueryDataLink::RecordChanged(dataset::TField* field) {
  if (field == nullptr && FQuery.GetActive()) FQuery.RefreshParams();
}

}  // namespace tarn
