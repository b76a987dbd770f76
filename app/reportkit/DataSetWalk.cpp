#include "app/reportkit/DataSetWalk.h"

#include <exception>

#include "dataset/ExceptionHook.h"

namespace belvane {

TDataSetWalk::TDataSetWalk(dataset::TDataSet& dataSet, TControls controls) : FDataSet(dataSet) {
  if (controls == TControls::Disable) FControls.emplace(dataSet);
  FBookmark = dataSet.GetBookmark();
  dataSet.First();
}

TDataSetWalk::~TDataSetWalk() {
  // The controls come back (FControls ends after this) on the row they
  // showed before; a failure to get there goes to the exception handler
  // rather than out of a destructor.
  try {
    FDataSet.GotoBookmark(FBookmark);
  } catch (...) {
    dataset::HandleException(std::current_exception());
  }
}

}  // namespace belvane
