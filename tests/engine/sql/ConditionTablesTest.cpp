// Which tables a condition involves: the answers the WHERE split and the
// join analysis take their decisions from.
#include <gtest/gtest.h>

#include "engine/sql/ConditionTables.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Builds a statement whose root query reads customer as c and orders as o, then parses small
// conditions against it and checks what the table analysis answers. GetConditionTables returns
// whether a condition involves several tables and otherwise hands back their names as a list
// joined by semicolons. MergeTableNames combines two such lists, and HasCrossTableComparison looks
// for a comparison whose sides read different tables. The fixture is built anew for each test, so
// what the analysis writes into a statement or its tokens does not reach the next test.
class ConditionTablesTest : public ::testing::Test {
 protected:
  // The order matters: customer is added before orders, so an unqualified CustomerID, which both
  // tables have, resolves to c.
  ConditionTablesTest() {
    Db.CreateCustomers();
    Db.CreateOrders();
    Statement = Db.NewStatement();
    AddSourceTable(Root(), "customer", "c");
    AddSourceTable(Root(), "orders", "o");
  }

  TDataQuery& Root() { return *Statement->RootQuery; }
  TExpTokenPtr Parse(const std::string& text) { return ParseCondition(*Statement, Root(), text); }

  TSqlTestDatabase Db;
  // Declared after Db and so destroyed before it, while the database that made the statement still
  // exists.
  std::unique_ptr<TQueryStatement> Statement;
};

TEST_F(ConditionTablesTest, ConditionsAnswerTheirTables) {
  struct TCase {
    const char* Condition;
    // A join comparison counts as false here although it names two tables: its answer is "c;o",
    // where an OR over c and o gives true.
    bool Several;
    // Compared only when Several is false; the empty names beside true are not checked.
    const char* Name;
  };
  const TCase cases[] = {
      {"c.City = 'Oslo'", false, "c"},
      {"1 = 1", false, ""},
      {"C.City = 'Oslo'", false, "c"},
      // Unqualified columns resolve to the first table that has them.
      {"City = 'Oslo'", false, "c"},
      {"CustomerID = 5", false, "c"},
      {"Amount > 5", false, "o"},
      // A comparison of two tables' columns is a join comparison.
      {"c.CustomerID = o.CustomerID", false, "c;o"},
      {"c.CustomerID = o.CustomerID AND c.Paid = TRUE", false, "c;o"},
      {"c.CustomerID = o.CustomerID AND o.Amount > 5", false, "c;o"},
      {"NOT (c.City = 'Oslo')", false, "c"},
      {"NOT (c.CustomerID = o.CustomerID)", false, "c;o"},
      // Any other operator over two tables involves several.
      {"c.CustomerID + o.OrderID = 3", true, ""},
      {"c.City = 'Oslo' OR o.Amount > 5", true, ""},
      {"c.CustomerID = o.CustomerID + 1", false, "c;o"},
      {"o.Amount BETWEEN c.CustomerID AND 3", true, ""},
      {"c.City LIKE 'O%'", false, "c"},
      {"c.CustomerID IN (1, 2, o.OrderID)", true, ""},
      // Function calls take the tables of their arguments.
      {"UPPER(c.Name) = UPPER(o.OrderID)", false, "c;o"},
      {"UPPER(c.Name) = 'X'", false, "c"},
      {"TEXTSEARCH('x' IN c.Notes)", false, "c"},
      {"CURRENT_DATE = CURRENT_DATE", false, ""},
      // A join comparison that is itself compared, or an argument, joins
      // nothing: it involves several tables.
      {"(c.CustomerID = o.CustomerID) = TRUE", true, ""},
      {"(c.CustomerID = o.CustomerID) IS NULL", true, ""},
      {"(o.Amount > c.CustomerID OR c.CustomerID = 1) = TRUE", true, ""},
      {"NOT ((c.CustomerID = o.CustomerID) <> FALSE)", true, ""},
      {"(c.CustomerID = o.CustomerID) = (c.Paid = TRUE)", true, ""},
      {"(c.CustomerID = o.CustomerID) IN (TRUE)", true, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Condition);
    TExpTokenPtr condition = Parse(c.Condition);
    // Starts as a word no case expects, so a call that left the name untouched would fail even
    // where the answer is empty, as for 1 = 1.
    std::string name = "unchanged";
    EXPECT_EQ(GetConditionTables(Root(), *condition, name), c.Several);
    if (!c.Several) {
      EXPECT_EQ(name, c.Name);
    }
  }
}

TEST_F(ConditionTablesTest, LookingAtAColumnBindsItToItsTable) {
  TExpTokenPtr condition = Parse("Amount > 5");
  std::string name;
  GetConditionTables(Root(), *condition, name);
  const TExpToken& column = *condition->Left();
  EXPECT_EQ(column.TableName, "o");
  // Field numbers count from 1, and Amount is the third column of orders.
  EXPECT_EQ(column.FieldNumber, 3);
}

TEST_F(ConditionTablesTest, AColumnOfNoTableKeepsTheNameWrittenBeforeIt) {
  std::string name;
  TExpTokenPtr unknownTable = Parse("x.City = 'Oslo'");
  EXPECT_FALSE(GetConditionTables(Root(), *unknownTable, name));
  EXPECT_EQ(name, "x");
  TExpTokenPtr unknownColumn = Parse("Colour = 'red'");
  EXPECT_FALSE(GetConditionTables(Root(), *unknownColumn, name));
  // The variable still held "x" from the call before, so this also shows that an unresolved,
  // unqualified column clears the name.
  EXPECT_EQ(name, "");
}

TEST_F(ConditionTablesTest, NameListsMergeAsSets) {
  struct TCase {
    const char* A;
    const char* B;
    // The first list keeps its order and spelling and gains the second's new names at its end:
    // "c;a" with "b;a" gives "c;a;b". Where the second contains the whole first, its own order
    // stands, so "a" with "b;a" gives "b;a".
    const char* Result;
    // True only when each list has a name the other lacks, ignoring case: "a;b" with "b;c"
    // differs, "a;b" with "a" does not.
    bool Different;
  };
  const TCase cases[] = {
      {"", "", "", false},          {"", "a", "a", false},         {"a", "", "a", false},
      {"a", "A", "a", false},       {"a", "b", "a;b", true},       {"a;b", "B;A", "a;b", false},
      {"a;b", "a", "a;b", false},   {"a", "b;a", "b;a", false},    {"a;b", "c", "a;b;c", true},
      {"a;b", "b;c", "a;b;c", true}, {"c;a", "b;a", "c;a;b", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.A) + " + " + c.B);
    std::string result;
    EXPECT_EQ(MergeTableNames(c.A, c.B, result), c.Different);
    EXPECT_EQ(result, c.Result);
  }
}

TEST_F(ConditionTablesTest, CrossTableComparisonsAreFoundThroughNotAndOr) {
  struct TCase {
    const char* Condition;
    // The two tables must stand on opposite sides of the comparison: c.CustomerID = o.CustomerID +
    // 1 counts, c.CustomerID + o.OrderID = 1 does not.
    bool Cross;
  };
  const TCase cases[] = {
      {"c.CustomerID = o.CustomerID", true},
      {"c.Paid = TRUE AND NOT (o.OrderID <> c.CustomerID)", true},
      {"c.Paid = TRUE OR (o.Amount > 1 AND o.CustomerID < c.CustomerID)", true},
      {"c.CustomerID = o.CustomerID + 1", true},
      {"c.CustomerID = c.CustomerID + 1", false},
      {"c.CustomerID + o.OrderID = 1", false},
      {"c.Paid = TRUE OR o.Amount > 1", false},
      // Inside a function or predicate a comparison is not the condition's.
      {"IF(c.CustomerID = o.CustomerID, TRUE, FALSE) = TRUE", false},
      // Join comparisons compared with each other.
      {"(c.CustomerID = o.CustomerID) = (o.OrderID = c.CustomerID)", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Condition);
    TExpTokenPtr condition = Parse(c.Condition);
    EXPECT_EQ(HasCrossTableComparison(Root(), *condition), c.Cross);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
