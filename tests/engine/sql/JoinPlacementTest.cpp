// Where the WHERE condition and the JOIN clauses of a block end up: inner
// joins, the WHERE conditions of single tables, the scan condition, the
// per-row conditions of join targets, the table order, and the refusals of
// join trees that cannot run.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/expr/ExpressionToText.h"
#include "engine/expr/FilterPreparation.h"
#include "engine/expr/SQLNames.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/JoinConditionSplit.h"
#include "engine/sql/JoinDescription.h"
#include "engine/sql/JoinTree.h"
#include "engine/sql/JoinTreeCheck.h"
#include "engine/sql/JoinTreeLayout.h"
#include "engine/sql/JoinTreeQueries.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SqlConstants.h"
#include "engine/sql/StatementParser.h"
#include "engine/sql/WhereSplitter.h"
#include "support/EngineErrorCode.h"
#include "support/Sanitizer.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// A table of the FROM list; with a join type, the table of a JOIN clause
// with its ON condition.
struct TTableRef {
  std::string Name;
  std::uint8_t JoinType = 0;
  std::string On;
  std::string Correlation;
};

class JoinPlacementTest : public ::testing::Test {
 protected:
  JoinPlacementTest() {
    for (const char* name : {"a", "b", "c", "d"}) {
      std::vector<TFieldDescriptor> fields = {MakeField(0, "x", dt::Integer, 0, 0), MakeField(0, "y", dt::Integer, 0, 0),
                                              MakeField(0, "z", dt::Integer, 0, 0), MakeField(0, "s", dt::String, 20, 0)};
      if (std::string(name) == "b") fields.push_back(MakeField(0, "bonly", dt::Integer, 0, 0));
      Db.CreateTable(name, std::move(fields));
    }
    Statement = Db.NewStatement();
  }

  TDataQuery& Root() { return *Statement->RootQuery; }

  // Fills the root block as the parsers would: tables numbered in text
  // order (table n stands at line 1, column 10 n), JOIN clauses, the WHERE
  // condition.
  void Build(std::uint8_t kind, const std::vector<TTableRef>& tables, const std::string& where) {
    TDataQuery& block = Root();
    block.StatementKind = kind;
    for (const TTableRef& ref : tables) {
      TSourceTable& table = AddSourceTable(block, ref.Name, ref.Correlation);
      table.Line = 1;
      table.Column = 10 * table.Ordinal;
      if (ref.JoinType != 0) {
        block.JoinExpressions.push_back(std::make_unique<TJoinExpression>(
            block, table, ParseCondition(*Statement, block, ref.On, pp::On), ref.JoinType));
      }
    }
    block.HasJoins = tables.size() > 1;
    if (!where.empty()) {
      block.WhereCondition = ParseCondition(*Statement, block, where);
      block.HasWhere = true;
    }
    static const char* const kContexts[] = {"", "SELECT", "INSERT", "UPDATE", "DELETE"};
    Statement->Verifier->ContextText = std::string(kContexts[kind]) + " SQL statement";
  }

  // Parses the statement into a new statement's root block and opens its
  // tables, as preparation does before it places the conditions.
  void BuildFromSql(const std::string& sql) {
    Statement = Db.NewStatement();
    TStatementParser::ParseStatementText(*Statement, sql, 1, 1);
    for (const auto& table : Root().SourceTables) table->Open(false);
  }

  // The placement of a statement's conditions, or the message of the error
  // parsing or placing raises.
  std::string SqlOutcome(const std::string& sql) {
    const std::string error = MessageOf([&] {
      BuildFromSql(sql);
      Place();
    });
    return error.empty() ? Placement() : error;
  }

  // The placement steps of preparation, in their order.
  void Place() {
    TDataQuery& block = Root();
    TJoinTree tree(block);
    TWhereSplitter where(block);
    tree.AddCartesianJoins();
    tree.AddJoinClauses();
    tree.ReverseRightOuterJoins();
    if (block.WhereCondition != nullptr) where.SplitWhereClause();
    tree.SortSourceTables();
    tree.NumberSourceTables();
    tree.CheckJoinTargets();
    if (block.HasJoins) {
      TJoinConditionSplit(block).SplitAllJoinConditions();
      if (block.WhereCondition != nullptr) where.SplitWhereClause();
    }
  }

  // One line per fact: the table order, each join, each table's per-row
  // condition, the WHERE and the scan condition.
  std::string Placement() const {
    const TDataQuery& block = *Statement->RootQuery;
    std::string text = "tables:";
    for (const auto& table : block.SourceTables) text += " " + table->CorrelationName;
    for (const auto& table : block.SourceTables) {
      for (const auto& join : table->Joins) {
        text += "\n" + table->CorrelationName + " " + JoinTypeToStr(join->JoinType) + " " +
                join->ToTable->CorrelationName;
        if (join->Condition != nullptr) text += " on " + ExpressionToText(join->Condition.get());
      }
      if (table->RowCondition != nullptr)
        text += "\nrow " + table->CorrelationName + ": " + ExpressionToText(table->RowCondition.get());
    }
    if (block.WhereCondition != nullptr) text += "\nwhere: " + ExpressionToText(block.WhereCondition.get());
    if (block.ScanCondition != nullptr) text += "\nscan: " + ExpressionToText(block.ScanCondition.get());
    return text;
  }

  // The placement, or the message of the error placing raises.
  // Each on a new statement.
  std::string Outcome(std::uint8_t kind, const std::vector<TTableRef>& tables, const std::string& where) {
    Statement = Db.NewStatement();
    Build(kind, tables, where);
    const std::string error = MessageOf([&] { Place(); });
    return error.empty() ? Placement() : error;
  }

  static std::string Error(const std::string& message, const std::string& statement, int line, int column) {
    return "Tarn Engine Error # 11949 SQL parsing error - " + message + " in " + statement +
           " SQL statement at line " + std::to_string(line) + ", column " + std::to_string(column);
  }

  TSqlTestDatabase Db;
  std::unique_ptr<TQueryStatement> Statement;
};

struct TPlacementCase {
  std::uint8_t Kind;
  std::vector<TTableRef> Tables;
  std::string Where;
  std::string Expected;
};

TEST_F(JoinPlacementTest, WhereConditionsBecomeJoinsTableConditionsOrTheScanCondition) {
  const TPlacementCase cases[] = {
      {sk::Select, {{"a"}, {"b"}}, "a.x = b.y AND a.z > 5", "tables: a b\na INNER JOIN b on a.x = b.y\nwhere: a.z > 5"},
      {sk::Select, {{"a"}, {"b"}}, "a.x = b.y OR a.z = 1",
       "tables: a b\na CARTESIAN JOIN b\nscan: a.x = b.y OR a.z = 1"},
      {sk::Select, {{"a"}, {"b"}}, "a.x = b.y + 1", "tables: a b\na CARTESIAN JOIN b\nscan: a.x = b.y + 1"},
      {sk::Select, {{"a"}, {"b"}}, "a.x = b.y", "tables: a b\na INNER JOIN b on a.x = b.y"},
      // The earlier table's column goes to the left.
      {sk::Select, {{"a"}, {"b"}}, "b.x > a.y", "tables: a b\na INNER JOIN b on a.y < b.x"},
      // A one-sided comparison gets its column on the left.
      {sk::Select, {{"a"}, {"b"}}, "5 < a.z AND b.x = a.x",
       "tables: a b\na INNER JOIN b on a.x = b.x\nwhere: a.z > 5"},
      // Unqualified columns are resolved to their tables first (the text
      // keeps them as written).
      {sk::Select, {{"a"}, {"b"}}, "bonly = x", "tables: a b\na INNER JOIN b on x = bonly"},
      {sk::Select, {{"a", 0, "", "p"}, {"b", 0, "", "q"}}, "q.x = p.y", "tables: p q\np INNER JOIN q on p.y = q.x"},
      // Single-table conditions stay, however they are written.
      {sk::Select, {{"a"}, {"b"}}, "a.x = 1 OR a.y = 2", "tables: a b\na CARTESIAN JOIN b\nwhere: a.x = 1 OR a.y = 2"},
      {sk::Select, {{"a"}, {"b"}}, "NOT (b.x = 1) AND a.s LIKE 'x%'",
       "tables: a b\na CARTESIAN JOIN b\nwhere: NOT b.x = 1 AND a.s LIKE 'x%'"},
      {sk::Select, {{"a"}, {"b"}}, "a.x = a.y", "tables: a b\na CARTESIAN JOIN b\nwhere: a.x = a.y"},
      // Anything else over two tables is tested on every combination.
      {sk::Select, {{"a"}, {"b"}}, "NOT (a.x = b.x)", "tables: a b\na CARTESIAN JOIN b\nscan: NOT a.x = b.x"},
      {sk::Select, {{"a"}, {"b"}}, "a.x + b.x = 3 AND a.y = 1",
       "tables: a b\na CARTESIAN JOIN b\nwhere: a.y = 1\nscan: a.x + b.x = 3"},
      {sk::Select, {{"a"}, {"b"}}, "a.x BETWEEN b.x AND 5", "tables: a b\na CARTESIAN JOIN b\nscan: a.x BETWEEN b.x AND 5"},
      // An operand that spans two tables joins nothing.
      {sk::Select, {{"a"}, {"b"}}, "a.x = a.y + b.z", "tables: a b\na CARTESIAN JOIN b\nscan: a.x = a.y + b.z"},
      // Several comparisons between the same tables make one join.
      {sk::Select, {{"a"}, {"b"}}, "a.x = b.x AND b.y = a.y AND a.z = 2",
       "tables: a b\na INNER JOIN b on a.x = b.x AND a.y = b.y\nwhere: a.z = 2"},
      // TEXTSEARCH over one table stays with that table.
      {sk::Select, {{"a"}, {"b"}}, "TEXTSEARCH('red' IN b.s) AND a.x = b.x",
       "tables: a b\na INNER JOIN b on a.x = b.x\nwhere: TEXTSEARCH('red',b.s)"},
      // Nothing of the WHERE stays.
      {sk::Select, {{"a"}, {"b"}}, "a.x = b.x AND a.y + b.y = 2",
       "tables: a b\na INNER JOIN b on a.x = b.x\nscan: a.y + b.y = 2"},
  };
  for (const TPlacementCase& c : cases) {
    SCOPED_TRACE(c.Where);
    EXPECT_EQ(Outcome(c.Kind, c.Tables, c.Where), c.Expected);
  }
}

TEST_F(JoinPlacementTest, JoinsThroughSeveralTablesFormOneTree) {
  const TPlacementCase cases[] = {
      {sk::Select, {{"a"}, {"b"}, {"c"}}, "a.x = b.x AND b.y = c.y",
       "tables: a b c\na INNER JOIN b on a.x = b.x\nb INNER JOIN c on b.y = c.y"},
      // c is joined from b already: a query turns the new join round and
      // lets c drive a, which moves a behind it.
      {sk::Select, {{"a"}, {"b"}, {"c"}}, "b.x = c.x AND a.y = c.y",
       "tables: b c a\nb INNER JOIN c on b.x = c.x\nc INNER JOIN a on c.y = a.y"},
      // A data change keeps its table first: c's join is turned round.
      {sk::Delete, {{"a"}, {"b"}, {"c"}}, "b.x = c.x AND a.y = c.y",
       "tables: a c b\na INNER JOIN c on a.y = c.y\nc INNER JOIN b on c.x = b.x"},
      // c lies below a already.
      {sk::Select, {{"a"}, {"b"}, {"c"}}, "a.x = b.x AND b.y = c.y AND a.z = c.z",
       "tables: a b c\na INNER JOIN b on a.x = b.x\nb INNER JOIN c on b.y = c.y\nscan: a.z = c.z"},
      // b is joined from a already, and d from c: d's tree turns round so
      // that d, at its top, can hang from b.
      {sk::Select, {{"a"}, {"b"}, {"c"}, {"d"}}, "a.x = b.x AND c.y = d.y AND b.z = d.z",
       "tables: a b d c\na INNER JOIN b on a.x = b.x\nb INNER JOIN d on b.z = d.z\nd INNER JOIN c on d.y = c.y"},
      // Both of b's tables are in a's tree already: a third join would
      // close a loop.
      {sk::Select, {{"a"}, {"b"}, {"c"}}, "a.x = b.x AND a.y = c.y AND b.z = c.z",
       "tables: a b c\na INNER JOIN b on a.x = b.x\na INNER JOIN c on a.y = c.y\nscan: b.z = c.z"},
      // A left outer join between the tables leaves the comparison to the scan.
      {sk::Select, {{"a"}, {"b", jt::LeftOuter, "a.x = b.x"}}, "b.y = a.y",
       "tables: a b\na LEFT OUTER JOIN b on a.x = b.x\nscan: a.y = b.y"},
      {sk::Select, {{"a"}, {"b", jt::Inner, "a.x = b.x"}}, "b.y = a.y",
       "tables: a b\na INNER JOIN b on a.x = b.x AND a.y = b.y"},
  };
  for (const TPlacementCase& c : cases) {
    SCOPED_TRACE(c.Where);
    EXPECT_EQ(Outcome(c.Kind, c.Tables, c.Where), c.Expected);
  }
}

TEST_F(JoinPlacementTest, JoinClausesJoinFromTheTableTheirConditionNames) {
  const TPlacementCase cases[] = {
      {sk::Select, {{"a"}, {"b", jt::Inner, "a.x = b.x"}}, "", "tables: a b\na INNER JOIN b on a.x = b.x"},
      // The joined table's column goes to the right.
      {sk::Select, {{"a"}, {"b", jt::Inner, "b.x = a.x"}}, "", "tables: a b\na INNER JOIN b on a.x = b.x"},
      // The later of the tables the condition names is the source.
      {sk::Select, {{"a"}, {"b"}, {"c", jt::LeftOuter, "a.x = c.x AND b.y = c.y"}}, "",
       "tables: a b c\na CARTESIAN JOIN b\nb LEFT OUTER JOIN c on a.x = c.x AND b.y = c.y"},
      // A predicate over both tables names the source, and is tested on each
      // row of the joined table.
      {sk::Select, {{"a"}, {"b", jt::Inner, "b.s LIKE a.s"}}, "", "tables: a b\na INNER JOIN b\nrow b: b.s LIKE a.s"},
      // An inner join's single-table restrictions go to the WHERE; an outer
      // join keeps them to limit the rows that match.
      {sk::Select, {{"a"}, {"b", jt::Inner, "a.x = b.x AND b.y = 1 AND 2 < a.z"}}, "",
       "tables: a b\na INNER JOIN b on a.x = b.x\nwhere: b.y = 1 AND a.z > 2"},
      {sk::Select, {{"a"}, {"b", jt::Inner, "a.x = b.x AND b.y = 1"}}, "a.z = 3",
       "tables: a b\na INNER JOIN b on a.x = b.x\nwhere: a.z = 3 AND b.y = 1"},
      {sk::Select, {{"a"}, {"b", jt::LeftOuter, "a.x = b.x AND 1 = b.y"}}, "",
       "tables: a b\na LEFT OUTER JOIN b on a.x = b.x AND b.y = 1"},
      {sk::Select, {{"a"}, {"b", jt::Inner, "a.x = b.x AND (b.y = 1 OR b.z = 2)"}}, "",
       "tables: a b\na INNER JOIN b on a.x = b.x\nwhere: b.y = 1 OR b.z = 2"},
      // Parts over both tables that are no join comparison are tested on
      // each row of the joined table.
      {sk::Select, {{"a"}, {"b", jt::Inner, "a.x = b.x AND (a.y = 1 OR b.y = 2)"}}, "",
       "tables: a b\na INNER JOIN b on a.x = b.x\nrow b: a.y = 1 OR b.y = 2"},
      {sk::Select, {{"a"}, {"b", jt::LeftOuter, "a.x + b.y = b.z"}}, "",
       "tables: a b\na LEFT OUTER JOIN b\nrow b: a.x + b.y = b.z"},
      {sk::Select, {{"a"}, {"b", jt::Inner, "a.x = b.x AND NOT (a.y + b.y = 2)"}}, "",
       "tables: a b\na INNER JOIN b on a.x = b.x\nrow b: NOT a.y + b.y = 2"},
      {sk::Select, {{"a"}, {"b", jt::Inner, "a.x = b.x AND NOT (b.y = 2)"}}, "",
       "tables: a b\na INNER JOIN b on a.x = b.x\nwhere: NOT b.y = 2"},
  };
  for (const TPlacementCase& c : cases) {
    SCOPED_TRACE(c.Tables.back().On);
    EXPECT_EQ(Outcome(c.Kind, c.Tables, c.Where), c.Expected);
  }
}

TEST_F(JoinPlacementTest, RightOuterJoinsAreTurnedRound) {
  const TPlacementCase cases[] = {
      {sk::Select, {{"a"}, {"b", jt::RightOuter, "a.x = b.x"}}, "", "tables: b a\nb LEFT OUTER JOIN a on b.x = a.x"},
      {sk::Select, {{"a"}, {"b", jt::RightOuter, "a.x < b.x"}}, "", "tables: b a\nb LEFT OUTER JOIN a on b.x > a.x"},
      // The chain above the joined table turns too.
      {sk::Select, {{"a"}, {"b"}, {"c", jt::RightOuter, "b.x = c.x"}}, "",
       "tables: c b a\nc LEFT OUTER JOIN b on c.x = b.x\nb CARTESIAN JOIN a"},
      {sk::Select, {{"a"}, {"b", jt::Inner, "a.x = b.x"}, {"c", jt::RightOuter, "b.y = c.y"}}, "",
       "tables: c b a\nc LEFT OUTER JOIN b on c.y = b.y\nb INNER JOIN a on b.x = a.x"},
  };
  for (const TPlacementCase& c : cases) {
    SCOPED_TRACE(c.Tables.back().On);
    EXPECT_EQ(Outcome(c.Kind, c.Tables, c.Where), c.Expected);
  }
}

TEST_F(JoinPlacementTest, JoinTreesThatCannotRunAreRefused) {
  const TPlacementCase cases[] = {
      {sk::Select, {{"a"}, {"b", jt::Inner, "b.x = 1"}}, "",
       Error("JOIN clause expression for table b is invalid", "SELECT", 1, 7)},
      {sk::Select, {{"a"}, {"b", jt::Inner, "a.x = c.x"}, {"c", jt::Inner, "b.y = c.y"}}, "",
       Error("Table correlation name a in JOIN clause expression is invalid", "SELECT", 1, 7)},
      // The later table the condition names is its source, and stands after b.
      {sk::Select, {{"a"}, {"b", jt::Inner, "a.x = b.x AND b.y = c.y"}, {"c", jt::Inner, "b.y = c.y"}}, "",
       Error("Table correlation name c in JOIN clause expression is invalid", "SELECT", 1, 21)},
      // b is the target of the outer join from a and of the comparison from c.
      {sk::Select, {{"c"}, {"a"}, {"b", jt::LeftOuter, "a.x = b.x"}}, "c.y = b.y",
       Error("Table correlation name b is the target of multiple join conditions in the WHERE or JOIN clause",
             "SELECT", 1, 7)},
      // The changed table would have to be joined from the other.
      {sk::Update, {{"a"}, {"b", jt::RightOuter, "a.x = b.x"}}, "",
       Error("b table cannot be the target of a RIGHT OUTER JOIN", "UPDATE", 1, 20)},
      {sk::Delete, {{"a"}, {"b", jt::RightOuter, "a.x = b.x"}}, "",
       Error("b table cannot be the target of a RIGHT OUTER JOIN", "DELETE", 1, 20)},
      {sk::Update, {{"a"}, {"b", jt::LeftOuter, "a.x = b.x"}, {"c", jt::RightOuter, "b.y = c.y"}}, "",
       Error("c table cannot be the target of a RIGHT OUTER JOIN", "UPDATE", 1, 30)},
      // Turned round, c would join b as a does.
      {sk::Select, {{"a"}, {"b", jt::LeftOuter, "a.x = b.x"}, {"c", jt::RightOuter, "b.y = c.y"}}, "",
       Error("Table correlation name b is the target of multiple join conditions in the WHERE or JOIN clause",
             "SELECT", 1, 7)},
      // Turning the joins round would move the changed table from the top,
      // so its rows would no longer be the ones changed.
      {sk::Delete, {{"a"}, {"b"}, {"c", jt::RightOuter, "b.x = c.x"}}, "",
       Error("c table cannot be the target of a RIGHT OUTER JOIN", "DELETE", 1, 30)},
      {sk::Select, {{"a"}, {"b"}}, "a.x = q.x",
       Error("Internal error: cannot validate table correlation names involved in join", "SELECT", 1, 7)},
  };
  for (const TPlacementCase& c : cases) {
    SCOPED_TRACE(c.Expected);
    EXPECT_EQ(Outcome(c.Kind, c.Tables, c.Where), c.Expected);
  }
}

TEST_F(JoinPlacementTest, DescribeJoinsWritesTheTreeAsPlanText) {
  Outcome(sk::Select, {{"a"}, {"b"}}, "");
  EXPECT_EQ(DescribeJoins(Root()),
            "The driver table is the a table (a)\r\n\r\nThe a table (a) is joined to the b table (b) with a "
            "CARTESIAN JOIN");

  Outcome(sk::Select, {{"a", 0, "", "p"}, {"b", jt::LeftOuter, "p.x = q.x AND (p.y = 1 OR q.y = 2)", "q"}, {"c"}},
          "q.z = c.z");
  EXPECT_EQ(DescribeJoins(Root()),
            "The driver table is the a table (p)"
            "\r\n\r\nThe a table (p) is joined to the b table (q) with the LEFT OUTER JOIN expression:"
            "\r\n\r\np.x = q.x AND p.y = 1 OR q.y = 2"
            "\r\n\r\nThe b table (q) is joined to the c table (c) with the INNER JOIN expression:"
            "\r\n\r\nq.z = c.z");

  // A join left with only the per-row condition shows that alone.
  Outcome(sk::Select, {{"a"}, {"b", jt::Inner, "a.x + b.y = b.z"}}, "");
  EXPECT_EQ(DescribeJoins(Root()),
            "The driver table is the a table (a)\r\n\r\nThe a table (a) is joined to the b table (b) with the INNER "
            "JOIN expression:\r\n\r\na.x + b.y = b.z");
  EXPECT_EQ(DescribeJoins(*Statement->CreateDataQuery()), "");
}

TEST_F(JoinPlacementTest, LongChainsAreSplitWithoutRecursion) {
#if BELVANE_ADDRESS_SANITIZER
  constexpr int kConditions = 2000;
#else
  constexpr int kConditions = 10000;
#endif
  std::string where = "a.x = b.x";
  for (int i = 0; i < kConditions; ++i) where += " AND a.y = " + std::to_string(i);
  Build(sk::Select, {{"a"}, {"b"}}, where);
  Place();
  ASSERT_EQ(Root().SourceTables[0]->Joins.size(), 1u);
  EXPECT_EQ(ExpressionToText(Root().SourceTables[0]->Joins[0]->Condition.get()), "a.x = b.x");
  int conjuncts = 1;
  for (const TExpToken* node = Root().WhereCondition.get(); node->Opcode == op::And; node = node->Left()) ++conjuncts;
  EXPECT_EQ(conjuncts, kConditions);

  std::string scan = "a.x = b.x";
  for (int i = 0; i < kConditions; ++i) scan += " OR a.y = " + std::to_string(i);
  Outcome(sk::Select, {{"a"}, {"b", jt::Inner, scan + " OR a.z + b.z = 1"}}, scan);
  EXPECT_NE(Root().ScanCondition, nullptr);
  EXPECT_NE(Root().SourceTables[1]->RowCondition, nullptr);
}

TEST_F(JoinPlacementTest, TreeQueriesFollowTheJoins) {
  // a -> b inner, b -> c left outer, c -> d cartesian.
  Outcome(sk::Select, {{"a"}, {"b", jt::Inner, "a.x = b.x"}, {"c", jt::LeftOuter, "b.y = c.y"}, {"d"}}, "");
  ASSERT_EQ(Placement(),
            "tables: a b c d\na INNER JOIN b on a.x = b.x\nb LEFT OUTER JOIN c on b.y = c.y\nc CARTESIAN JOIN d");
  TDataQuery& q = Root();
  TSourceTable& a = *q.SourceTables[0];
  TSourceTable& b = *q.SourceTables[1];
  TSourceTable& c = *q.SourceTables[2];
  TSourceTable& d = *q.SourceTables[3];
  EXPECT_EQ(FindJoinSource(q, jt::Inner, b), &a);
  EXPECT_EQ(FindJoinSource(q, jt::Inner, c), nullptr);
  EXPECT_EQ(FindJoinSource(q, jt::LeftOuter, c), &b);
  EXPECT_TRUE(IsInnerJoinTarget(q, b));
  EXPECT_FALSE(IsInnerJoinTarget(q, c));
  EXPECT_TRUE(IsUnderJoinType(q, jt::LeftOuter, c));
  EXPECT_FALSE(IsUnderJoinType(q, jt::LeftOuter, b));
  EXPECT_FALSE(IsUnderJoinType(q, jt::LeftOuter, d));
  EXPECT_EQ(FindDriver(q, c), &a);
  EXPECT_EQ(FindDriver(q, d), &d);
  EXPECT_TRUE(IsJoinedThrough(a, c));
  EXPECT_FALSE(IsJoinedThrough(a, d));
  EXPECT_FALSE(IsJoinedThrough(c, a));
  EXPECT_TRUE(HasJoinTo(b, jt::LeftOuter, c));
  EXPECT_FALSE(HasJoinTo(b, jt::Inner, c));
  EXPECT_FALSE(HasOtherJoinTo(q, *b.Joins[0], c));
  EXPECT_TRUE(JoinsAreOrdered(q));
  // A condition naming a table after its target is out of order.
  std::swap(a.Ordinal, b.Ordinal);
  EXPECT_FALSE(JoinsAreOrdered(q));
}

TEST_F(JoinPlacementTest, ReverseJoinMakesATableDriveTheChainAboveIt) {
  Outcome(sk::Select, {{"a"}, {"b"}, {"c"}}, "a.x = b.x AND b.y < c.y");
  TJoinTree tree(Root());
  tree.ReverseJoin(jt::Inner, *Root().SourceTables[2]);
  tree.NumberSourceTables();
  EXPECT_EQ(Placement(), "tables: c b a\nc INNER JOIN b on c.y > b.y\nb INNER JOIN a on b.x = a.x");
  EXPECT_EQ(Root().SourceTables[0]->Ordinal, 1);
  EXPECT_EQ(Root().SourceTables[2]->Ordinal, 3);

  // Nothing joins to the driver: nothing changes.
  tree.ReverseJoin(jt::Inner, *Root().SourceTables[0]);
  EXPECT_EQ(Placement(), "tables: c b a\nc INNER JOIN b on c.y > b.y\nb INNER JOIN a on b.x = a.x");
}

TEST_F(JoinPlacementTest, AJoinTurnedRoundRunsAfterTheJoinsItsConditionNeeds) {
  // a -> b, b -> c, and a -> d, whose condition reads c.
  Build(sk::Select, {{"a"}, {"b"}, {"c"}, {"d"}}, "");
  TDataQuery& q = Root();
  TSourceTable& a = *q.SourceTables[0];
  TSourceTable& b = *q.SourceTables[1];
  TSourceTable& c = *q.SourceTables[2];
  TSourceTable& d = *q.SourceTables[3];
  TJoinTree::AddJoin(a, jt::Inner, ParseCondition(*Statement, q, "a.x = b.x"), b);
  TJoinTree::AddJoin(b, jt::Inner, ParseCondition(*Statement, q, "b.y = c.y"), c);
  TJoinTree::AddJoin(a, jt::Inner, ParseCondition(*Statement, q, "a.z = d.z AND c.s = d.s"), d);
  ASSERT_TRUE(JoinsAreOrdered(q));
  TJoinTree tree(q);
  tree.ReverseJoin(jt::Inner, b);
  tree.NumberSourceTables();
  // The turned join leads to d, whose condition reads c: it follows the
  // join to c.
  EXPECT_EQ(Placement(),
            "tables: b c a d\nb INNER JOIN c on b.y = c.y\nb INNER JOIN a on b.x = a.x\na INNER JOIN d on a.z = d.z "
            "AND c.s = d.s");
  EXPECT_TRUE(JoinsAreOrdered(q));
}

// A join whose condition reads a third table is placed only where that
// table is bound first: b's tree turns round rather than hang c below b.
TEST_F(JoinPlacementTest, AWhereJoinKeepsWhatAnOnConditionReadsBoundFirst) {
  EXPECT_EQ(SqlOutcome("SELECT * FROM c, a JOIN b ON a.x = b.x AND c.z = b.z WHERE b.y = c.y"),
            "tables: c b a\nc INNER JOIN b on c.y = b.y\nb INNER JOIN a on b.x = a.x AND b.z = c.z");
  EXPECT_TRUE(JoinsAreOrdered(Root()));
}

TEST_F(JoinPlacementTest, StatementsPlaceTheirConditions) {
  struct TCase {
    std::string Sql;
    std::string Expected;
  };
  const TCase cases[] = {
      {"SELECT * FROM a, b WHERE a.x = b.y AND a.z > 5", "tables: a b\na INNER JOIN b on a.x = b.y\nwhere: a.z > 5"},
      {"SELECT * FROM a, b WHERE a.x = b.y OR a.z = 1", "tables: a b\na CARTESIAN JOIN b\nscan: a.x = b.y OR a.z = 1"},
      {"SELECT * FROM a, b WHERE a.x = b.y + 1", "tables: a b\na CARTESIAN JOIN b\nscan: a.x = b.y + 1"},
      {"SELECT * FROM a, b WHERE b.x = a.y", "tables: a b\na INNER JOIN b on a.y = b.x"},
      {"SELECT * FROM a, b", "tables: a b\na CARTESIAN JOIN b"},
      {"SELECT a.x FROM a INNER JOIN b ON b.x = a.x AND b.y = 2 WHERE a.z = 1",
       "tables: a b\na INNER JOIN b on a.x = b.x\nwhere: a.z = 1 AND b.y = 2"},
      {"SELECT * FROM a p RIGHT OUTER JOIN b q ON p.x = q.x", "tables: q p\nq LEFT OUTER JOIN p on q.x = p.x"},
      {"DELETE FROM a, b, c WHERE b.x = c.x AND a.y = c.y",
       "tables: a c b\na INNER JOIN c on a.y = c.y\nc INNER JOIN b on c.x = b.x"},
      {"UPDATE a SET x = 1 FROM a, b WHERE b.y = a.y", "tables: a b\na INNER JOIN b on a.y = b.y"},
      {"SELECT * FROM c, a LEFT OUTER JOIN b ON a.x = b.x WHERE c.y = b.y",
       "Tarn Engine Error # 11949 SQL parsing error - Table correlation name b is the target of multiple join "
       "conditions in the WHERE or JOIN clause in SELECT SQL statement at line 1, column 63"},
      {"SELECT * FROM a JOIN b ON a.x = c.x JOIN c ON b.y = c.y",
       "Tarn Engine Error # 11949 SQL parsing error - Table correlation name a in JOIN clause expression is invalid "
       "in SELECT SQL statement at line 1, column 33"},
      {"UPDATE a SET x = 1 FROM a RIGHT OUTER JOIN b ON a.x = b.x",
       "Tarn Engine Error # 11949 SQL parsing error - b table cannot be the target of a RIGHT OUTER JOIN in UPDATE "
       "SQL statement at line 1, column 44"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(SqlOutcome(c.Sql), c.Expected);
  }
}

TEST_F(JoinPlacementTest, ACartesianJoinIsDescribedAsOne) {
  BuildFromSql("SELECT * FROM a, b x");
  Place();
  EXPECT_EQ(DescribeJoins(Root()),
            "The driver table is the a table (a)\r\n\r\nThe a table (a) is joined to the b table (x) with a "
            "CARTESIAN JOIN");
}

// Each table hangs below every table its join and per-row conditions read:
// from its source where it can, lower where only that works, and nowhere
// when nothing does. The places are "table<from" in binding order.
TEST(PlaceJoinTablesTest, HangsEachTableBelowWhatItReads) {
  struct TCase {
    const char* Name;
    std::vector<TJoinLayoutTable> Tables;
    int Driver;
    std::string Places;
  };
  auto joined = [](int source, std::vector<int> reads, bool nullable = false, int preference = 0) {
    reads.push_back(source);
    return TJoinLayoutTable{source, reads, nullable, preference};
  };
  auto top = [](int preference = 0) { return TJoinLayoutTable{-1, {}, false, preference}; };
  const std::vector<TCase> cases = {
      {"a chain", {top(), joined(0, {}), joined(1, {})}, -1, "0 1<0 2<1"},
      // A second tree hangs from the table bound last.
      {"two trees", {top(), joined(0, {}), top(), joined(2, {})}, -1, "0 1<0 2<1 3<2"},
      // The preference decides where the joins leave a choice.
      {"preference", {top(3), top(1), joined(1, {}, false, 2)}, -1, "1 2<1 0<2"},
      {"asked driver", {top(), top()}, 1, "1 0<1"},
      // 3 reads 1, beside its source 2: 2 hangs lower, below 1.
      {"read beside", {top(), joined(0, {}), joined(0, {}), joined(2, {1})}, -1, "0 1<0 2<1 3<2"},
      // Not below 1 when 1 is an outer join's target: its null row would
      // take 2 along. 1 hangs below 2 instead.
      {"read beside an outer target", {top(), joined(0, {}, true), joined(0, {}), joined(2, {1})}, -1,
       "0 2<0 1<2 3<1"},
      // An inner join below the outer target: its null row is never kept.
      {"outer target with an inner join", {top(), joined(0, {}, true), joined(0, {}), joined(2, {1}), joined(1, {})},
       -1, "0 1<0 4<1 2<1 3<2"},
      {"both outer targets", {top(), joined(0, {}, true), joined(0, {}, true), joined(2, {1})}, -1, ""},
      {"loop", {top(), joined(2, {}), joined(1, {})}, -1, ""},
      {"driver joined", {top(), joined(0, {})}, 1, ""},
      {"read of itself below", {top(), joined(0, {2}), joined(1, {})}, -1, ""},
      {"source out of range", {top(), joined(5, {})}, -1, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string places;
    for (const TJoinLayoutPlace& place : PlaceJoinTables(c.Tables, c.Driver)) {
      places += (places.empty() ? "" : " ") + std::to_string(place.Table);
      if (place.From >= 0) places += "<" + std::to_string(place.From);
    }
    EXPECT_EQ(places, c.Places);
  }
}

// Every kind of damage to a sound tree is refused with what was found and
// the join description; the sound tree itself passes.
TEST_F(JoinPlacementTest, TheTreeCheckRefusesEveryBrokenTree) {
  auto sound = [&] {
    Outcome(sk::Select, {{"a"}, {"b"}, {"c"}, {"d"}}, "a.x = b.x AND b.y = c.y AND a.z + d.z = 1 AND a.s = 'p'");
    ASSERT_EQ(Placement(),
              "tables: a b c d\na INNER JOIN b on a.x = b.x\nb INNER JOIN c on b.y = c.y\nc CARTESIAN JOIN d\nwhere: "
              "a.s = 'p'\nscan: a.z + d.z = 1");
  };
  sound();
  EXPECT_EQ(MessageOf([&] { CheckJoinTree(Root()); }), "");

  auto table = [&](int i) -> TSourceTable& { return *Root().SourceTables[static_cast<std::size_t>(i)]; };
  struct TDamage {
    const char* Finding;
    std::function<void()> Damage;
  };
  const std::vector<TDamage> damages = {
      {"the c table is reached twice",
       [&] { table(0).Joins.push_back(std::make_unique<TJoin>(table(0), table(2), nullptr, jt::Cartesian)); }},
      {"the d table is reached from no driver", [&] { table(2).Joins.clear(); }},
      {"the d table stands where the joins bind the c table",
       [&] { std::swap(Root().SourceTables[2], Root().SourceTables[3]); }},
      {"the b table is numbered 5 at place 2", [&] { table(1).Ordinal = 5; }},
      {"the join condition of the b table reads the c table, which is not above it",
       [&] { AddAndCondition(table(0).Joins[0]->Condition, ParseCondition(*Statement, Root(), "b.z = c.z")); }},
      {"the per-row condition of the c table reads the d table, which is not above it",
       [&] { table(2).RowCondition = ParseCondition(*Statement, Root(), "c.z = d.z"); }},
      {"the cartesian join to the d table has a condition",
       [&] { table(2).Joins[0]->Condition = ParseCondition(*Statement, Root(), "d.z = 1"); }},
      {"a part of the WHERE condition spans tables",
       [&] { Root().WhereCondition = ParseCondition(*Statement, Root(), "a.x = d.x"); }},
      {"4 parts of the conditions as written are held as 3", [&] { Root().ScanCondition.reset(); }},
  };
  for (const TDamage& damage : damages) {
    SCOPED_TRACE(damage.Finding);
    sound();
    damage.Damage();
    const std::string message = MessageOf([&] { CheckJoinTree(Root()); });
    EXPECT_EQ(message.substr(0, message.find("\r\n")),
              std::string("Tarn Engine Error # 11950 SQL execution error - Internal error: join tree is unsound (") +
                  damage.Finding + ")");
    EXPECT_NE(message.find("The driver table is the a table (a)"), std::string::npos);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
