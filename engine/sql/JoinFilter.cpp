// Running a join: the filter a join keeps on its target's cursor.
#include "engine/sql/DataQuery.h"
#include "engine/sql/Join.h"
#include "engine/sql/SourceTable.h"
#include "engine/sql/SqlConstants.h"

namespace tarn {

bool TJoin::Apply() {
  if (Condition != nullptr) FromTable->Query.RaiseExecutionError("Internal error: join conditions cannot be run yet");
  return ToTable->First() || JoinType == jt::LeftOuter;
}

}  // namespace tarn
