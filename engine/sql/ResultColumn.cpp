/*
 * Renaming a select item's source column also fills its still empty result name.
 */
#include "engine/sql/ResultColumn.h"

namespace tarn {

void TResultColumn::SetColumnName(const std::string& name) {
  if (name == ColumnName) return;
  ColumnName = name;
  if (ResultName.empty() && name != "*") ResultName = name;
}

}  // namespace tarn
