// Joins give the rows of the filtered cartesian product whatever the order
// of the conditions and of the FROM list, and whether the join optimiser
// runs or not: the scripts of the queries that lost rows or read joined
// columns as null, and long chains of equalities in shuffled order, which
// answer in well under a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/sql/tools/SqlRunner.h"
#include "support/TempDir.h"
#include "tests/engine/sql/SqlitePeer.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

struct TScriptCase {
  const char* Name;
  // Statements that make and fill the tables, one a line.
  const char* Tables;
  const char* Query;
  // What the SQL runner writes for the query.
  const char* Rows;
};

const TScriptCase kScriptCases[] = {
    // r joins s and s joins q: taken the other way round, q's join closed a
    // loop q -> r -> s -> q that the driver p no longer reached.
    {"JoinThatWouldCloseALoop",
     "CREATE TABLE p (c INTEGER);\nCREATE TABLE q (a INTEGER);\nCREATE TABLE r (e INTEGER);\n"
     "CREATE TABLE s (a INTEGER, d INTEGER);\nINSERT INTO p (c) VALUES (1);\nINSERT INTO p (c) VALUES (2);\n"
     "INSERT INTO q (a) VALUES (10);\nINSERT INTO q (a) VALUES (11);\nINSERT INTO r (e) VALUES (100);\n"
     "INSERT INTO r (e) VALUES (101);\nINSERT INTO s (a, d) VALUES (10, 100);\nINSERT INTO s (a, d) VALUES (11, 999);\n",
     "SELECT p.c, q.a, r.e FROM p, q, r, s WHERE p.c = 1 AND r.e = s.d AND s.a = q.a", "c\ta\te\n1\t10\t100\n(1 rows)\n"},
    // t3 is the smallest table: made the driver, it must also drive the
    // cartesian join above t8, or t3 is reached from nowhere.
    {"SmallTableBelowACartesianJoin",
     "CREATE TABLE t2 (a2 INTEGER);\nCREATE TABLE t8 (e8 INTEGER);\nCREATE TABLE t3 (a3 INTEGER, b3 INTEGER);\n"
     "INSERT INTO t2 (a2) VALUES (245);\nINSERT INTO t2 (a2) VALUES (901);\nINSERT INTO t2 (a2) VALUES (7);\n"
     "INSERT INTO t8 (e8) VALUES (203);\nINSERT INTO t8 (e8) VALUES (469);\nINSERT INTO t8 (e8) VALUES (223);\n"
     "INSERT INTO t3 (a3, b3) VALUES (12, 203);\nINSERT INTO t3 (a3, b3) VALUES (393, 720);\n",
     "SELECT b3, e8, a2 FROM t2, t8, t3 WHERE a3 = 12 AND a2 = 245 AND e8 = b3", "b3\te8\ta2\n203\t203\t245\n(1 rows)\n"},
    // The same with an index: the order tried is rejected and must be put
    // back as it was.
    {"RejectedOrderIsPutBack",
     "CREATE TABLE t2 (a2 INTEGER);\nCREATE TABLE t8 (e8 INTEGER);\nCREATE TABLE t3 (a3 INTEGER, b3 INTEGER);\n"
     "INSERT INTO t2 (a2) VALUES (245);\nINSERT INTO t2 (a2) VALUES (901);\nINSERT INTO t2 (a2) VALUES (7);\n"
     "INSERT INTO t8 (e8) VALUES (203);\nINSERT INTO t8 (e8) VALUES (469);\nINSERT INTO t8 (e8) VALUES (223);\n"
     "INSERT INTO t3 (a3, b3) VALUES (12, 203);\nINSERT INTO t3 (a3, b3) VALUES (393, 720);\n"
     "CREATE INDEX ib3 ON t3 (b3);\n",
     "SELECT b3, e8, a2 FROM t2, t8, t3 WHERE a3 = 12 AND a2 = 245 AND e8 = b3", "b3\te8\ta2\n203\t203\t245\n(1 rows)\n"},
    // The ON condition reads c: b's join cannot go under c, so b's tree is
    // turned round to hang from c.
    {"OnConditionReadsAThirdTable",
     "CREATE TABLE a (x INTEGER, y INTEGER, z INTEGER);\nCREATE TABLE b (x INTEGER, y INTEGER, z INTEGER);\n"
     "CREATE TABLE c (x INTEGER, y INTEGER, z INTEGER);\nINSERT INTO a (x, y, z) VALUES (1, 1, 1);\n"
     "INSERT INTO a (x, y, z) VALUES (2, 2, 2);\nINSERT INTO b (x, y, z) VALUES (1, 5, 7);\n"
     "INSERT INTO b (x, y, z) VALUES (2, 6, 8);\nINSERT INTO c (x, y, z) VALUES (0, 5, 7);\n"
     "INSERT INTO c (x, y, z) VALUES (0, 6, 8);\n",
     "SELECT c.x, a.x, b.x FROM c, a JOIN b ON a.x = b.x AND c.z = b.z WHERE b.y = c.y",
     "x\tx_1\tx_2\n0\t1\t1\n0\t2\t2\n(2 rows)\n"},
    // d's ON condition reads b, which the JOIN clauses hang beside c, not
    // above it: for b's first row c finds no d, which must not skip b's
    // second row.
    {"OnConditionReadsAnotherBranch",
     "CREATE TABLE a (x INTEGER, y INTEGER);\nCREATE TABLE b (x INTEGER, z INTEGER);\n"
     "CREATE TABLE c (y INTEGER, w INTEGER);\nCREATE TABLE d (z INTEGER, w INTEGER);\n"
     "INSERT INTO a (x, y) VALUES (1, 1);\nINSERT INTO b (x, z) VALUES (1, 5);\nINSERT INTO b (x, z) VALUES (1, 6);\n"
     "INSERT INTO c (y, w) VALUES (1, 7);\nINSERT INTO d (z, w) VALUES (6, 7);\n",
     "SELECT b.z, c.w, d.z, d.w FROM a JOIN b ON a.x = b.x JOIN c ON a.y = c.y JOIN d ON b.z = d.z AND c.w = d.w",
     "z\tw\tz_1\tw_1\n6\t7\t6\t7\n(1 rows)\n"},
    // b shows its null row for a = 2 while the cartesian join to c moves
    // on: d, joined from b, shows its null row again, not the rows that
    // b's row for a = 1 matched.
    {"OuterJoinBelowANullRow",
     "CREATE TABLE a (x INTEGER);\nCREATE TABLE b (x INTEGER, y INTEGER);\nCREATE TABLE c (z INTEGER);\n"
     "CREATE TABLE d (y INTEGER, w INTEGER);\nINSERT INTO a (x) VALUES (1);\nINSERT INTO a (x) VALUES (2);\n"
     "INSERT INTO b (x, y) VALUES (1, 10);\nINSERT INTO c (z) VALUES (100);\nINSERT INTO c (z) VALUES (101);\n"
     "INSERT INTO d (y, w) VALUES (10, 7);\n",
     "SELECT a.x, b.y, c.z, d.w FROM a LEFT OUTER JOIN b ON a.x = b.x, c LEFT OUTER JOIN d ON b.y = d.y",
     "x\ty\tz\tw\n1\t10\t100\t7\n1\t10\t101\t7\n2\t\\N\t100\t\\N\n2\t\\N\t101\t\\N\n(4 rows)\n"},
};

void PrintTo(const TScriptCase& c, std::ostream* out) { *out << c.Name; }

class JoinScripts : public ::testing::TestWithParam<TScriptCase> {};

TEST_P(JoinScripts, GiveTheRowsOfTheFilteredProduct) {
  const TScriptCase& c = GetParam();
  belvane::testing::TempDir folder;
  std::ostringstream ignored;
  TSqlRunner setup(folder.Path().string(), ignored);
  std::istringstream tables(c.Tables);
  setup.RunScript(tables);
  setup.Close();
  for (const std::string& query : {std::string(c.Query), std::string(c.Query) + " NOJOINOPTIMIZE"}) {
    SCOPED_TRACE(query);
    std::ostringstream rows;
    TSqlRunner runner(folder.Path().string(), rows);
    runner.RunStatement(query);
    runner.Close();
    EXPECT_EQ(rows.str(), c.Rows);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, JoinScripts, ::testing::ValuesIn(kScriptCases),
                         [](const ::testing::TestParamInfo<TScriptCase>& info) { return info.param.Name; });

// Tables t0 .. tn-1 of rows (k, k), k = 0..9, chained ti.b = t(i+1).a: the
// chain gives each k once.
class JoinChainTest : public ::testing::Test {
 protected:
  JoinChainTest() : Db(TSqlTestDatabase::TPlace::Memory) {}

  void CreateChain(int tables) {
    for (int i = 0; i < tables; ++i) {
      const std::string name = "t" + std::to_string(i);
      Db.CreateTable(name, {MakeField(0, "a", dt::Integer, 0, 0), MakeField(0, "b", dt::Integer, 0, 0)});
      for (std::int32_t k = 0; k < 10; ++k) Db.AppendRow(name, {{"a", ValueBytes(k)}, {"b", ValueBytes(k)}});
    }
  }

  // The chain's query with the FROM list, the conditions and each
  // equality's sides shuffled by the seed.
  static std::string ShuffledQuery(int tables, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> from;
    std::vector<std::string> conditions;
    for (int i = 0; i < tables; ++i) from.push_back("t" + std::to_string(i));
    for (int i = 0; i + 1 < tables; ++i) {
      std::string left = "t" + std::to_string(i) + ".b";
      std::string right = "t" + std::to_string(i + 1) + ".a";
      if (random() % 2 == 0) std::swap(left, right);
      conditions.push_back(left + " = " + right);
    }
    std::shuffle(from.begin(), from.end(), random);
    std::shuffle(conditions.begin(), conditions.end(), random);
    std::string sql = "SELECT t0.a, t" + std::to_string(tables - 1) + ".b FROM ";
    for (std::size_t i = 0; i < from.size(); ++i) sql += (i > 0 ? ", " : "") + from[i];
    for (std::size_t i = 0; i < conditions.size(); ++i) sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
    return sql;
  }

  // Each query gives k, k for k = 0..9 within the time allowed.
  void ExpectTenRows(const std::string& sql) {
    SCOPED_TRACE(sql);
    const auto start = std::chrono::steady_clock::now();
    TResultRows rows = RunTarnSelect(Db, sql);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::sort(rows.begin(), rows.end());
    TResultRows expected;
    for (int k = 0; k < 10; ++k) expected.push_back({std::to_string(k), std::to_string(k)});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);
    EXPECT_LT(took.count(), 10.0);
  }

  TSqlTestDatabase Db;
};

TEST_F(JoinChainTest, ThirtyTablesInAnyOrderGiveTheirTenRows) {
  CreateChain(30);
  for (unsigned seed = 1; seed <= 20; ++seed) ExpectTenRows(ShuffledQuery(30, seed));
}

TEST_F(JoinChainTest, TwelveTablesGiveTheirTenRowsWithoutTheOptimiser) {
  CreateChain(12);
  for (unsigned seed = 1; seed <= 20; ++seed) {
    const std::string sql = ShuffledQuery(12, seed);
    ExpectTenRows(sql);
    ExpectTenRows(sql + " NOJOINOPTIMIZE");
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
