// Keeps a dataset's controls out of a walk over its records: they are told
// nothing until the guard ends, however the walk ends.
#pragma once

#include <exception>

#include "dataset/DataSet.h"
#include "dataset/ExceptionHook.h"

namespace dataset {

class TControlsDisabled {
 public:
  explicit TControlsDisabled(TDataSet& dataSet) : FDataSet(dataSet) { FDataSet.DisableControls(); }
  // Enabling tells every control to show the dataset again; a control that
  // fails at it goes to the exception handler rather than out of a
  // destructor (which would end the program).
  ~TControlsDisabled() {
    try {
      FDataSet.EnableControls();
    } catch (...) {
      HandleException(std::current_exception());
    }
  }
  TControlsDisabled(const TControlsDisabled&) = delete;
  TControlsDisabled& operator=(const TControlsDisabled&) = delete;

 private:
  TDataSet& FDataSet;
};

}  // namespace dataset
