// A database for the tests of SELECT results: customers with indexes on
// their name (case-sensitive), city (ignoring case) and number (downwards),
// orders with an index on their customer, and a private folder of its own
// for the session's temporary result tables. A statement is parsed from its
// text and prepared as a statement prepares it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "engine/sql/QueryPreparation.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/StatementParser.h"
#include "support/TempDir.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {

// The names of the files in a folder, but for the lock file the engine
// keeps in every folder it has used as a database.
inline std::set<std::string> FilesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "tarn.lck") names.insert(name);
  }
  return names;
}

class TResultFixture : public ::testing::Test {
 protected:
  TResultFixture() {
    Db.Session->SetPrivateDir(Private.Path().string());
    TIndexDescriptor byName = MakeIndex("ByName", {2}, false);
    TIndexDescriptor byCity = MakeIndex("ByCity", {3}, false);
    byCity.CaseInsensitive = true;
    TIndexDescriptor byIdDown = MakeIndex("ByIdDown", {1}, true);
    byIdDown.FieldDescending[0] = 1;
    byIdDown.Descending = true;
    Db.CreateTable("customer",
                   {MakeField(0, "CustomerID", dt::Integer, 0, 0), MakeField(0, "Name", dt::String, 30, 0),
                    MakeField(0, "City", dt::String, 20, 0), MakeField(0, "Paid", dt::Boolean, 0, 0),
                    MakeField(0, "Notes", dt::Blob, 0, 0, st::Memo)},
                   {byName, byCity, byIdDown});
    Db.CreateTable("orders",
                   {MakeField(0, "OrderID", dt::Integer, 0, 0), MakeField(0, "CustomerID", dt::Integer, 0, 0),
                    MakeField(0, "Amount", dt::Float, 0, 0)},
                   {MakeIndex("ByCustomer", {2}, false)});
  }

  // Parses the statement (a live result asked for unless said otherwise)
  // and prepares its SELECT blocks.
  TQueryStatement& Prepare(const std::string& sql, bool requestLive = true) {
    Statement = Db.NewStatement();
    Statement->RequestLive = requestLive;
    TStatementParser::ParseStatementText(*Statement, sql, 1, 1);
    TQueryPreparer(*Statement->RootQuery).Prepare();
    return *Statement;
  }

  TDataQuery& Root() const { return *Statement->RootQuery; }

  TSqlTestDatabase Db;
  belvane::testing::TempDir Private;
  std::unique_ptr<TQueryStatement> Statement;
};

}  // namespace tarn::testing
