// The grammar of INSERT, UPDATE and DELETE: the changed table, column and
// value items, the SELECT that feeds an INSERT, UPDATE's FROM list, and
// the COMMIT clause. Each row is a statement and the root block's dump, or
// the exact parse error.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/sql/DataQuery.h"
#include "tests/engine/sql/GrammarOutcome.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// The first lines of a data-change statement's dump: it always asks for
// its table live and has no row limit.
std::string ChangeHead(int kind) {
  // Outcome cuts the root's own "text:" line out of the dump, so these two lines stand next to
  // each other here although the raw dump has the statement's text between them. The callers pass
  // 2 for INSERT, 3 for UPDATE and 4 for DELETE, then append whatever the dump prints next: flags,
  // tables, items.
  return "kind " + std::to_string(kind) + " role 0 set operation 0\n" +
         "live requested 1 live 0 source cursor 0 max rows -1 top -1\n";
}

// The statement argument is the one the parser was reading when it gave up, which need not be the
// outer one. An INSERT whose feeding SELECT is broken expects "SELECT" here, while a word left
// over after that SELECT has ended is charged to "INSERT".
std::string Refused(const std::string& statement, const std::string& message, std::int32_t line, std::int32_t column) {
  return ParseRefusal(message + " in " + statement + " SQL statement", line, column);
}

using DataChangeGrammar = TGrammarTest;

// Columns count from 1 and point at the refused word. When the text simply ends, they point one
// past it: "INSERT INTO t (SELECT a FROM u" is 30 characters long, so its missing parenthesis is
// reported at column 31.
TEST_F(DataChangeGrammar, Insert) {
  // Only the root goes through this head. The feeding SELECT is dumped indented as a sub-query
  // with kind 1 and role 1, and it keeps its "text:" line because Outcome removes the root's only.
  const std::string insert = ChangeHead(2);
  // The dump has an order of its own: column items, then value items, then the commit line, then
  // sub-queries, wherever they stood in the SQL. A sub-query's text runs as far as the SELECT
  // read, so it takes in the ")" that it closes itself but stops before COMMIT. INTERVAL leaves no
  // line in the dump, so a wrong count would pass unnoticed here; CommitClause compares the field
  // instead.
  const TGrammarCase cases[] = {
      // Without a column list one item stands for all columns.
      {"INSERT INTO t VALUES (1, ?)", insert + "table 1 position 0 Memory/t as t\n"
                                               "update column *\n"
                                               "update value 1\n"
                                               "update value ?\n"},
      {"INSERT INTO t AS x EXCLUSIVE (a, x.b) VALUES (1 + ?, 'z')", insert +
                                                                        "table 1 position 0 Memory/t as x exclusive\n"
                                                                        "update column a\n"
                                                                        "update column x.b\n"
                                                                        "update value 1 + ?\n"
                                                                        "update value 'z'\n"},
      // The SELECT is a block of its own; COMMIT is no correlation name of
      // its table but the INSERT's clause.
      {"INSERT INTO t (a, b) SELECT x, y FROM u COMMIT INTERVAL 5", insert +
                                                                        "table 1 position 0 Memory/t as t\n"
                                                                        "update column a\n"
                                                                        "update column b\n"
                                                                        "sub-query 1:\n"
                                                                        "  kind 1 role 1 set operation 0\n"
                                                                        "  text: SELECT x, y FROM u\n"
                                                                        "  live requested 1 live 0 source cursor 0 "
                                                                        "max rows -1 top -1\n"
                                                                        "  table 1 position 0 Memory/u as u\n"
                                                                        "  column 0 \"x\" from x: x\n"
                                                                        "  column 0 \"y\" from y: y\n"},
      // "(" SELECT right after the table is an all-columns insert whose ")"
      // the SELECT closes itself.
      {"INSERT INTO t (SELECT a FROM u) UNION SELECT b FROM v", insert +
                                                                    "table 1 position 0 Memory/t as t\n"
                                                                    "update column *\n"
                                                                    "sub-query 1:\n"
                                                                    "  kind 1 role 1 set operation 0 parenthesized\n"
                                                                    "  text: SELECT a FROM u) UNION SELECT b FROM v\n"
                                                                    "  live requested 1 live 0 source cursor 0 "
                                                                    "max rows -1 top -1\n"
                                                                    "  table 1 position 0 Memory/u as u\n"
                                                                    "  column 0 \"a\" from a: a\n"
                                                                    "  set member 1:\n"
                                                                    "    kind 1 role 0 set operation 1\n"
                                                                    "    text: SELECT b FROM v\n"
                                                                    "    live requested 1 live 0 source cursor 0 "
                                                                    "max rows -1 top -1\n"
                                                                    "    table 1 position 0 Memory/v as v\n"
                                                                    "    column 0 \"b\" from b: b\n"},
      // As everywhere, the parenthesis closes before set operations.
      {"INSERT INTO t (SELECT a FROM u UNION SELECT b FROM v)",
       Refused("SELECT", "Expected ) but instead found UNION", 1, 32)},
      {"INSERT INTO t (SELECT a FROM u", Refused("SELECT", "Missing )", 1, 31)},
      {"INSERT INTO t (a) (SELECT b FROM u) COMMIT FLUSH", insert +
                                                               "table 1 position 0 Memory/t as t\n"
                                                               "update column a\n"
                                                               "commit flush\n"
                                                               "sub-query 1:\n"
                                                               "  kind 1 role 1 set operation 0 parenthesized\n"
                                                               "  text: SELECT b FROM u)\n"
                                                               "  live requested 1 live 0 source cursor 0 max rows -1 "
                                                               "top -1\n"
                                                               "  table 1 position 0 Memory/u as u\n"
                                                               "  column 0 \"b\" from b: b\n"},
      {"INSERT t VALUES (1)", Refused("INSERT", "Expected INTO but instead found t", 1, 8)},
      {"INSERT INTO t SET a = 1", Refused("INSERT", "Expected VALUES or SELECT but instead found a", 1, 19)},
      // Only EXCLUSIVE, VALUES and SELECT end the table: DELETE names it here.
      {"INSERT INTO t DELETE FROM u", Refused("INSERT", "Expected VALUES or SELECT but instead found FROM", 1, 22)},
      {"INSERT INTO t SELECT a FROM u UNION DELETE FROM v",
       Refused("SELECT", "Expected SELECT but instead found DELETE", 1, 37)},
      {"INSERT INTO t (a) (DELETE FROM u)", Refused("INSERT", "Expected SELECT but instead found DELETE", 1, 20)},
      {"INSERT INTO t (a, 1) VALUES (1, 2)", Refused("INSERT", "Expected column name but instead found 1", 1, 19)},
      // VALUES take "?" markers only: no qualified names, no predicates.
      {"INSERT INTO t VALUES (x.a)", Refused("INSERT", "Invalid expression . found ", 1, 24)},
      {"INSERT INTO t VALUES (a IN (1))", Refused("INSERT", "Invalid expression IN found ", 1, 25)},
      // The source's table takes EXCLUSIVE only after a name without AS.
      {"INSERT INTO t SELECT a FROM u AS x EXCLUSIVE",
       Refused("INSERT", "Expected end of statement but instead found EXCLUSIVE", 1, 36)},
      {"INSERT INTO t VALUES (1) NOJOINOPTIMIZE",
       Refused("INSERT", "Expected end of statement but instead found NOJOINOPTIMIZE", 1, 26)},
  };
  // Each row is parsed into a new statement, so rows do not depend on their order. A mismatch
  // prints the row's SQL and the remaining rows still run.
  Check(cases);
}

// The UPDATE's table is listed once, as table 1, even when FROM repeats it; the tables that FROM
// adds are numbered from 2. An EXCLUSIVE written only in FROM still marks table 1, as the row
// "UPDATE t SET a = 1 FROM t EXCLUSIVE" shows.
TEST_F(DataChangeGrammar, Update) {
  // A flags line follows the head only when there is something to flag. A second table is enough
  // for "joins", even one added by a comma without a join clause, while a single table without
  // WHERE has no flags line at all.
  const std::string update = ChangeHead(3);
  // Some refusals point at a later or earlier word than one might expect. In "UPDATE t a = 1" the
  // a is taken as the correlation name, so the complaint is about "=" at column 12. A duplicate
  // name is reported where it first stood: in "UPDATE t SET a = 1 FROM t, u AS t" that is column
  // 8, the UPDATE's own t.
  const TGrammarCase cases[] = {
      {"UPDATE t SET a = 1, t.b = u.c FROM t JOIN u ON t.a = u.a WHERE t.c = 2 NOJOINOPTIMIZE",
       update + "flags: joins where nojoinoptimize\n"
                "table 1 position 0 Memory/t as t\n"
                "table 2 position 0 Memory/u as u\n"
                "join clause 1 u on t.a = u.a\n"
                "update column a\n"
                "update column t.b\n"
                "update value 1\n"
                "update value u.c\n"
                "where: t.c = 2\n"},
      // FROM names the UPDATE table again (its bare name and correlation
      // name, ignoring case); further tables follow it.
      {"UPDATE t AS x EXCLUSIVE SET a = 1 FROM shop\\T AS X EXCLUSIVE, u AS v EXCLUSIVE",
       update + "flags: joins\n"
                "table 1 position 0 Memory/t "
                "as x exclusive\n"
                "table 2 position 0 Memory/u "
                "as v exclusive\n"
                "update column a\n"
                "update value 1\n"},
      {"UPDATE t SET a = 1 FROM ((t JOIN u ON t.a = u.a) LEFT JOIN v ON u.b = v.b)",
       update + "flags: joins\n"
                "table 1 position 0 Memory/t "
                "as t\n"
                "table 2 position 0 Memory/u "
                "as u\n"
                "table 3 position 0 Memory/v "
                "as v\n"
                "join clause 1 u on t.a = u.a\n"
                "join clause 2 v on u.b = v.b\n"
                "update column a\n"
                "update value 1\n"},
      {"UPDATE t SET a = 1 FROM t EXCLUSIVE", update + "table 1 position 0 Memory/t as t exclusive\n"
                                                       "update column a\n"
                                                       "update value 1\n"},
      {"UPDATE t SET a = 1 FROM u", Refused("UPDATE", "Expected UPDATE table name but instead found u", 1, 25)},
      {"UPDATE t SET a = 1 FROM [db]\\u",
       Refused("UPDATE", "Expected UPDATE table name but instead found [db]", 1, 25)},
      {"UPDATE t x SET a = 1 FROM t y",
       Refused("UPDATE", "Expected UPDATE table correlation name but instead found y", 1, 29)},
      {"UPDATE t x SET a = 1 FROM t AS [y]",
       Refused("UPDATE", "Expected UPDATE table correlation name but instead found [y]", 1, 32)},
      {"UPDATE t SET a = 1 FROM t, u AS t", Refused("UPDATE", "Duplicate table or table correlation name t", 1, 8)},
      {"UPDATE t SET a 1", Refused("UPDATE", "Expected = but instead found 1", 1, 16)},
      {"UPDATE t SET 1 = 2", Refused("UPDATE", "Expected column name but instead found 1", 1, 14)},
      {"UPDATE t a = 1", Refused("UPDATE", "Expected SET but instead found =", 1, 12)},
      // SET values take "?" markers and qualified names, no predicates.
      {"UPDATE t SET a = b IN (1)", Refused("UPDATE", "Invalid expression IN found ", 1, 20)},
      {"UPDATE t SET a = 1 NOJOINOPTIMIZE COMMIT FLUSH",
       Refused("UPDATE", "Expected end of statement but instead found COMMIT", 1, 35)},
  };
  Check(cases);
}

// DELETE lists further tables and joins straight after its first table, with no separate FROM
// list. The IN sub-query has role 2, where an INSERT's source has role 1, and it gets an implied
// order on its first column that the source SELECTs do not show.
TEST_F(DataChangeGrammar, Delete) {
  // The plain name used in the other tests is not possible here, because delete is a C++ keyword.
  const std::string deleteHead = ChangeHead(4);
  // The number after "join clause" goes with the kind of join, not its position: the only clause
  // of the first row is a LEFT JOIN and shows 2, while a plain JOIN shows 1 in the Update rows.
  // The last row fixes the order of the tail: once NOJOINOPTIMIZE has been read, COMMIT is too
  // late.
  const TGrammarCase cases[] = {
      {"DELETE FROM t AS x EXCLUSIVE LEFT JOIN u ON x.a = u.a, v WHERE x.b = 1 JOINOPTIMIZECOSTS",
       deleteHead + "flags: joins where joinoptimizecosts\n"
                    "table 1 position 0 Memory/t as x exclusive\n"
                    "table 2 position 0 Memory/u as u\n"
                    "table 3 position 0 Memory/v as v\n"
                    "join clause 2 u on x.a = u.a\n"
                    "where: x.b = 1\n"},
      {"DELETE FROM t WHERE a IN (SELECT b FROM u)", deleteHead +
                                                         "flags: where\n"
                                                         "table 1 position 0 Memory/t as t\n"
                                                         "where: a IN (SELECT b FROM u)\n"
                                                         "sub-query 1:\n"
                                                         "  kind 1 role 2 set operation 0\n"
                                                         "  text: SELECT b FROM u\n"
                                                         "  live requested 1 live 0 source cursor 0 max rows -1 "
                                                         "top -1\n"
                                                         "  flags: order-by implied-order-by\n"
                                                         "  table 1 position 0 Memory/u as u\n"
                                                         "  column 0 \"b\" from b: b\n"
                                                         "  order by #1\n"},
      {"DELETE t", Refused("DELETE", "Expected FROM but instead found t", 1, 8)},
      {"DELETE FROM t, u, t", Refused("DELETE", "Duplicate table or table correlation name t", 1, 13)},
      {"DELETE FROM t JOIN u ON t.a = u.a FULL JOIN v ON u.a = v.a",
       Refused("DELETE", "Invalid expression FULL found ", 1, 35)},
      {"DELETE FROM t NOJOINOPTIMIZE COMMIT FLUSH",
       Refused("DELETE", "Expected end of statement but instead found COMMIT", 1, 30)},
  };
  Check(cases);
}

// The same clause is tried on all three statements, and its values are read from the root block's
// fields rather than from the dump. The accepted order is INTERVAL with its count, then FLUSH,
// then an optimizer word; FLUSH before INTERVAL is refused.
TEST_F(DataChangeGrammar, CommitClause) {
  // The defaults let a refused row, or one without a clause, give just its first two members.
  // "DELETE FROM t" therefore expects 0, false and false.
  const struct {
    std::string Sql;
    // The parse error, or empty with the clause's values.
    std::string Refusal;
    // The largest count accepted is 2147483647, the top of this type; one more is already refused.
    // Cut to 32 bits, 4294967296 would become 0, which is itself a valid count.
    std::int32_t Interval = 0;
    // Tells INTERVAL 0 from no INTERVAL: both leave a count of 0, but only the first sets this.
    bool IntervalGiven = false;
    bool Flush = false;
  } cases[] = {
      {"DELETE FROM t", ""},
      {"DELETE FROM t COMMIT INTERVAL 100 FLUSH", "", 100, true, true},
      {"DELETE FROM t COMMIT FLUSH NOJOINOPTIMIZE", "", 0, false, true},
      {"UPDATE t SET a = 1 COMMIT INTERVAL 0", "", 0, true, false},
      {"INSERT INTO t VALUES (1) COMMIT INTERVAL 2147483647", "", 2147483647, true, false},
      {"INSERT INTO t SELECT a FROM u COMMIT INTERVAL 7 FLUSH", "", 7, true, true},
      {"DELETE FROM t COMMIT 100", Refused("DELETE", "Expected INTERVAL and/or FLUSH but instead found 100", 1, 22)},
      {"DELETE FROM t COMMIT", Refused("DELETE", "Missing INTERVAL and/or FLUSH", 1, 21)},
      {"DELETE FROM t COMMIT INTERVAL x", Refused("DELETE", "Expected Integer but instead found x", 1, 31)},
      {"UPDATE t SET a = 1 COMMIT FLUSH INTERVAL 5",
       Refused("UPDATE", "Expected end of statement but instead found INTERVAL", 1, 33)},
      // A count past 32 bits is refused, not wrapped to a small one.
      {"INSERT INTO t VALUES (1) COMMIT INTERVAL 4294967296",
       Refused("INSERT", "Expected Integer but instead found 4294967296", 1, 42)},
      {"INSERT INTO t VALUES (1) COMMIT INTERVAL 2147483648",
       Refused("INSERT", "Expected Integer but instead found 2147483648", 1, 42)},
  };
  for (const auto& c : cases) {
    // The field comparisons below print bare values, so the trace is what names the statement that
    // failed.
    SCOPED_TRACE(c.Sql);
    // This must come before any use of Root(), which reads the statement that Outcome has just
    // replaced. The new statement also keeps the 100 of one row from showing up in the next.
    const std::string outcome = Outcome(c.Sql);
    if (!c.Refusal.empty()) {
      EXPECT_EQ(outcome, c.Refusal);
      // After a refusal the clause's fields are left unchecked, since parsing stopped partway.
      continue;
    }
    // A dump begins with "kind ", an error message with "Tarn Engine Error", so this catches an
    // unexpected refusal and prints it. Being an ASSERT, it ends the whole test and the later rows
    // do not run.
    ASSERT_EQ(outcome.find("kind "), 0u) << outcome;
    // Rows without INTERVAL compare too, which requires the count to be 0 when the clause is
    // absent or holds FLUSH alone.
    EXPECT_EQ(Root().CommitInterval, c.Interval);
    EXPECT_EQ(Root().CommitIntervalGiven, c.IntervalGiven);
    EXPECT_EQ(Root().CommitFlush, c.Flush);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
