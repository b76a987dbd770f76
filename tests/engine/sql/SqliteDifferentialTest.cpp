// The same SELECTs against the same small data set in this engine and in
// SQLite, in one process: every case's rows must agree, compared as text
// as the SQL runner writes values (TValuePrinter; SQLite's values are put
// through the same printer), as multisets unless the case's ORDER BY fixes
// one order. Numbers that differ only by rounding (sums taken in another
// order) agree to 1e-9 relative.
//
// The data set has customers without invoices, an invoice of no customer,
// customers whose city is not in the city table, equal names, equal
// invoice totals and a customer without a balance. Kept out are the
// places where the two dialects mean different things: comparisons with
// null (true or false here, never unknown), so also null keys and NOT IN
// over nulls; '' (which this engine stores as null); AVG over integers;
// LIKE and letter case; "+" on strings; the ALL forms of INTERSECT and
// EXCEPT; ambiguous names; columns that GROUP BY does not fix.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tests/engine/sql/SqlitePeer.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

using TRows = TResultRows;

// ---- The data set ----------------------------------------------------------------------

using TCell = std::optional<std::variant<std::int32_t, double, std::string>>;

struct TTableData {
  const char* Name;
  // Column names and their SQLite declarations; the engine's fields are
  // made from the first value's type of each column.
  std::vector<std::string> Columns;
  std::vector<std::vector<TCell>> Rows;
};

const std::vector<TTableData>& DataSet() {
  static const std::vector<TTableData> tables = {
      {"city",
       {"CityID", "City"},
       {{1, std::string("Austin")},
        {2, std::string("Boston")},
        {3, std::string("Chicago")},
        {4, std::string("Denver")}}},
      // City 9 is in no city table; customer 4 has no balance; customers
      // 4, 6 and 7 have no invoices; Ann and Bob appear twice.
      {"customer",
       {"CustomerID", "Name", "CityID", "Balance"},
       {{1, std::string("Ann"), 1, 12.5},
        {2, std::string("Bob"), 2, 30.0},
        {3, std::string("Ann"), 1, 0.25},
        {4, std::string("Cy"), 9, std::nullopt},
        {5, std::string("Dee"), 3, 55.75},
        {6, std::string("Eve"), 9, 5.0},
        {7, std::string("Bob"), 2, 100.0}}},
      // Invoice 9 belongs to no customer; equal totals within and across
      // customers.
      {"invoice",
       {"InvoiceID", "CustomerID", "Total"},
       {{1, 1, 10.0},
        {2, 1, 20.5},
        {3, 2, 45.0},
        {4, 3, 10.0},
        {5, 3, 10.0},
        {6, 5, 60.25},
        {7, 5, 5.0},
        {8, 2, 45.0},
        {9, 8, 15.0}}},
  };
  return tables;
}

// The engine's field for a column whose first value is of that kind (the
// balance column's first value is a float).
TFieldDescriptor FieldOf(const std::string& name, const TCell& first) {
  if (std::holds_alternative<std::int32_t>(*first)) return MakeField(0, name, dt::Integer, 0, 0);
  if (std::holds_alternative<double>(*first)) return MakeField(0, name, dt::Float, 0, 0);
  return MakeField(0, name, dt::String, 20, 0);
}

TByteBuffer BytesOf(const TCell& cell) {
  if (const auto* value = std::get_if<std::int32_t>(&*cell)) return ValueBytes(*value);
  if (const auto* value = std::get_if<double>(&*cell)) return ValueBytes(*value);
  return TextBytes(std::get<std::string>(*cell));
}

void LoadTarn(TSqlTestDatabase& database) {
  for (const TTableData& table : DataSet()) {
    std::vector<TFieldDescriptor> fields;
    for (std::size_t c = 0; c < table.Columns.size(); ++c)
      fields.push_back(FieldOf(table.Columns[c], table.Rows[0][c]));
    // The join columns are indexed, as an application's tables would be.
    std::vector<TIndexDescriptor> indexes = {MakeIndex("ByFirst", {1}, true)};
    if (std::string(table.Name) == "invoice") indexes.push_back(MakeIndex("ByCustomer", {2}, false));
    database.CreateTable(table.Name, fields, indexes);
    for (const auto& row : table.Rows) {
      std::vector<std::pair<std::string, TByteBuffer>> values;
      for (std::size_t c = 0; c < row.size(); ++c)
        if (row[c]) values.emplace_back(table.Columns[c], BytesOf(row[c]));
      database.AppendRow(table.Name, values);
    }
  }
}

// ---- SQLite ---------------------------------------------------------------------------

void BindCell(sqlite3_stmt* statement, int index, const TCell& cell) {
  if (!cell) {
    sqlite3_bind_null(statement, index);
  } else if (const auto* integer = std::get_if<std::int32_t>(&*cell)) {
    sqlite3_bind_int(statement, index, *integer);
  } else if (const auto* real = std::get_if<double>(&*cell)) {
    sqlite3_bind_double(statement, index, *real);
  } else {
    const std::string& text = std::get<std::string>(*cell);
    sqlite3_bind_text(statement, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
}

void LoadSqlite(TSqlitePeer& sqlite) {
  for (const TTableData& table : DataSet()) {
    std::string create = std::string("CREATE TABLE ") + table.Name + " (";
    std::string insert = std::string("INSERT INTO ") + table.Name + " VALUES (";
    for (std::size_t c = 0; c < table.Columns.size(); ++c) {
      create += (c > 0 ? ", " : "") + table.Columns[c];
      insert += c > 0 ? ", ?" : "?";
    }
    sqlite.Execute(create + ")");
    for (const auto& row : table.Rows) {
      sqlite3_stmt* statement = sqlite.Prepare(insert + ")");
      for (std::size_t c = 0; c < row.size(); ++c) BindCell(statement, static_cast<int>(c + 1), row[c]);
      const int step = sqlite3_step(statement);
      sqlite3_finalize(statement);
      if (step != SQLITE_DONE) sqlite.Check(step, insert);
    }
  }
}

// ---- Cases ------------------------------------------------------------------------------

struct TDifferentialCase {
  const char* Name;
  const char* Sql;
  // SQLite's text where the dialects differ (TOP against LIMIT); else Sql.
  const char* SqliteSql = nullptr;
  // The ORDER BY fixes every row's place.
  bool Ordered = false;
};

const TDifferentialCase kCases[] = {
    // WHERE
    {"WhereAnd", "SELECT CustomerID, Name FROM customer WHERE CityID = 1 AND Balance > 10"},
    {"WhereOr", "SELECT CustomerID, Name FROM customer WHERE CityID = 2 OR Balance < 5"},
    {"WhereNot", "SELECT CustomerID FROM customer WHERE NOT (CityID = 1)"},
    {"WhereAndOrNot", "SELECT CustomerID FROM customer WHERE (CityID = 9 OR CityID = 2) AND NOT (CustomerID > 6)"},
    {"WhereBetween", "SELECT CustomerID, Balance FROM customer WHERE Balance BETWEEN 5 AND 55.75"},
    {"WhereInList", "SELECT CustomerID FROM customer WHERE CityID IN (1, 3, 9)"},
    {"WhereNotInList", "SELECT CustomerID FROM customer WHERE CityID NOT IN (1, 3)"},
    {"WhereNothing", "SELECT CustomerID FROM customer WHERE CityID = 4"},
    // A condition without a column holds for every row or for none.
    {"ConstantFalseWhere", "SELECT CustomerID FROM customer WHERE 1 = 0"},
    {"ConstantTrueWhere", "SELECT CustomerID FROM customer WHERE 2 > 1"},
    {"ComputedColumn", "SELECT CustomerID, Balance * 2, CityID + 100 FROM customer"},
    // DISTINCT, ORDER BY, TOP
    {"DistinctOneColumn", "SELECT DISTINCT Name FROM customer"},
    {"DistinctTwoColumns", "SELECT DISTINCT CustomerID, Total FROM invoice"},
    {"OrderByDescending", "SELECT CustomerID, Name FROM customer ORDER BY CustomerID DESC", nullptr, true},
    {"OrderByTwoColumns", "SELECT Name, CustomerID FROM customer ORDER BY Name, CustomerID DESC", nullptr, true},
    {"OrderByUnindexed", "SELECT InvoiceID, Total FROM invoice ORDER BY Total, InvoiceID", nullptr, true},
    {"TopAgainstLimit", "SELECT CustomerID, Name FROM customer ORDER BY CustomerID TOP 3",
     "SELECT CustomerID, Name FROM customer ORDER BY CustomerID LIMIT 3", true},
    {"TopWithWhere", "SELECT InvoiceID FROM invoice WHERE Total > 10 ORDER BY InvoiceID DESC TOP 2",
     "SELECT InvoiceID FROM invoice WHERE Total > 10 ORDER BY InvoiceID DESC LIMIT 2", true},
    {"DistinctOrderedTop", "SELECT DISTINCT Name FROM customer ORDER BY Name TOP 3",
     "SELECT DISTINCT Name FROM customer ORDER BY Name LIMIT 3", true},
    // Joins
    {"InnerJoin", "SELECT C.CustomerID, CI.City FROM customer C INNER JOIN city CI ON C.CityID = CI.CityID"},
    {"JoinInWhere", "SELECT C.Name, I.InvoiceID FROM customer C, invoice I WHERE I.CustomerID = C.CustomerID"},
    {"JoinAndFilter",
     "SELECT C.Name, I.Total FROM customer C, invoice I WHERE I.CustomerID = C.CustomerID AND I.Total > 10"},
    // Conditions over two tables that no single table's filter can hold.
    {"JoinWithOrAcrossTables",
     "SELECT C.CustomerID, I.InvoiceID FROM customer C, invoice I WHERE I.CustomerID = C.CustomerID "
     "AND (C.Balance > 20 OR I.Total > 40)"},
    {"JoinWithNotAcrossTables",
     "SELECT C.CustomerID, I.InvoiceID FROM customer C, invoice I WHERE I.CustomerID = C.CustomerID "
     "AND NOT (C.CityID = 1 AND I.Total = 10)"},
    {"CartesianWithOr", "SELECT C.CustomerID, CI.CityID FROM customer C, city CI WHERE C.CityID = 9 OR CI.CityID = 4"},
    {"LeftOuterJoin", "SELECT C.CustomerID, CI.City FROM customer C LEFT OUTER JOIN city CI ON C.CityID = CI.CityID"},
    {"LeftOuterJoinToMany",
     "SELECT C.CustomerID, I.InvoiceID FROM customer C LEFT OUTER JOIN invoice I ON C.CustomerID = I.CustomerID"},
    {"RightOuterJoin", "SELECT CI.City, C.CustomerID FROM customer C RIGHT OUTER JOIN city CI ON C.CityID = CI.CityID"},
    {"CartesianJoin", "SELECT C.CustomerID, CI.CityID FROM customer C, city CI"},
    {"ThreeTables",
     "SELECT C.CustomerID, CI.City, I.InvoiceID FROM customer C LEFT OUTER JOIN city CI ON C.CityID = CI.CityID "
     "INNER JOIN invoice I ON C.CustomerID = I.CustomerID"},
    {"JoinOrderedTop",
     "SELECT I.InvoiceID, C.Name FROM customer C INNER JOIN invoice I ON C.CustomerID = I.CustomerID "
     "ORDER BY I.InvoiceID DESC TOP 4",
     "SELECT I.InvoiceID, C.Name FROM customer C INNER JOIN invoice I ON C.CustomerID = I.CustomerID "
     "ORDER BY I.InvoiceID DESC LIMIT 4",
     true},
    // A condition on the target of an outer join holds for the joined row:
    // customers whose every invoice fails it are not kept with nulls.
    {"ConditionOnOuterTarget",
     "SELECT C.CustomerID, I.Total FROM customer C LEFT OUTER JOIN invoice I ON C.CustomerID = I.CustomerID "
     "WHERE I.Total > 20"},
    {"OuterTargetIsNull",
     "SELECT C.CustomerID FROM customer C LEFT OUTER JOIN invoice I ON C.CustomerID = I.CustomerID "
     "WHERE I.InvoiceID IS NULL"},
    // Grouping
    {"GroupSumCount", "SELECT CustomerID, SUM(Total), COUNT(*) FROM invoice GROUP BY CustomerID"},
    {"GroupMinMax", "SELECT CustomerID, MIN(Total), MAX(Total) FROM invoice GROUP BY CustomerID"},
    {"GroupCountColumnWithNull", "SELECT CityID, COUNT(Balance), SUM(Balance) FROM customer GROUP BY CityID"},
    // AVG keeps hidden columns beside its own; only the visible ones show.
    {"GroupAverageOfFloats", "SELECT CustomerID, AVG(Total) FROM invoice GROUP BY CustomerID"},
    {"GroupHaving", "SELECT CustomerID, SUM(Total) FROM invoice GROUP BY CustomerID HAVING SUM(Total) > 25"},
    {"GroupHavingTop",
     "SELECT CustomerID, SUM(Total) FROM invoice GROUP BY CustomerID HAVING SUM(Total) > 10 ORDER BY CustomerID TOP 2",
     "SELECT CustomerID, SUM(Total) FROM invoice GROUP BY CustomerID HAVING SUM(Total) > 10 ORDER BY CustomerID "
     "LIMIT 2",
     true},
    // Customers without invoices count none.
    {"GroupCountOverOuterJoin",
     "SELECT C.CustomerID, COUNT(I.InvoiceID) FROM customer C LEFT OUTER JOIN invoice I "
     "ON C.CustomerID = I.CustomerID GROUP BY C.CustomerID"},
    {"GroupOverJoin",
     "SELECT C.Name, SUM(I.Total), COUNT(*) FROM customer C, invoice I WHERE I.CustomerID = C.CustomerID "
     "GROUP BY C.Name"},
    {"GroupOrdered", "SELECT CustomerID, SUM(Total) FROM invoice GROUP BY CustomerID ORDER BY CustomerID", nullptr,
     true},
    {"AggregatesWithoutGroup", "SELECT COUNT(*), SUM(Total), MIN(Total), MAX(Total) FROM invoice"},
    {"AggregatesOfNothing", "SELECT COUNT(*), SUM(Total) FROM invoice WHERE Total > 1000"},
    // Set operations
    {"Union", "SELECT CityID FROM customer UNION SELECT CityID FROM city"},
    {"UnionAll", "SELECT CityID FROM customer UNION ALL SELECT CityID FROM city"},
    {"Intersect", "SELECT CityID FROM customer INTERSECT SELECT CityID FROM city"},
    {"Except", "SELECT CityID FROM customer EXCEPT SELECT CityID FROM city"},
    {"UnionOfThree",
     "SELECT CustomerID FROM customer WHERE CityID = 1 UNION SELECT CustomerID FROM invoice WHERE Total > 40 "
     "UNION SELECT CityID FROM city"},
    {"UnionOrderedTop", "SELECT CityID FROM customer UNION SELECT CityID FROM city ORDER BY 1 DESC TOP 3",
     "SELECT CityID FROM customer UNION SELECT CityID FROM city ORDER BY 1 DESC LIMIT 3", true},
    // Uncorrelated sub-queries
    {"InSubQuery", "SELECT CustomerID, Name FROM customer WHERE CustomerID IN (SELECT CustomerID FROM invoice)"},
    {"NotInSubQuery", "SELECT CustomerID, Name FROM customer WHERE CustomerID NOT IN (SELECT CustomerID FROM invoice)"},
    {"InFilteredSubQuery",
     "SELECT Name FROM customer WHERE CustomerID IN (SELECT CustomerID FROM invoice WHERE Total > 40)"},
};

void PrintTo(const TDifferentialCase& c, std::ostream* out) { *out << c.Name; }

class SqliteDifferential : public ::testing::TestWithParam<TDifferentialCase> {
 protected:
  static void SetUpTestSuite() {
    Tarn = new TSqlTestDatabase();
    LoadTarn(*Tarn);
    Sqlite = new TSqlitePeer();
    LoadSqlite(*Sqlite);
  }
  static void TearDownTestSuite() {
    delete Sqlite;
    Sqlite = nullptr;
    delete Tarn;
    Tarn = nullptr;
  }

  static TSqlTestDatabase* Tarn;
  static TSqlitePeer* Sqlite;
};

TSqlTestDatabase* SqliteDifferential::Tarn = nullptr;
TSqlitePeer* SqliteDifferential::Sqlite = nullptr;

TEST_P(SqliteDifferential, SameRows) {
  const TDifferentialCase& c = GetParam();
  const TRows theirs = Sqlite->Query(c.SqliteSql != nullptr ? c.SqliteSql : c.Sql);
  TRows ours;
  try {
    ours = RunTarnSelect(*Tarn, c.Sql);
  } catch (const std::exception& error) {
    FAIL() << c.Sql << "\n" << error.what();
  }
  EXPECT_TRUE(SameResultRows(ours, theirs, c.Ordered)) << c.Sql << "\n-- ours:\n"
                                                       << ResultListing(ours) << "-- SQLite:\n"
                                                       << ResultListing(theirs);
}

INSTANTIATE_TEST_SUITE_P(Cases, SqliteDifferential, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TDifferentialCase>& info) { return info.param.Name; });

// The comparison itself: a case that cannot fail proves nothing.
TEST(SqliteDifferentialComparison, TellsRowsApart) {
  const TRows rows = {{"1", "Ann"}, {"1", "Ann"}, {"2", "0.30000000000000004"}};
  EXPECT_TRUE(SameResultRows(rows, {{"2", "0.3"}, {"1", "Ann"}, {"1", "Ann"}}, false));
  EXPECT_FALSE(SameResultRows(rows, {{"2", "0.3"}, {"1", "Ann"}, {"1", "Ann"}}, true));
  EXPECT_FALSE(SameResultRows(rows, {{"1", "Ann"}, {"2", "0.3"}, {"2", "0.3"}}, false));
  EXPECT_FALSE(SameResultRows(rows, {{"1", "Ann"}, {"1", "Ann"}}, false));
  EXPECT_FALSE(SameResultRows(rows, {{"1", "Ann"}, {"1", "ann"}, {"2", "0.3"}}, false));
  EXPECT_FALSE(SameResultRows({{"1"}}, {{"1.000001"}}, false));
  EXPECT_FALSE(SameResultRows({{"\\N"}}, {{"0"}}, false));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
