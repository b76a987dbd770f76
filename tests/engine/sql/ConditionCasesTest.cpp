// Conditions that once failed, each run over its tables as made and again
// with an index on every compared column, as written and with
// NOJOINOPTIMIZE, against rows worked out by hand: a join comparison used as
// the operand of a comparison (Boolean = Boolean, IS NULL) is tested on every
// combination of rows, the null row of an outer join meets the tables
// joined below it as nulls, and text constants before a DATE or TIMESTAMP
// item of BETWEEN or an IN list compare as dates.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/sql/SqlitePeer.h"
#include "tests/engine/sql/SqlTestDatabase.h"
#include "tests/engine/sql/TypedTables.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

struct TConditionCase {
  const char* Query;
  TResultRows Rows;
};

// Each query over the tables the script makes, without and with the
// indexes, as written and with NOJOINOPTIMIZE, gives its rows (in any order).
void ExpectRows(const std::string& tables, const std::string& indexes, const std::vector<TConditionCase>& cases) {
  for (const bool indexed : {false, true}) {
    TSqlTestDatabase db;
    RunTarnScript(db, tables);
    if (indexed) RunTarnScript(db, indexes);
    for (const TConditionCase& c : cases) {
      TResultRows expected = c.Rows;
      std::sort(expected.begin(), expected.end());
      for (const std::string& query : {std::string(c.Query), std::string(c.Query) + " NOJOINOPTIMIZE"}) {
        SCOPED_TRACE(query + (indexed ? " (indexed)" : ""));
        try {
          TResultRows rows = RunTarnSelect(db, query);
          std::sort(rows.begin(), rows.end());
          EXPECT_EQ(rows, expected);
        } catch (const std::exception& error) {
          ADD_FAILURE() << error.what();
        }
      }
    }
  }
}

TEST(ConditionCases, AJoinComparisonComparedWithAValueIsTestedOnEveryCombination) {
  const std::string tables =
      "CREATE TABLE t0 (a INTEGER)\nCREATE TABLE t1 (a INTEGER)\n"
      "INSERT INTO t0 (a) VALUES (1)\nINSERT INTO t0 (a) VALUES (2)\n"
      "INSERT INTO t1 (a) VALUES (1)\nINSERT INTO t1 (a) VALUES (3)\n";
  const std::string indexes = "CREATE INDEX t0a ON t0 (a)\nCREATE INDEX t1a ON t1 (a)\n";
  const TResultRows equal = {{"1", "1"}};
  const TResultRows unequal = {{"1", "3"}, {"2", "1"}, {"2", "3"}};
  ExpectRows(tables, indexes,
             {
                 {"SELECT t0.a, t1.a FROM t0, t1 WHERE (t0.a = t1.a) = TRUE", equal},
                 {"SELECT t0.a, t1.a FROM t0, t1 WHERE (t0.a = t1.a) = FALSE", unequal},
                 {"SELECT t0.a, t1.a FROM t0, t1 WHERE (t0.a = t1.a) <> FALSE", equal},
                 {"SELECT t0.a, t1.a FROM t0, t1 WHERE NOT ((t0.a = t1.a) = TRUE)", unequal},
                 // A comparison is never null.
                 {"SELECT t0.a, t1.a FROM t0, t1 WHERE (t0.a = t1.a) IS NULL", {}},
                 {"SELECT t0.a, t1.a FROM t0, t1 WHERE (t0.a = t1.a) IS NOT NULL", {{"1", "1"}, {"1", "3"}, {"2", "1"}, {"2", "3"}}},
                 {"SELECT t0.a, t1.a FROM t0, t1 WHERE (t0.a = t1.a) = (t0.a = 2)", {{"1", "3"}}},
                 {"SELECT t0.a, t1.a FROM t0, t1 WHERE (t0.a = t1.a) IN (TRUE)", equal},
                 {"SELECT t0.a, t1.a FROM t0, t1 WHERE (t1.a > t0.a OR t0.a = 1) = TRUE",
                  {{"1", "1"}, {"1", "3"}, {"2", "3"}}},
                 {"SELECT t0.a, t1.a FROM t0, t1 WHERE t0.a = t1.a AND (t0.a = t1.a) = TRUE", equal},
                 {"SELECT t0.a, t1.a FROM t0 INNER JOIN t1 ON t0.a = t1.a AND (t0.a <= t1.a) IS NOT NULL", equal},
                 {"SELECT t0.a, t1.a FROM t0 LEFT OUTER JOIN t1 ON t0.a = t1.a AND (t0.a < t1.a) = FALSE",
                  {{"1", "1"}, {"2", "\\N"}}},
                 // The null row's t1.a > 2 is false.
                 {"SELECT t0.a, t1.a FROM t0 LEFT OUTER JOIN t1 ON t0.a = t1.a WHERE (t1.a > t0.a OR t0.a = 1) = TRUE",
                  equal},
             });
}

// The null row of an outer join's target reads null, and the tables joined
// below it (by WHERE or by a later JOIN) meet it as any row, nulls compared
// as every comparison compares them; a target that has rows of its own
// gives no null row, whatever the tables below make of its rows.
TEST(ConditionCases, TheNullRowOfAnOuterJoinMeetsTheTablesBelowAsNulls) {
  const std::string tables =
      "CREATE TABLE c (id INTEGER, x INTEGER)\nCREATE TABLE a (id INTEGER, x INTEGER)\n"
      "CREATE TABLE b (id INTEGER, x INTEGER)\n"
      "INSERT INTO c (id, x) VALUES (1, 7)\nINSERT INTO c (id, x) VALUES (2, 5)\n"
      "INSERT INTO a (id, x) VALUES (1, NULL)\nINSERT INTO a (id, x) VALUES (2, 5)\n"
      "INSERT INTO b (id, x) VALUES (1, NULL)\nINSERT INTO b (id, x) VALUES (2, 5)\n"
      "INSERT INTO b (id, x) VALUES (3, 6)\n";
  const std::string indexes = "CREATE INDEX cx ON c (x)\nCREATE INDEX ax ON a (x)\nCREATE INDEX bx ON b (x)\n";
  const TResultRows differ = {{"1", "\\N", "2"}, {"1", "\\N", "3"}, {"2", "2", "1"}, {"2", "2", "3"}};
  ExpectRows(tables, indexes,
             {
                 {"SELECT c.id, a.id, b.id FROM c LEFT OUTER JOIN a ON c.x = a.x, b WHERE a.x = b.x",
                  {{"1", "\\N", "1"}, {"2", "2", "2"}}},
                 {"SELECT c.id, a.id, b.id FROM c LEFT OUTER JOIN a ON c.x = a.x, b WHERE a.x <> b.x", differ},
                 {"SELECT c.id, a.id, b.id FROM c LEFT OUTER JOIN a ON c.x = a.x, b WHERE NOT (a.x = b.x)", differ},
                 {"SELECT c.id, a.id, b.id FROM c LEFT OUTER JOIN a ON c.x = a.x INNER JOIN b ON a.x <> b.x", differ},
                 // a's row for c = 5 matches no b: c's row has no combination.
                 {"SELECT c.id, a.id, b.id FROM c LEFT OUTER JOIN a ON c.x = a.x INNER JOIN b ON a.x = b.x AND b.id <> 2",
                  {{"1", "\\N", "1"}}},
             });
}

TEST(ConditionCases, TextsBeforeADateItemCompareAsDates) {
  const std::string tables =
      "CREATE TABLE t0 (i INTEGER, d DATE, t TIMESTAMP)\n"
      "INSERT INTO t0 (i, d, t) VALUES (1, '2024-02-29', '2024-01-02 00:00:00')\n"
      "INSERT INTO t0 (i, d, t) VALUES (2, '2024-01-01', '2024-01-01 12:00:00')\n";
  const std::string indexes = "CREATE INDEX t0d ON t0 (d)\nCREATE INDEX t0t ON t0 (t)\n";
  ExpectRows(tables, indexes,
             {
                 {"SELECT i FROM t0 WHERE '2024-01-02' BETWEEN '2024-01-01' AND d", {{"1"}}},
                 {"SELECT i FROM t0 WHERE '2024-01-02' >= '2024-01-01' AND '2024-01-02' <= d", {{"1"}}},
                 {"SELECT i FROM t0 WHERE '2024-01-02' NOT BETWEEN '2024-01-01' AND d", {{"2"}}},
                 {"SELECT i FROM t0 WHERE '2024-01-02' IN ('2024-01-02', d)", {{"1"}, {"2"}}},
                 {"SELECT i FROM t0 WHERE '2024-01-01' IN ('2024-01-02', d)", {{"2"}}},
                 {"SELECT i FROM t0 WHERE '2024-01-01' NOT IN ('2024-01-02', d)", {{"1"}}},
                 // A date against a timestamp: its midnight.
                 {"SELECT i FROM t0 WHERE '2024-01-02' BETWEEN '2024-01-01' AND t", {{"1"}}},
                 {"SELECT i FROM t0 WHERE '2024-01-01' IN ('2024-01-03', t)", {}},
             });
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
