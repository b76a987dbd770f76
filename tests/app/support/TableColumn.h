// The values of one field of every row of a table, as text, in the order of
// its primary index: how the tests read back what the program wrote.
#pragma once

#include <string>
#include <vector>

#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {

// Database: a database name, or a folder path.
inline std::vector<std::string> TableColumn(const std::string& database, const std::string& tableName,
                                            const std::string& field) {
  tarn::TTarnTable table;
  table.SetDatabaseName(database);
  table.SetTableName(tableName);
  table.Open();
  std::vector<std::string> values;
  for (table.First(); !table.GetEof(); table.Next()) values.push_back(table.FieldByName(field)->GetAsString());
  return values;
}

}  // namespace belvane::testing
