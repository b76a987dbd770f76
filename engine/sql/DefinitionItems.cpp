/*
 * Empties an index definition's column list from the back, one element at a time.
 */
#include "engine/sql/DefinitionItems.h"

namespace tarn {

void TCreateIndex::ClearColumns() {
  while (!Columns.empty()) Columns.pop_back();
}

}  // namespace tarn
