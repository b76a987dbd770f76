// A database for the SQL engine's tests: an engine with one session and a
// database on a scratch folder (or the in-memory database), tables made
// from field lists, statements on that database, and a fixture that parses
// a condition with a statement's own parser into a chosen block, so that
// preparation steps can be tested on blocks built by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/cursor/TableCreate.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SqlConstants.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/IndexDescriptor.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/NumberedTableStructure.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn::testing {

class TSqlTestDatabase {
 public:
  enum class TPlace { Folder, Memory };

  explicit TSqlTestDatabase(TPlace place = TPlace::Folder) {
    Engine.Start("tarn.lck");
    Session = &Engine.CreateSession();
    Directory = place == TPlace::Memory ? &Session->OpenDataDirectory("Memory", "", false, false)
                                        : &Session->OpenDataDirectory("Shop", Folder.Path().string(), false, false);
  }

  // A table of the given fields and secondary indexes, laid out as
  // NumberedTableStructure says.
  void CreateTable(const std::string& name, std::vector<TFieldDescriptor> fields,
                   std::vector<TIndexDescriptor> indexes = {}) {
    TTableStructure structure = NumberedTableStructure(std::move(fields), std::move(indexes));
    CreateTableFiles(*Directory, name, {.IndexPageSize = 1024}, structure, {}, {});
  }

  // Customers: CustomerID Integer, Name String(30), City String(20),
  // Paid Boolean, Notes a memo.
  void CreateCustomers(const std::string& name = "customer", std::vector<TIndexDescriptor> indexes = {}) {
    CreateTable(name,
                {MakeField(0, "CustomerID", dt::Integer, 0, 0), MakeField(0, "Name", dt::String, 30, 0),
                 MakeField(0, "City", dt::String, 20, 0), MakeField(0, "Paid", dt::Boolean, 0, 0),
                 MakeField(0, "Notes", dt::Blob, 0, 0, st::Memo)},
                std::move(indexes));
  }

  // Orders: OrderID Integer, CustomerID Integer, Amount Float.
  void CreateOrders(const std::string& name = "orders", std::vector<TIndexDescriptor> indexes = {}) {
    CreateTable(name,
                {MakeField(0, "OrderID", dt::Integer, 0, 0), MakeField(0, "CustomerID", dt::Integer, 0, 0),
                 MakeField(0, "Amount", dt::Float, 0, 0)},
                std::move(indexes));
  }

  // customer with an index on Name, orders with one on CustomerID, and
  // keyed (a, b Integer) with a primary key of its own on a.
  void CreateIndexedTables() {
    CreateCustomers("customer", {MakeIndex("ByName", {2}, false)});
    CreateOrders("orders", {MakeIndex("ByCustomer", {2}, false)});
    TTableStructure keyed;
    keyed.Fields = {MakeField(1, "a", dt::Integer, 0, 0), MakeField(2, "b", dt::Integer, 0, 0)};
    keyed.Indexes = {MakeIndex("", {1}, true)};
    CreateTableFiles(*Directory, "keyed", {.IndexPageSize = 1024}, keyed, {}, {});
  }

  std::unique_ptr<TQueryStatement> NewStatement() { return std::make_unique<TQueryStatement>(*Directory); }

  // A canned result of the statement, every row made.
  std::unique_ptr<TQueryStatement> RunCanned(const std::string& sql) {
    auto statement = NewStatement();
    statement->SetMaxRowCount(-1);
    statement->Prepare(sql, 1, 1);
    statement->Execute({}, false);
    return statement;
  }

  // ---- Rows for evaluation tests ----
  // Appends one record to the table: each named field gets its stored
  // bytes (a text zero-terminated; a memo or BLOB field its content), every
  // other field stays null.
  void AppendRow(const std::string& table, const std::vector<std::pair<std::string, TByteBuffer>>& values) {
    TDataCursor cursor(*Directory);
    cursor.SetTableName(table);
    cursor.Open({.NaturalOrderOnOpen = true});
    std::vector<std::uint8_t> image(cursor.GetRecordSize(), 0);
    for (const auto& [name, bytes] : values) {
      const TFieldDescriptor& field = cursor.GetFieldDescByName(name);
      if (field.DataType == dt::Blob) {
        cursor.OpenBlob(field.FieldNumber, image, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
        cursor.PutBlob(field.FieldNumber, image, 0, static_cast<std::int32_t>(bytes.size()), bytes.data());
      } else {
        cursor.SetFieldValue(field.FieldNumber, image, false, false, bytes.data());
      }
    }
    cursor.AppendRecord(image.data());
  }

  belvane::testing::TempDir Folder;
  TDataEngine Engine;
  TDataSession* Session = nullptr;
  TDataDirectory* Directory = nullptr;
};

// ---- Stored bytes of test values ----
inline TByteBuffer TextBytes(std::string_view text) {
  TByteBuffer bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}
inline TByteBuffer BlobBytes(std::string_view content) { return TByteBuffer(content.begin(), content.end()); }
template <typename T>
inline TByteBuffer ValueBytes(T value) {
  TByteBuffer bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// Parses a condition with the statement's parser, its error context set as
// a statement's, while the given block is the parser's current block (so
// "?" markers reach the statement and names belong to that block).
inline TExpTokenPtr ParseCondition(TQueryStatement& statement, TDataQuery& block, const std::string& text,
                                   std::uint8_t flags = pp::Where) {
  TExpressionParser& parser = *statement.Parser;
  parser.ErrorCode = err::SqlParseError;
  parser.DatabaseName = statement.GetDatabaseName();
  parser.ContextText = "SELECT SQL statement";
  statement.Verifier->ErrorCode = err::SqlParseError;
  statement.Verifier->DatabaseName = statement.GetDatabaseName();
  statement.Verifier->ContextText = "SELECT SQL statement";
  parser.CurrentQuery = static_cast<IExprQuery*>(&block);
  parser.SetText(text, 1, 1);
  parser.NextToken();
  return parser.ParseExpression(flags);
}

// A source table appended to the block, named and numbered as the FROM
// list parser does it, opened when asked.
inline TSourceTable& AddSourceTable(TDataQuery& block, const std::string& name, const std::string& correlation = {},
                                    bool open = true) {
  auto table = std::make_unique<TSourceTable>(block);
  table->SetCorrelationName(correlation);
  table->SetTableName(name);
  table->Ordinal = static_cast<std::uint16_t>(block.SourceTables.size() + 1);
  if (open) table->Open(false);
  block.SourceTables.push_back(std::move(table));
  return *block.SourceTables.back();
}

}  // namespace tarn::testing
