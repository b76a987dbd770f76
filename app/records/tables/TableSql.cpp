#include "app/records/tables/TableSql.h"

#include <stdexcept>

namespace belvane {

namespace {

using ft = dataset::TFieldType;

// Every name of the definitions is plain letters and digits, so quoting
// needs no escaping.
std::string Quoted(const std::string& name) { return '"' + name + '"'; }

std::string SqlType(const TAppFieldDef& field) {
  switch (field.Type) {
    case ft::String: return "VARCHAR(" + std::to_string(field.Size) + ")";
    case ft::Integer: return "INTEGER";
    case ft::Date: return "DATE";
    case ft::Time: return "TIME";
    case ft::Boolean: return "BOOLEAN";
    case ft::Float: return "FLOAT";
    case ft::Currency: return "MONEY";
    // The engine keeps BCD at its full precision; only the scale is chosen.
    case ft::BCD: return "DECIMAL(20," + std::to_string(field.Size) + ")";
    case ft::Memo: return "MEMO";
    case ft::Blob: return "BLOB";
    default: break;
  }
  throw std::logic_error("Field " + field.Name + " has a type no table of the program uses");
}

// "("a", "b")" from the ';'-separated field list.
std::string ColumnList(const std::string& fields) {
  std::string list = "(";
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type end = fields.find(';', start);
    list += Quoted(fields.substr(start, end - start));
    if (end == std::string::npos) break;
    list += ", ";
    start = end + 1;
  }
  return list + ")";
}

std::string Compression(const TAppIndexDef& index) { return index.FullCompression ? " COMPRESS FULL" : ""; }

}  // namespace

std::string CreateTableSql(const TAppTableDef& table) {
  std::string sql = "CREATE TABLE " + Quoted(table.Name) + " (";
  for (std::size_t i = 0; i < table.Fields.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += Quoted(table.Fields[i].Name) + " " + SqlType(table.Fields[i]);
  }
  for (const TAppIndexDef& index : table.Indexes) {
    if (!index.IsPrimary()) continue;
    // A key constraint follows the last column after a comma.
    sql += std::string(", ") + (index.NoCase ? "NOCASE " : "") + "PRIMARY KEY " + ColumnList(index.Fields) +
           Compression(index);
  }
  return sql + ")";
}

std::string CreateIndexSql(const TAppTableDef& table, const TAppIndexDef& index) {
  std::string flags = std::string(index.Unique ? "UNIQUE " : "") + (index.NoCase ? "NOCASE " : "");
  return "CREATE " + flags + "INDEX " + Quoted(index.Name) + " ON " + Quoted(table.Name) + " " +
         ColumnList(index.Fields) + Compression(index);
}

}  // namespace belvane
