// The IN sub-query filter. Sub-query execution (running the block, then
// filtering its result for each outer row) is not part of the engine yet:
// until it is, an IN or NOT IN condition over a sub-query refuses to be
// evaluated rather than answering from a result that was never produced.
#include "engine/sql/DataQuery.h"

namespace tarn {

void TDataQuery::ApplySubQueryFilter(TExpToken& /*condition*/) {
  RaiseExecutionError("Internal error: IN sub-query results are not available");
}

}  // namespace tarn
