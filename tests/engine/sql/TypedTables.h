// Random small tables of typed columns for the generated tests of
// comparisons between types. Each table has an id (its row number, which the
// queries select) and one column of each type asked for, holding values of
// a small pool per type, so that values of different types meet (2 and 2.25,
// a date and a timestamp at its midnight, 2^53 as a LARGEINT and a FLOAT),
// with nulls and duplicate rows. The same rows are written for this engine,
// once as they are and once with an index on every typed column, and for
// SQLite. Also the small helpers of a seeded run: its count and seed from
// the environment, and rows sorted for a comparison as multisets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/Sanitizer.h"
#include "tests/engine/sql/SqlitePeer.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {

inline std::int64_t EnvironmentNumber(const char* name, std::int64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != 0 ? std::strtoll(text, nullptr, 10) : fallback;
}

// How many queries a generated test runs: the figure the variable asks for,
// else 3,000, or 1,000 in the sanitizer build, whose every statement is many
// times slower.
inline std::int64_t GeneratedRunCount(const char* variable) {
  return EnvironmentNumber(variable, BELVANE_ADDRESS_SANITIZER ? 1000 : 3000);
}

inline TResultRows SortedRows(TResultRows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The first rows of a result, for the message of a difference.
inline std::string FirstRows(const TResultRows& rows) {
  const auto count = static_cast<std::ptrdiff_t>(std::min<std::size_t>(rows.size(), 12));
  const TResultRows shown(rows.begin(), rows.begin() + count);
  return ResultListing(shown) + (rows.size() > shown.size() ? "... " + std::to_string(rows.size()) + " rows\n" : "");
}

// The plan of a statement, or the error it raises, for the message of a
// difference.
inline std::string PlanOf(TSqlTestDatabase& database, const std::string& sql) {
  try {
    auto statement = database.NewStatement();
    statement->Prepare(sql, 1, 1);
    return statement->Execute({}, true).PlanText;
  } catch (const std::exception& error) {
    return error.what();
  }
}

// A generated statement names its tables "@" and their number ("@0.i" is
// column i of table 0); the tables are named when it runs: t0 ..., or x0 ...
// for their copies with every typed column indexed.
inline std::string TableRef(int table) { return "@" + std::to_string(table); }

inline std::string Named(std::string text, const std::string& prefix) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + prefix.size()))
    text.replace(at, 1, prefix);
  return text;
}

// Which values compare with which: numbers with numbers, dates with
// timestamps, texts with texts, times with times, booleans with booleans
// (and, by = and <> only, with integers).
enum class TValueGroup { Number, Moment, Text, Clock, Truth };

struct TColumnType {
  // The column's name in every table.
  const char* Column;
  const char* SqlType;
  // The declared type of the same column in SQLite; nullptr where SQLite
  // cannot mean the same.
  const char* SqliteType;
  TValueGroup Group;
  // Literal texts of its values, the same in both dialects. The last ones
  // are drawn less often.
  std::vector<const char*> Values;
  std::size_t RareValues = 0;
};

// Fractions a float holds exactly, so that a FLOAT and a DECIMAL or MONEY
// value mean the same number on both sides.
inline const std::vector<TColumnType>& AllColumnTypes() {
  static const std::vector<TColumnType> types = {
      {"i", "INTEGER", "INTEGER", TValueGroup::Number, {"-1", "0", "1", "2", "3"}},
      {"n", "SMALLINT", "INTEGER", TValueGroup::Number, {"-1", "0", "1", "2", "3"}},
      {"w", "WORD", "INTEGER", TValueGroup::Number, {"0", "1", "2", "3", "65535"}, 1},
      {"l",
       "LARGEINT",
       "INTEGER",
       TValueGroup::Number,
       {"-1", "0", "1", "2", "3", "9007199254740993", "9007199254740992"},
       2},
      {"f",
       "FLOAT",
       "REAL",
       TValueGroup::Number,
       {"-1", "0", "1", "2", "2.25", "2.5", "2.75", "3", "9007199254740992"},
       1},
      {"m", "DECIMAL(8,2)", "NUMERIC", TValueGroup::Number, {"-1", "0", "1", "2", "2.25", "2.5", "2.75", "3"}},
      {"y", "MONEY", "REAL", TValueGroup::Number, {"0", "1", "2", "2.25", "2.5", "3"}},
      {"s", "VARCHAR(6)", "TEXT", TValueGroup::Text, {"'a'", "'ab'", "'b'", "'ba'", "'c'"}},
      {"d", "DATE", "TEXT", TValueGroup::Moment, {"'2024-01-01'", "'2024-01-02'", "'2024-02-29'"}},
      {"t",
       "TIMESTAMP",
       "TEXT",
       TValueGroup::Moment,
       {"'2024-01-01 00:00:00'", "'2024-01-01 10:00:00'", "'2024-01-02 00:00:00'", "'2024-02-29 23:59:59'"}},
      {"h", "TIME", nullptr, TValueGroup::Clock, {"'00:00:00'", "'10:00:00'", "'10:00:30'", "'23:59:59'"}},
      {"b", "BOOLEAN", nullptr, TValueGroup::Truth, {"TRUE", "FALSE"}},
  };
  return types;
}

// The column types SQLite can mean the same way.
inline std::vector<TColumnType> SqliteColumnTypes() {
  std::vector<TColumnType> types;
  for (const TColumnType& type : AllColumnTypes())
    if (type.SqliteType != nullptr) types.push_back(type);
  return types;
}

inline bool IsIntegerColumn(const TColumnType& type) {
  const std::string sql = type.SqlType;
  return sql == "INTEGER" || sql == "SMALLINT" || sql == "WORD" || sql == "LARGEINT";
}

// Whether the dialect compares the two types by the operator.
inline bool Comparable(const TColumnType& a, const TColumnType& b, const std::string& op) {
  if (a.Group == b.Group) return a.Group != TValueGroup::Truth || op == "=" || op == "<>";
  const bool truth = a.Group == TValueGroup::Truth || b.Group == TValueGroup::Truth;
  const bool integer = IsIntegerColumn(a) || IsIntegerColumn(b);
  return truth && integer && (op == "=" || op == "<>");
}

struct TTypedTable {
  std::string Name;
  // One literal per column (nullopt: null), in the order of the columns.
  std::vector<std::vector<std::optional<std::string>>> Rows;
};

// Makes tables t0, t1 ... of the columns, drawing from the run's random.
class TTypedTableMaker {
 public:
  TTypedTableMaker(std::mt19937_64& random, std::vector<TColumnType> columns)
      : FRandom(random), FColumns(std::move(columns)) {}

  const std::vector<TColumnType>& Columns() const { return FColumns; }

  std::vector<TTypedTable> MakeTables(int count, int mostRows) {
    std::vector<TTypedTable> tables(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      TTypedTable& table = tables[static_cast<std::size_t>(i)];
      table.Name = "t" + std::to_string(i);
      const int rows = Between(0, 9) == 0 ? 0 : Between(1, mostRows);
      for (int r = 0; r < rows; ++r) {
        // A duplicate of an earlier row now and then.
        if (r > 0 && Between(0, 5) == 0) {
          table.Rows.push_back(table.Rows[static_cast<std::size_t>(Between(0, r - 1))]);
          continue;
        }
        std::vector<std::optional<std::string>> row;
        for (const TColumnType& column : FColumns) {
          if (Between(0, 6) == 0) {
            row.emplace_back();
          } else {
            row.emplace_back(Value(column));
          }
        }
        table.Rows.push_back(std::move(row));
      }
    }
    return tables;
  }

  // A value of the column's pool, its rare values drawn one time in ten.
  std::string Value(const TColumnType& column) {
    const int common = static_cast<int>(column.Values.size() - column.RareValues);
    const bool rare = column.RareValues > 0 && Between(0, 9) == 0;
    const int index = rare ? Between(common, static_cast<int>(column.Values.size()) - 1) : Between(0, common - 1);
    return column.Values[static_cast<std::size_t>(index)];
  }

  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(FRandom); }

 private:
  std::mt19937_64& FRandom;
  std::vector<TColumnType> FColumns;
};

// The statements that make and fill a table under the name given, one a
// line; with indexed, an index on every typed column.
inline std::string TarnTableScript(const TTypedTable& table, const std::vector<TColumnType>& columns,
                                   const std::string& name, bool indexed) {
  std::string names = "id";
  std::string script = "CREATE TABLE " + name + " (id INTEGER";
  for (const TColumnType& column : columns) {
    script += std::string(", ") + column.Column + " " + column.SqlType;
    names += std::string(", ") + column.Column;
  }
  script += ")\n";
  if (indexed) {
    for (const TColumnType& column : columns)
      script += "CREATE INDEX " + name + column.Column + " ON " + name + " (" + column.Column + ")\n";
  }
  for (std::size_t r = 0; r < table.Rows.size(); ++r) {
    std::string values = std::to_string(r + 1);
    for (const auto& value : table.Rows[r]) values += ", " + value.value_or("NULL");
    script += "INSERT INTO " + name + " (" + names + ") VALUES (" + values + ")\n";
  }
  return script;
}

inline std::string SqliteTableScript(const TTypedTable& table, const std::vector<TColumnType>& columns) {
  std::string script = "CREATE TABLE " + table.Name + " (id INTEGER";
  for (const TColumnType& column : columns) script += std::string(", ") + column.Column + " " + column.SqliteType;
  script += ");";
  for (std::size_t r = 0; r < table.Rows.size(); ++r) {
    std::string values = std::to_string(r + 1);
    for (const auto& value : table.Rows[r]) values += ", " + value.value_or("NULL");
    script += "INSERT INTO " + table.Name + " VALUES (" + values + ");";
  }
  return script;
}

// Runs the statements of a script, one a line.
inline void RunTarnScript(TSqlTestDatabase& database, const std::string& script) {
  std::size_t start = 0;
  while (start < script.size()) {
    std::size_t end = script.find('\n', start);
    if (end == std::string::npos) end = script.size();
    if (end > start) {
      auto statement = database.NewStatement();
      statement->Prepare(script.substr(start, end - start), 1, 1);
      statement->Execute({}, false);
    }
    start = end + 1;
  }
}

// The tables of a generated run in this engine, as made (t0 ...) and as
// copies with every typed column indexed (x0 ...), and in SQLite when a
// peer is given; each load drops the tables of the one before.
class TTypedTableLoader {
 public:
  TTypedTableLoader(TSqlTestDatabase& database, TSqlitePeer* peer) : FDatabase(database), FPeer(peer) {}

  void Load(const std::vector<TTypedTable>& tables, const std::vector<TColumnType>& columns) {
    for (const std::string& name : FLoaded) {
      for (const char* prefix : {"t", "x"}) RunTarnScript(FDatabase, std::string("DROP TABLE ") + prefix + name.substr(1));
      if (FPeer != nullptr) FPeer->Execute("DROP TABLE " + name);
    }
    FLoaded.clear();
    FScript.clear();
    for (const TTypedTable& table : tables) {
      const std::string number = table.Name.substr(1);
      RunTarnScript(FDatabase, TarnTableScript(table, columns, "t" + number, false));
      RunTarnScript(FDatabase, TarnTableScript(table, columns, "x" + number, true));
      if (FPeer != nullptr) FPeer->Execute(SqliteTableScript(table, columns));
      FScript += TarnTableScript(table, columns, "t" + number, false);
      FLoaded.push_back(table.Name);
    }
  }

  // The statements that made the tables t0 ..., for the message of a
  // difference.
  const std::string& Script() const { return FScript; }

 private:
  TSqlTestDatabase& FDatabase;
  TSqlitePeer* FPeer;
  std::vector<std::string> FLoaded;
  std::string FScript;
};

}  // namespace tarn::testing
