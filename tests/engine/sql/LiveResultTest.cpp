// Which SELECT blocks show their table's own cursor (live) and which copy
// their rows into a result table (canned), and what a live cursor shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/sql/LiveResult.h"
#include "tests/engine/sql/QueryDump.h"
#include "tests/engine/sql/ResultFixture.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Prepares statements and checks, block by block, whether the result is the source table's own
// cursor or a separate result table, and what a live cursor then exposes. No test here executes a
// statement: each one reads the state that preparation leaves on the query blocks. For the table
// of cases, DecisionOf prepares a text, walks to one block and lets Decision turn its flags and
// cursors into a word to compare. The other tests prepare first and then inspect Root() or its
// sub-blocks directly.
class LiveResultTest : public TResultFixture {
 protected:
  // The flags must agree with the cursor the block really holds. A mismatch gives a longer text
  // that equals no expected word, so the case fails and the message shows which half disagreed.
  static std::string Decision(const TDataQuery& block) {
    if (block.ResultIsLive) {
      // A live result is the source table's own cursor.
      const TSourceTable* source = block.GetFirstSourceTable();
      // The null test comes first, so a block without a source table yields the mismatch text
      // instead of a null dereference.
      const bool own =
          source != nullptr && block.GetResultCursor() == source->Cursor.get() && block.ResultIsSourceCursor;
      return own ? "live" : "live, but not on its table's cursor";
    }
    const TDataCursor* cursor = block.GetResultCursor();
    // The result table has to be open already after preparation, since nothing has been executed
    // when this is read.
    const bool table = cursor != nullptr && cursor->IsOpen() && !block.ResultIsSourceCursor;
    return table ? "canned" : "canned, without a result table";
  }

  // The decision of the block reached from the root through the given
  // sub-query indexes.
  std::string DecisionOf(const std::string& sql, const std::vector<std::size_t>& path = {}, bool live = true) {
    Prepare(sql, live);
    const TDataQuery* block = &Root();
    // Each index goes one level deeper: {0, 0} is the first sub-query of the root's first
    // sub-query, and an empty path stays on the root. The pointer is only borrowed from the
    // statement.
    for (std::size_t index : path) block = block->SubQueries.at(index).get();
    return Decision(*block);
  }
};

struct TDecisionCase {
  std::string Sql;
  std::vector<std::size_t> Block;
  std::string Decision;
};

// The ordering cases work as contrasts: City is live with NOCASE and canned without it, Name the
// other way round, and Name DESC is canned while CustomerID DESC is live. Sorting by a column is
// therefore not enough; case and direction count too.
TEST_F(LiveResultTest, LiveOnlyWhenTheTableCanShowTheRowsItself) {
  // In the data changes, the same sub-query over customer is live under DELETE FROM orders and
  // canned under DELETE FROM customer. The spellings Customer and CUSTOMER check that table names
  // are matched without regard to case.
  const std::vector<TDecisionCase> cases = {
      {"SELECT * FROM customer WHERE City = 'Oslo'", {}, "live"},
      {"SELECT Name, Name + 'x' AS Tag FROM customer", {}, "live"},
      {"SELECT Name, City FROM customer WHERE Paid = TRUE ORDER BY Name", {}, "live"},
      {"SELECT CustomerID FROM customer ORDER BY CustomerID DESC", {}, "live"},
      {"SELECT City FROM customer ORDER BY City NOCASE", {}, "live"},
      {"SELECT RecordID, Name FROM customer ORDER BY RecordID", {}, "live"},
      {"SELECT DISTINCT City FROM customer", {}, "canned"},
      {"SELECT Name FROM customer ORDER BY Name TOP 5", {}, "canned"},
      {"SELECT Name FROM customer TOP 5", {}, "canned"},
      {"SELECT Name, Amount FROM customer, orders", {}, "canned"},
      {"SELECT c.Name FROM customer c INNER JOIN orders o ON c.CustomerID = o.CustomerID", {}, "canned"},
      {"SELECT City FROM customer GROUP BY City", {}, "canned"},
      {"SELECT COUNT(*) FROM customer", {}, "canned"},
      {"SELECT 'x', COUNT(*) FROM customer", {}, "canned"},
      {"SELECT Name INTO copied FROM customer", {}, "canned"},
      {"SELECT Name, Paid FROM customer ORDER BY Paid", {}, "canned"},
      {"SELECT Name FROM customer ORDER BY Name DESC", {}, "canned"},
      {"SELECT City FROM customer ORDER BY City", {}, "canned"},
      {"SELECT Name FROM customer ORDER BY Name NOCASE", {}, "canned"},
      {"SELECT Name + City AS Both FROM customer ORDER BY 1", {}, "canned"},
      {"SELECT Name, Notes + 'x' FROM customer", {}, "canned"},
      {"SELECT Name FROM customer UNION SELECT Name FROM customer", {}, "canned"},
      {"SELECT Name FROM customer WHERE CustomerID IN (SELECT CustomerID FROM orders)", {}, "canned"},
      // An IN sub-query is ordered by its column: live through an index on it.
      {"SELECT Name FROM customer WHERE CustomerID IN (SELECT CustomerID FROM orders)", {0}, "live"},
      {"SELECT Name FROM customer WHERE CustomerID IN (SELECT OrderID FROM orders)", {0}, "canned"},
      {"DELETE FROM orders WHERE OrderID IN (SELECT CustomerID + 0 FROM customer)", {0}, "canned"},
      // The SELECT that feeds an INSERT, from another table or its own.
      {"INSERT INTO orders (OrderID) SELECT CustomerID FROM customer", {0}, "live"},
      {"INSERT INTO customer SELECT * FROM customer", {0}, "canned"},
      {"INSERT INTO Customer (CustomerID) SELECT OrderID FROM orders WHERE CustomerID IN "
       "(SELECT CustomerID FROM CUSTOMER ORDER BY CustomerID DESC)",
       {0, 0},
       "canned"},
      // An IN sub-query over the table its statement changes sees the
      // changes while they are made.
      {"DELETE FROM customer WHERE CustomerID IN (SELECT CustomerID FROM customer ORDER BY CustomerID DESC)",
       {0},
       "canned"},
      {"DELETE FROM Customer WHERE CustomerID IN (SELECT CustomerID FROM CUSTOMER ORDER BY CustomerID DESC)",
       {0},
       "canned"},
      {"DELETE FROM orders WHERE CustomerID IN (SELECT CustomerID FROM customer ORDER BY CustomerID DESC)",
       {0},
       "live"},
      {"UPDATE orders SET Amount = 0 WHERE CustomerID IN (SELECT CustomerID FROM orders)", {0}, "canned"},
      {"UPDATE customer SET Paid = TRUE WHERE CustomerID IN (SELECT CustomerID FROM customer ORDER BY "
       "CustomerID DESC)",
       {0},
       "canned"},
      // Any block up to the statement counts.
      {"UPDATE customer SET Paid = TRUE WHERE CustomerID IN (SELECT CustomerID FROM orders WHERE OrderID IN "
       "(SELECT CustomerID FROM customer ORDER BY CustomerID DESC))",
       {0, 0},
       "canned"},
      {"UPDATE orders SET Amount = 0 WHERE CustomerID IN (SELECT OrderID FROM orders WHERE OrderID IN "
       "(SELECT CustomerID FROM customer ORDER BY CustomerID DESC))",
       {0, 0},
       "live"},
  };
  for (const TDecisionCase& c : cases) {
    // The try sits inside the loop, so a text the engine rejects is reported with its SQL and the
    // remaining cases still run.
    try {
      EXPECT_EQ(DecisionOf(c.Sql, c.Block), c.Decision) << c.Sql;
    } catch (const ETarnEngineError& e) {
      ADD_FAILURE() << c.Sql << ": " << e.what();
    }
  }
}

// The same text is live in the first case above, so only the missing request can make it canned.
TEST_F(LiveResultTest, WithoutALiveRequestTheResultIsCanned) {
  EXPECT_EQ(DecisionOf("SELECT * FROM customer WHERE City = 'Oslo'", {}, false), "canned");
}

TEST_F(LiveResultTest, ALiveCursorShowsTheSelectListThroughTheChosenIndex) {
  Prepare("SELECT Name, City AS Town, RecordID, CustomerID * 2 AS Twice FROM customer WHERE Paid = TRUE "
          "ORDER BY Name");
  const std::string dump = DumpQuery(Root());
  EXPECT_NE(dump.find("live requested 1 live 1 source cursor 1"), std::string::npos) << dump;
  EXPECT_NE(dump.find("where: Paid = TRUE"), std::string::npos) << dump;
  EXPECT_NE(dump.find("result cursor (source)\n"), std::string::npos) << dump;
  TDataCursor& cursor = *Root().GetResultCursor();
  // Fatal on a mismatch, because the checks below address fields 1 to 4.
  ASSERT_EQ(cursor.GetFieldCount(), 4);
  const std::vector<std::string> names = {"Name", "Town", "RecordID_1", "Twice"};
  // Field numbers start at 1 and the vector at 0: i = 2 compares the alias Town with names[1].
  // RecordID, selected without an alias, appears as RecordID_1.
  for (std::int32_t i = 1; i <= 4; ++i) EXPECT_EQ(cursor.GetFieldDesc(i).FieldName, names[i - 1]);
  EXPECT_EQ(cursor.GetFieldDesc(2).DataType, dt::String);
  EXPECT_EQ(cursor.GetFieldDesc(2).Size, 20);
  EXPECT_EQ(cursor.GetFieldDesc(4).DataType, dt::Integer);
  EXPECT_EQ(cursor.GetIndexNumber(), Root().OrderByIndex);
  EXPECT_EQ(cursor.GetIndexDesc(Root().OrderByIndex).Name, "ByName");
  // Table columns keep their table's place; the computed one follows it.
  EXPECT_EQ(cursor.GetFieldDesc(1).Offset, cursor.GetTableFieldDesc(2).Offset);
  // The origin keeps the table's column name even where an alias is shown: field 2 is named Town
  // but comes from customer.City.
  EXPECT_EQ(cursor.GetFieldDesc(1).OriginName, "customer.Name");
  EXPECT_EQ(cursor.GetFieldDesc(2).OriginName, "customer.City");
  EXPECT_EQ(cursor.GetFieldDesc(3).FieldNumber, RecordIDFieldNumber);
  EXPECT_TRUE(cursor.GetFieldDesc(4).Computed);
  // Strictly greater, since Twice needs room beyond the table's own record.
  EXPECT_GT(cursor.GetRecordSize(), cursor.GetTable().GetRecordSize());
}

TEST_F(LiveResultTest, AStatementsLiveResultCountsAmongItsTablesVisibleCursorsUntilItGoes) {
  // A cursor of the user's keeps the table open throughout.
  TDataCursor user(*Db.Directory);
  user.SetTableName("customer");
  user.Open();
  TDataTable& table = user.GetTable();
  // Taken after the user's cursor is open, so that cursor is already part of the baseline.
  const std::uint16_t before = table.VisibleCursorCount;
  Prepare("SELECT Name FROM customer");
  // Both cursors must share one table object, or the counter read below would say nothing about
  // the statement's cursor.
  ASSERT_EQ(&Root().GetResultCursor()->GetTable(), &table);
  EXPECT_EQ(table.VisibleCursorCount, before + 1);
  // A live IN sub-query or set member is no cursor the user sees.
  auto second = Db.NewStatement();
  // A second statement, apart from the fixture's, leaves the first live result open and counted
  // while this one is prepared.
  second->RequestLive = true;
  TStatementParser::ParseStatementText(
      *second, "DELETE FROM orders WHERE CustomerID IN (SELECT CustomerID FROM customer ORDER BY CustomerID DESC)", 1,
      1);
  TQueryPreparer(*second->RootQuery).Prepare();
  // Without a live sub-query the unchanged count below would prove nothing.
  ASSERT_TRUE(second->RootQuery->SubQueries[0]->ResultIsLive);
  EXPECT_EQ(table.VisibleCursorCount, before + 1);
  second.reset();
  // Releasing the statement gives up its live cursor; the table reference stays valid because the
  // user's cursor is still open.
  Statement.reset();
  EXPECT_EQ(table.VisibleCursorCount, before);
}

TEST_F(LiveResultTest, InSubQueriesAndSetMembersReadInRecordOrder) {
  Prepare("SELECT Name FROM customer WHERE CustomerID IN (SELECT CustomerID FROM orders)");
  EXPECT_TRUE(Root().SubQueries[0]->GetResultCursor()->IsNaturalOrder());
  Prepare("SELECT Name FROM customer UNION SELECT City FROM customer");
  // The UNION as a whole is canned in the cases above, yet its member can be live.
  ASSERT_TRUE(Root().SetQueries[0]->ResultIsLive);
  EXPECT_TRUE(Root().SetQueries[0]->GetResultCursor()->IsNaturalOrder());
  // By contrast, a plain root SELECT without ORDER BY stands on the primary index, not in natural
  // order.
  Prepare("SELECT Name FROM customer");
  EXPECT_EQ(Root().GetResultCursor()->GetIndexNumber(), PrimaryIndexNumber);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
