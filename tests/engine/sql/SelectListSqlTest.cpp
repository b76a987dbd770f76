// Select lists prepared from SQL text: each case is a statement and the
// result names it gets, or the exact parse error its select list, its
// aggregates or its ORDER BY, GROUP BY, DISTINCT and HAVING clauses raise.
// The preparation steps run in the order a SELECT is prepared: nested
// blocks first, then the tables, the select list, the grouping, the
// clauses and HAVING.
#include <gtest/gtest.h>

#include "engine/expr/ExprTree.h"
#include "engine/sql/AggregateColumns.h"
#include "engine/sql/ClauseColumns.h"
#include "engine/sql/ColumnBinder.h"
#include "engine/sql/SelectListCheck.h"
#include "engine/sql/StatementParser.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

std::string ParseError(const std::string& message, int line, int column) {
  return "Tarn Engine Error # 11949 SQL parsing error - " + message + " in SELECT SQL statement at line " +
         std::to_string(line) + ", column " + std::to_string(column);
}

// Runs the block's nested sub-queries and set members to the end before the block itself, because
// the outer checks look at their select lists, for instance to compare column counts. WHERE is not
// verified here; a test that needs it calls VerifyWhereCondition itself afterwards.
void PrepareSelectList(TDataQuery& block) {
  for (const auto& sub : block.SubQueries) PrepareSelectList(*sub);
  for (const auto& member : block.SetQueries) PrepareSelectList(*member);
  // Read before any step has touched the block, so the choice at the end depends on the GROUP BY
  // the statement was written with.
  const bool explicitGroupBy = !block.GroupByFields.empty();
  // Beside a written GROUP BY, DISTINCT is dropped, and CheckDistinctColumns is then never
  // reached.
  if (explicitGroupBy) block.Distinct = false;
  TColumnBinder binder(block);
  binder.OpenSourceTables();
  TSelectListCheck(block).CheckSelectList();
  TAggregateColumns aggregates(block);
  aggregates.CheckGrouping();
  TClauseColumns clauses(block);
  if (block.HasOrderBy) clauses.ResolveOrderByColumns();
  if (block.HavingCondition) {
    // HAVING is verified twice, around the binding. The first pass sees the aggregates as written;
    // BindHavingAggregates then turns them into references to result columns, and the second pass
    // sees those.
    binder.VerifyHavingCondition(0);
    aggregates.BindHavingAggregates();
    binder.VerifyHavingCondition(1);
  }
  if (explicitGroupBy) {
    clauses.ResolveGroupByColumns();
  } else if (block.Distinct) {
    clauses.CheckDistinctColumns();
  }
}

class SelectListSqlTest : public ::testing::Test {
 protected:
  SelectListSqlTest() {
    Db.CreateCustomers();
    Db.CreateOrders();
  }

  // "" or the error preparing the select list raises.
  std::string Prepare(const std::string& sql) {
    // A new statement for every call, so nothing bound by an earlier case carries over. References
    // into the previous tree are invalid from here on.
    Statement = Db.NewStatement();
    return MessageOf([&] {
      TStatementParser::ParseStatementText(*Statement, sql, 1, 1);
      PrepareSelectList(*Statement->RootQuery);
    });
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& column : Statement->RootQuery->ResultFields) names.push_back(column->ResultName);
    return names;
  }

  // Declared before Statement and therefore destroyed after it, so the statement never outlives
  // the database that created it.
  TSqlTestDatabase Db;
  std::unique_ptr<TQueryStatement> Statement;
};

// A repeated name gets _1, and RecordID gets it even when it stands alone. An aggregate inside an
// expression adds a result column of its own after the written ones: "SUM(Amount) * 2" yields both
// "Expression" and "Sum Of Amount".
TEST_F(SelectListSqlTest, ResultColumnsAreNamed) {
  // With the "b" added the alias is 62 characters long, and names are held to 60 by cutting at the
  // front. The first keeps 59 a's and "b". The second also needs room for "_1", so it keeps 57 a's
  // and "b_1".
  const std::string alias(61, 'a');
  struct TCase {
    std::string Sql;
    std::vector<std::string> Names;
  };
  const std::vector<TCase> cases = {
      {"SELECT Name, Name FROM customer", {"Name", "Name_1"}},
      {"SELECT RecordID FROM customer", {"RecordID_1"}},
      {"SELECT SUM(Amount), SUM(Amount) FROM orders", {"Sum Of Amount", "Sum Of Amount_1"}},
      {"SELECT COUNT(*) FROM orders", {"Count Of *"}},
      {"SELECT 1 + 2 FROM orders", {"Expression"}},
      {"SELECT Name AS " + alias + "b, City AS " + alias + "b FROM customer",
       {alias.substr(2) + "b", alias.substr(4) + "b_1"}},
      {"SELECT CustomerID, SUM(Amount) * 2 FROM orders GROUP BY CustomerID",
       {"CustomerID", "Expression", "Sum Of Amount"}},
      {"SELECT c.*, o.Amount FROM customer c JOIN orders o ON c.CustomerID = o.CustomerID",
       {"CustomerID", "Name", "City", "Paid", "Notes", "Amount"}},
      {"SELECT * FROM customer c, orders o",
       {"CustomerID", "Name", "City", "Paid", "Notes", "OrderID", "CustomerID_1", "Amount"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    ASSERT_EQ(Prepare(c.Sql), "");
    EXPECT_EQ(Names(), c.Names);
  }
}

TEST_F(SelectListSqlTest, ListsAndClausesAreRefusedAtTheItem) {
  const std::string count =
      "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match";
  struct TCase {
    std::string Sql;
    std::string Error;  // empty: accepted
  };
  // Errors point at the item at fault. When column counts differ, that item is in the later
  // SELECT: its surplus third column, or its last column if it has too few, both at column 58
  // here. A constant such as 'x' may stand beside COUNT(*) without GROUP BY, but Name may not. An
  // aggregate in HAVING has to appear in the select list too, which is why the row with
  // ABS(COUNT(*)) passes and the one before it does not.
  const std::vector<TCase> cases = {
      {"SELECT Name, COUNT(*) FROM customer",
       ParseError("Invalid use of aggregate function(s), the necessary GROUP BY clause is missing", 1, 14)},
      {"SELECT 'x', COUNT(*) FROM customer", ""},
      {"SELECT SUM(Amount) + OrderID FROM orders",
       ParseError("Invalid use of non-aggregated column in expression", 1, 22)},
      {"SELECT SUM(MAX(Amount)) FROM orders", ParseError("Invalid nesting of aggregate functions", 1, 8)},
      {"SELECT NULL FROM orders", ParseError("Invalid column expression", 1, 8)},
      {"SELECT COUNT(*) FROM orders HAVING COUNT(*) > 1",
       ParseError("A GROUP BY clause must exist in order to use the HAVING clause", 1, 36)},
      {"SELECT OrderID FROM orders HAVING OrderID > 1",
       ParseError("A GROUP BY clause must exist in order to use the HAVING clause", 1, 35)},
      {"SELECT CustomerID FROM orders GROUP BY CustomerID HAVING COUNT(*) > 1",
       ParseError("Expression in HAVING clause not found in source columns", 1, 58)},
      {"SELECT CustomerID, COUNT(*) FROM orders GROUP BY CustomerID HAVING ABS(COUNT(*)) > 1", ""},
      {"SELECT Name, City FROM customer UNION SELECT Name, City, Paid FROM customer", ParseError(count, 1, 58)},
      {"SELECT Name, City, Paid FROM customer UNION SELECT Name, City FROM customer", ParseError(count, 1, 58)},
      {"SELECT Name FROM customer WHERE CustomerID IN (SELECT CustomerID, Amount FROM orders)",
       ParseError("The number of columns in an IN sub-query cannot be more than 1", 1, 67)},
      {"SELECT Name, Notes FROM customer UNION SELECT City, Notes FROM customer",
       ParseError("You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on queries "
                  "containing BLOB columns",
                  1, 14)},
      {"SELECT Name, Notes FROM customer UNION ALL SELECT City, Notes FROM customer", ""},
      {"SELECT DISTINCT Name, Notes FROM customer", ParseError("Invalid DISTINCT BLOB column", 1, 23)},
      {"SELECT Name, Notes FROM customer ORDER BY 2", ParseError("Invalid ORDER BY BLOB column number", 1, 43)},
      {"SELECT Name, Notes FROM customer ORDER BY Notes", ParseError("Invalid ORDER BY BLOB column name", 1, 43)},
      {"SELECT Name FROM customer ORDER BY 2", ParseError("Expected column number but instead found 2", 1, 36)},
      {"SELECT Notes, COUNT(*) FROM customer GROUP BY Notes", ParseError("Invalid GROUP BY BLOB column name", 1, 47)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Prepare(c.Sql), c.Error);
  }
}

TEST_F(SelectListSqlTest, AnAggregateInsideAFunctionOfHavingReadsItsResultColumn) {
  ASSERT_EQ(Prepare("SELECT CustomerID, SUM(Amount) FROM orders GROUP BY CustomerID HAVING ABS(SUM(Amount)) > 10"), "");
  const TExpToken& abs = *Statement->RootQuery->HavingCondition->Left();
  ASSERT_EQ(abs.Opcode, op::Abs);
  const TExpToken& sum = *abs.GetArgument(0);
  EXPECT_EQ(sum.Kind, tk::ColumnName);
  // Field numbers count from 1 and ResultFields from 0, so field 2 is ResultFields[1], the
  // SUM(Amount) column.
  EXPECT_EQ(sum.FieldNumber, 2);
  EXPECT_EQ(std::get<TResultColumn*>(sum.Source), Statement->RootQuery->ResultFields[1].get());
  EXPECT_FALSE(ContainsAggregate(Statement->RootQuery->HavingCondition.get()));
}

TEST_F(SelectListSqlTest, GroupByTakesAtMost128Items) {
  std::string items = "Name";
  // Together with the first "Name" this makes 128 items, the most allowed. Repeating a column is
  // no error, so the count alone is tested.
  for (int i = 1; i < 128; ++i) items += ", Name";
  EXPECT_EQ(Prepare("SELECT Name FROM customer GROUP BY " + items), "");
  // The 129th item stands after "SELECT Name FROM customer GROUP BY " and 128 items of "Name, ".
  EXPECT_EQ(Prepare("SELECT Name FROM customer GROUP BY " + items + ", Name"),
            ParseError("Maximum number of GROUP BY columns (128) exceeded", 1, 36 + 128 * 6));
}

TEST_F(SelectListSqlTest, AnInSubQueryStandsForItsFirstColumnInTheOuterCondition) {
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "canned");
    // Prepared anew in both rounds, because verifying WHERE writes the binding into the tree.
    ASSERT_EQ(Prepare("SELECT Name FROM customer WHERE CustomerID IN (SELECT o.CustomerID AS cid FROM orders o)"), "");
    TDataQuery& root = *Statement->RootQuery;
    ASSERT_EQ(root.SubQueries.size(), 1u);
    TDataQuery& sub = *root.SubQueries.front();
    // Set by hand, since the sub-query is not executed in this test. It must be set before
    // VerifyWhereCondition, which chooses the binding by it.
    sub.ResultIsLive = live;
    TColumnBinder(root).VerifyWhereCondition();
    const TExpToken& holder = *root.WhereCondition->GetArgument(1);
    EXPECT_EQ(holder.DataType, dt::Integer);
    // A live result is read straight from the source table, under the field's own name CustomerID.
    // Otherwise the rows come from the sub-query's result, where the column goes by its alias cid.
    // std::get throws if the holder is bound to the other kind of source.
    if (live) {
      EXPECT_EQ(holder.Name, "CustomerID");
      EXPECT_EQ(std::get<TSourceTable*>(holder.Source), sub.SourceTables.front().get());
    } else {
      EXPECT_EQ(holder.Name, "cid");
      EXPECT_EQ(std::get<TResultColumn*>(holder.Source), sub.ResultFields.front().get());
    }
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
