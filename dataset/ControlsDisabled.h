// Keeps a dataset's controls out of a walk over its records: they are told
// nothing until the guard ends, however the walk ends.
#pragma once

#include "dataset/DataSet.h"

namespace dataset {

class TControlsDisabled {
 public:
  explicit TControlsDisabled(TDataSet& dataSet) : FDataSet(dataSet) { FDataSet.DisableControls(); }
  ~TControlsDisabled() { FDataSet.EnableControls(); }
  TControlsDisabled(const TControlsDisabled&) = delete;
  TControlsDisabled& operator=(const TControlsDisabled&) = delete;

 private:
  TDataSet& FDataSet;
};

}  // namespace dataset
