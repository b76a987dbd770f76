// A source cursor that became a statement's live result counts among the
// cursors its table shows to the user for as long as it is that result.
#pragma once

#include "engine/storage/DataTable.h"

namespace tarn {

class TVisibleCursorCount {
 public:
  explicit TVisibleCursorCount(TDataTable& table) : FTable(&table) { FTable->IncVisibleCursorCount(); }
  ~TVisibleCursorCount() { FTable->DecVisibleCursorCount(); }
  TVisibleCursorCount(const TVisibleCursorCount&) = delete;
  TVisibleCursorCount& operator=(const TVisibleCursorCount&) = delete;

 private:
  TDataTable* FTable;
};

}  // namespace tarn
