// A walk over a dataset's rows for printing: from the first row to the
// end, the row the user was on restored afterwards however the walk ends
// (an exception from an item included), and, where asked, the dataset's
// controls kept quiet meanwhile so a grid does not follow every row.
#pragma once

#include <optional>

#include "dataset/ControlsDisabled.h"
#include "dataset/DataSet.h"
#include "dataset/DataSetTypes.h"

namespace belvane {

class TDataSetWalk {
 public:
  // Controls that stay enabled: a detail dataset follows its master only
  // through the master's data events, which a disabled master holds back.
  enum class TControls { Disable, KeepEnabled };

  // Moves to the first row.
  explicit TDataSetWalk(dataset::TDataSet& dataSet, TControls controls = TControls::Disable);
  ~TDataSetWalk();
  TDataSetWalk(const TDataSetWalk&) = delete;
  TDataSetWalk& operator=(const TDataSetWalk&) = delete;

  bool Eof() const { return FDataSet.GetEof(); }
  void Next() { FDataSet.Next(); }

 private:
  dataset::TDataSet& FDataSet;
  std::optional<dataset::TControlsDisabled> FControls;
  dataset::TBookmark FBookmark;
};

}  // namespace belvane
