// The SQL that creates a table of the program and its secondary indexes.
// Every name is double-quoted: `user` and `To` are SQL words.
#pragma once

#include <string>

#include "app/records/tables/AppTables.h"

namespace belvane {

// CREATE TABLE with every field and, when the table names one, its primary
// key; without one the engine gives the table its default primary index.
std::string CreateTableSql(const TAppTableDef& table);

// CREATE INDEX for one secondary index of the table.
std::string CreateIndexSql(const TAppTableDef& table, const TAppIndexDef& index);

}  // namespace belvane
