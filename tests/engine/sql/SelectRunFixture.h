// Runs SELECT statements end to end (Prepare, then Execute) on small tables
// of the test database, and reads their results as text: one string per
// row, the visible fields' values as the SQL runner prints them, joined by
// ",". Temporary result tables go to a private folder of the fixture's
// own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/DataCursor.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/tools/ValuePrinter.h"
#include "support/TempDir.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {

// The rows a cursor shows from its beginning, in its order.
inline std::vector<std::string> ReadRows(TDataCursor& cursor) {
  const TValuePrinter printer(cursor.GetLocaleID());
  std::vector<std::string> rows;
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  std::vector<std::uint8_t> value(1024);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == ReadOK) {
    std::string text;
    bool first = true;
    for (std::int32_t field = 1; field <= cursor.GetFieldCount(); ++field) {
      const TFieldDescriptor& desc = cursor.GetFieldDesc(field);
      if (desc.Hidden) continue;
      text += first ? "" : ",";
      first = false;
      if (desc.DataType == dt::Blob) {
        std::vector<std::uint8_t> content;
        const bool present = cursor.ReadStoredBlob(desc, record, content);
        text += printer.FormatValue(desc, !present, content);
      } else {
        std::fill(value.begin(), value.end(), 0);
        const bool isNull = cursor.GetFieldValue(field, record, value.data());
        text += printer.FormatValue(desc, isNull, value);
      }
    }
    rows.push_back(text);
  }
  return rows;
}

inline std::vector<std::string> Sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

class TSelectRunFixture : public ::testing::Test {
 protected:
  TSelectRunFixture() { Db.Session->SetPrivateDir(Private.Path().string()); }

  // A table "name" of one integer column n holding the values in order.
  void CreateNumbers(const std::string& name, const std::vector<std::int32_t>& values) {
    Db.CreateTable(name, {MakeField(0, "n", dt::Integer, 0, 0)});
    for (const std::int32_t value : values) Db.AppendRow(name, {{"n", ValueBytes(value)}});
  }

  // Prepares the statement with no row limit and the live result asked
  // for or not.
  TQueryStatement& Prepare(const std::string& sql, bool live = false) {
    Statement = Db.NewStatement();
    Statement->RequestLive = live;
    Statement->SetMaxRowCount(-1);
    Statement->Prepare(sql, 1, 1);
    return *Statement;
  }

  // Executes the prepared statement and reads its result.
  std::vector<std::string> Execute(bool plan = false) {
    Result = Statement->Execute({}, plan).ResultCursor;
    if (Result == nullptr) return {};
    return ReadRows(*Result);
  }

  std::vector<std::string> Rows(const std::string& sql, bool live = false) {
    Prepare(sql, live);
    return Execute();
  }

  TSqlTestDatabase Db;
  belvane::testing::TempDir Private;
  std::unique_ptr<TQueryStatement> Statement;
  TDataCursor* Result = nullptr;
};

}  // namespace tarn::testing
