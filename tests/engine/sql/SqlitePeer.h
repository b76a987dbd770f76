// SQLite as the independent peer of the differential tests: an in-memory
// SQLite database whose query rows are written as the SQL runner writes
// values (TValuePrinter), a SELECT of this engine read the same way, and
// the comparison of two sets of rows: in order, or as multisets. Numbers
// that differ only by rounding (sums taken in another order) agree to 1e-9
// relative.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/sql/tools/ResultRowReader.h"
#include "engine/sql/tools/ValuePrinter.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {

using TResultRow = std::vector<std::string>;
using TResultRows = std::vector<TResultRow>;

class TSqlitePeer {
 public:
  TSqlitePeer() { Check(sqlite3_open(":memory:", &FDb), "open"); }
  ~TSqlitePeer() { sqlite3_close(FDb); }
  TSqlitePeer(const TSqlitePeer&) = delete;
  TSqlitePeer& operator=(const TSqlitePeer&) = delete;

  // Runs statements that give no rows.
  void Execute(const std::string& sql) { Check(sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, nullptr), sql); }

  // A prepared statement, which the caller finalizes.
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(FDb, sql.c_str(), -1, &statement, nullptr), sql);
    return statement;
  }

  void Check(int code, const std::string& what) const {
    if (code != SQLITE_OK) throw std::runtime_error("SQLite: " + what + ": " + sqlite3_errmsg(FDb));
  }

  // Every row of the query, each value as the runner's text.
  TResultRows Query(const std::string& sql) {
    sqlite3_stmt* statement = Prepare(sql);
    TResultRows rows;
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
      TResultRow row;
      for (int c = 0; c < sqlite3_column_count(statement); ++c) row.push_back(ValueText(statement, c));
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE) Check(step, sql);
    return rows;
  }

 private:
  // The runner's text of a SQLite value: the printer's own, given the value
  // as a stored field of the matching type. The tests' data are ASCII, so
  // their text reads the same in the code page and in UTF-8.
  static std::string ValueText(sqlite3_stmt* statement, int column) {
    static const TValuePrinter printer(0);
    switch (sqlite3_column_type(statement, column)) {
      case SQLITE_NULL:
        return printer.FormatValue(TFieldDescriptor{}, true, {});
      case SQLITE_INTEGER: {
        TByteBuffer bytes(8);
        WriteI64LE(bytes.data(), sqlite3_column_int64(statement, column));
        return printer.FormatValue(MakeField(1, "v", dt::LargeInt, 0, 0), false, bytes);
      }
      case SQLITE_FLOAT: {
        TByteBuffer bytes(8);
        WriteF64LE(bytes.data(), sqlite3_column_double(statement, column));
        return printer.FormatValue(MakeField(1, "v", dt::Float, 0, 0), false, bytes);
      }
      default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return printer.FormatText(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
      }
    }
  }

  sqlite3* FDb = nullptr;
};

// The rows of a SELECT of this engine on the database, without a row limit.
inline TResultRows RunTarnSelect(TSqlTestDatabase& database, const std::string& sql) {
  auto statement = database.NewStatement();
  statement->SetMaxRowCount(-1);
  statement->Prepare(sql, 1, 1);
  TDataCursor* result = statement->Execute({}, false).ResultCursor;
  if (result == nullptr) throw std::runtime_error("no result cursor");
  TResultRowReader reader(*result);
  TResultRows rows;
  TResultRow row;
  while (reader.NextRow(row)) rows.push_back(row);
  return rows;
}

// ---- Comparison -----------------------------------------------------------------------

inline std::optional<double> NumberOfText(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

inline bool SameResultValue(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const std::optional<double> x = NumberOfText(a), y = NumberOfText(b);
  return x && y && std::fabs(*x - *y) <= 1e-9 * std::max(std::fabs(*x), std::fabs(*y));
}

inline bool SameResultRow(const TResultRow& a, const TResultRow& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!SameResultValue(a[i], b[i])) return false;
  return true;
}

// Whether the rows agree in order, or as multisets: each row of one side
// takes a row of the other that is still free.
inline bool SameResultRows(const TResultRows& ours, const TResultRows& theirs, bool ordered) {
  if (ours.size() != theirs.size()) return false;
  if (ordered) {
    for (std::size_t i = 0; i < ours.size(); ++i)
      if (!SameResultRow(ours[i], theirs[i])) return false;
    return true;
  }
  std::vector<bool> taken(theirs.size(), false);
  for (const TResultRow& row : ours) {
    bool found = false;
    for (std::size_t j = 0; j < theirs.size() && !found; ++j) {
      if (taken[j] || !SameResultRow(row, theirs[j])) continue;
      taken[j] = true;
      found = true;
    }
    if (!found) return false;
  }
  return true;
}

inline std::string ResultListing(const TResultRows& rows) {
  std::string text;
  for (const TResultRow& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) text += (i > 0 ? "\t" : "") + row[i];
    text += '\n';
  }
  return text;
}

}  // namespace tarn::testing
