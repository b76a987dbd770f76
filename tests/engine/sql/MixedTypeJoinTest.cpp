// Joins, join probes and IN sub-queries between columns of different types.
// Each comparison decides its pair of types by the operators' rules (a
// float against an integer in extended precision, a decimal as a currency
// value, a date as its midnight against a timestamp, a truth value against
// an integer by truth), whichever table drives and probes the other, with
// and without NOJOINOPTIMIZE and with an index on either compared column;
// a data change over such a join or sub-query changes only the rows that
// match. Where SQLite means the same (numbers, and dates against
// timestamps through julianday()), it is the peer of every type pair and
// comparison operator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/engine/sql/SqlitePeer.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

TResultRows Sorted(TResultRows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

class MixedTypeJoinTest : public ::testing::Test {
 protected:
  MixedTypeJoinTest() : Db(TSqlTestDatabase::TPlace::Memory) {}

  // Runs a statement that gives no rows; its rows affected.
  std::int32_t Run(const std::string& sql) {
    auto statement = Db.NewStatement();
    statement->Prepare(sql, 1, 1);
    statement->Execute({}, false);
    return statement->RowsAffected;
  }

  void RunAll(const std::vector<std::string>& statements) {
    for (const std::string& sql : statements) Run(sql);
  }

  TResultRows Rows(const std::string& sql) { return Sorted(RunTarnSelect(Db, sql)); }

  // The rows of the query as written and with NOJOINOPTIMIZE.
  void ExpectRows(const std::string& sql, const TResultRows& expected) {
    for (const std::string& text : {sql, sql + " NOJOINOPTIMIZE"}) {
      EXPECT_EQ(Rows(text), Sorted(expected)) << text;
    }
  }

  TSqlTestDatabase Db;
};

// ---- The scripts of the fault ---------------------------------------------------------

struct TIndexPlacement {
  const char* Name;
  // Indexes on the columns of the first (a, ts, big, fr) and of the second
  // (b, ds, fl, dec) table of each pair.
  bool First;
  bool Second;
};

class MixedTypeScriptTest : public MixedTypeJoinTest, public ::testing::WithParamInterface<TIndexPlacement> {
 protected:
  void Load() {
    RunAll({"CREATE TABLE a (f FLOAT, m DECIMAL(8,2), y MONEY)", "CREATE TABLE b (i INTEGER)",
            "INSERT INTO a (f, m, y) VALUES (2.25, 2.75, 2.5)", "INSERT INTO b (i) VALUES (2)",
            "CREATE TABLE ts (t TIMESTAMP)", "CREATE TABLE ds (d DATE)",
            "INSERT INTO ts (t) VALUES ('2024-01-01 10:00:00')", "INSERT INTO ds (d) VALUES ('2024-01-01')",
            "CREATE TABLE big (g LARGEINT)", "CREATE TABLE fl (h FLOAT)",
            "INSERT INTO big (g) VALUES (9007199254740993)", "INSERT INTO fl (h) VALUES (9007199254740992)",
            "CREATE TABLE fr (f FLOAT)", "CREATE TABLE dec (m DECIMAL(8,2))", "INSERT INTO fr (f) VALUES (2.00001)",
            "INSERT INTO dec (m) VALUES (2.00)"});
    if (GetParam().First) {
      RunAll({"CREATE INDEX af ON a (f)", "CREATE INDEX am ON a (m)", "CREATE INDEX ay ON a (y)",
              "CREATE INDEX tst ON ts (t)", "CREATE INDEX bigg ON big (g)", "CREATE INDEX frf ON fr (f)"});
    }
    if (GetParam().Second) {
      RunAll({"CREATE INDEX bi ON b (i)", "CREATE INDEX dsd ON ds (d)", "CREATE INDEX flh ON fl (h)",
              "CREATE INDEX decm ON dec (m)"});
    }
  }
};

TEST_P(MixedTypeScriptTest, JoinsCompareThePairOfTypesWhicheverTableDrives) {
  Load();
  for (const char* from : {"a, b", "b, a"}) {
    SCOPED_TRACE(from);
    const std::string f = from;
    ExpectRows("SELECT a.f, b.i FROM " + f + " WHERE a.f = b.i", {});
    ExpectRows("SELECT a.f, b.i FROM " + f + " WHERE a.f <> b.i", {{"2.25", "2"}});
    ExpectRows("SELECT a.f, b.i FROM " + f + " WHERE a.f > b.i", {{"2.25", "2"}});
    ExpectRows("SELECT a.f, b.i FROM " + f + " WHERE a.f >= b.i", {{"2.25", "2"}});
    ExpectRows("SELECT a.f, b.i FROM " + f + " WHERE a.f < b.i", {});
    ExpectRows("SELECT a.f, b.i FROM " + f + " WHERE a.f <= b.i", {});
    ExpectRows("SELECT a.m, b.i FROM " + f + " WHERE a.m = b.i", {});
    ExpectRows("SELECT a.m, b.i FROM " + f + " WHERE a.m > b.i", {{"2.75", "2"}});
    ExpectRows("SELECT a.y, b.i FROM " + f + " WHERE a.y = b.i", {});
    ExpectRows("SELECT a.y, b.i FROM " + f + " WHERE a.y >= b.i", {{"2.5", "2"}});
    ExpectRows("SELECT a.f, b.i FROM " + f + " WHERE b.i = a.f + 0", {});
    ExpectRows("SELECT a.f, b.i FROM " + f + " WHERE b.i < a.f + 0", {{"2.25", "2"}});
  }
  ExpectRows("SELECT a.f, b.i FROM a INNER JOIN b ON a.f = b.i", {});
  ExpectRows("SELECT a.f, b.i FROM b INNER JOIN a ON a.f = b.i", {});
  ExpectRows("SELECT a.f, b.i FROM a LEFT OUTER JOIN b ON a.f = b.i", {{"2.25", "\\N"}});
  ExpectRows("SELECT a.f, b.i FROM b LEFT OUTER JOIN a ON a.f = b.i", {{"\\N", "2"}});
  ExpectRows("SELECT a.f, b.i FROM a LEFT OUTER JOIN b ON a.f > b.i", {{"2.25", "2"}});
  for (const char* from : {"ts, ds", "ds, ts"}) {
    SCOPED_TRACE(from);
    const std::string f = from;
    ExpectRows("SELECT ts.t, ds.d FROM " + f + " WHERE ts.t = ds.d", {});
    ExpectRows("SELECT ts.t, ds.d FROM " + f + " WHERE ts.t > ds.d", {{"2024-01-01 10:00:00", "2024-01-01"}});
    ExpectRows("SELECT ts.t, ds.d FROM " + f + " WHERE ds.d >= ts.t", {});
  }
  // A large integer against the float next to it, and a float against a
  // decimal it rounds to.
  for (const char* from : {"big, fl", "fl, big"}) {
    SCOPED_TRACE(from);
    const std::string f = from;
    ExpectRows("SELECT big.g FROM " + f + " WHERE big.g = fl.h", {});
    ExpectRows("SELECT big.g FROM " + f + " WHERE big.g > fl.h", {{"9007199254740993"}});
  }
  for (const char* from : {"fr, dec", "dec, fr"}) {
    SCOPED_TRACE(from);
    const std::string f = from;
    ExpectRows("SELECT fr.f FROM " + f + " WHERE fr.f = dec.m", {});
    ExpectRows("SELECT fr.f FROM " + f + " WHERE fr.f > dec.m", {{"2.00001"}});
  }
}

TEST_P(MixedTypeScriptTest, SubQueriesAndDataChangesTakeOnlyMatchingRows) {
  Load();
  ExpectRows("SELECT f FROM a WHERE f IN (SELECT i FROM b)", {});
  ExpectRows("SELECT f FROM a WHERE f NOT IN (SELECT i FROM b)", {{"2.25"}});
  ExpectRows("SELECT i FROM b WHERE i IN (SELECT f FROM a)", {});
  ExpectRows("SELECT m FROM a WHERE m IN (SELECT i FROM b)", {});
  ExpectRows("SELECT t FROM ts WHERE t IN (SELECT d FROM ds)", {});
  ExpectRows("SELECT d FROM ds WHERE d NOT IN (SELECT t FROM ts)", {{"2024-01-01"}});
  EXPECT_EQ(Run("UPDATE a SET f = f FROM a, b WHERE a.f = b.i"), 0);
  EXPECT_EQ(Run("UPDATE a SET f = f FROM a, b WHERE a.f <= b.i"), 0);
  EXPECT_EQ(Run("UPDATE b SET i = i FROM b, a WHERE b.i = a.f"), 0);
  EXPECT_EQ(Run("UPDATE ts SET t = t FROM ts, ds WHERE ts.t = ds.d"), 0);
  EXPECT_EQ(Run("DELETE FROM a WHERE f IN (SELECT i FROM b)"), 0);
  EXPECT_EQ(Run("DELETE FROM b WHERE i IN (SELECT f FROM a)"), 0);
  EXPECT_EQ(Run("DELETE FROM ts WHERE t IN (SELECT d FROM ds)"), 0);
  ExpectRows("SELECT f, m, y FROM a", {{"2.25", "2.75", "2.5"}});
  ExpectRows("SELECT i FROM b", {{"2"}});
  ExpectRows("SELECT t FROM ts", {{"2024-01-01 10:00:00"}});
  // The rows that do match are changed.
  EXPECT_EQ(Run("UPDATE a SET f = f FROM a, b WHERE a.f > b.i"), 1);
  EXPECT_EQ(Run("DELETE FROM a WHERE f NOT IN (SELECT i FROM b)"), 1);
}

INSTANTIATE_TEST_SUITE_P(Indexes, MixedTypeScriptTest,
                         ::testing::Values(TIndexPlacement{"None", false, false},
                                           TIndexPlacement{"First", true, false},
                                           TIndexPlacement{"Second", false, true},
                                           TIndexPlacement{"Both", true, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A truth value equals every integer of its truth: TRUE equals 1 and 2.
TEST_F(MixedTypeJoinTest, TruthValuesJoinIntegersByTruth) {
  RunAll({"CREATE TABLE n (i INTEGER)", "CREATE TABLE t (b BOOLEAN)", "CREATE INDEX ni ON n (i)",
          "INSERT INTO n (i) VALUES (0)", "INSERT INTO n (i) VALUES (1)", "INSERT INTO n (i) VALUES (2)",
          "INSERT INTO t (b) VALUES (TRUE)", "INSERT INTO t (b) VALUES (FALSE)"});
  for (const char* from : {"n, t", "t, n"}) {
    SCOPED_TRACE(from);
    const std::string f = from;
    ExpectRows("SELECT n.i FROM " + f + " WHERE n.i = t.b AND t.b = TRUE", {{"1"}, {"2"}});
    ExpectRows("SELECT n.i FROM " + f + " WHERE n.i = t.b AND t.b = FALSE", {{"0"}});
    ExpectRows("SELECT n.i FROM " + f + " WHERE n.i <> t.b AND t.b = TRUE", {{"0"}});
  }
  ExpectRows("SELECT i FROM n WHERE i IN (SELECT b FROM t WHERE b = TRUE)", {{"1"}, {"2"}});
  EXPECT_EQ(Run("UPDATE n SET i = i FROM n, t WHERE n.i = t.b"), 3);
}

// ---- Every pair of types against SQLite -----------------------------------------------

struct TColumnKind {
  const char* Type;
  // Literals both dialects read alike; none is NULL, since a NULL equals a
  // NULL here and not in SQLite.
  std::vector<std::string> Values;
  // SQLite compares it through julianday(): as texts a date and a
  // timestamp of the same midnight differ.
  bool Dated = false;
};

const std::vector<TColumnKind>& ColumnKinds() {
  static const std::vector<TColumnKind> kinds = {
      {"INTEGER", {"-3", "-2", "2", "3", "2147483647"}},
      {"SMALLINT", {"-2", "2", "3", "32767"}},
      {"WORD", {"0", "2", "3", "65535"}},
      {"LARGEINT", {"2", "3", "9007199254740992", "9007199254740993"}},
      {"FLOAT", {"-2.25", "2", "2.25", "2.75", "3", "10000000000.0", "9007199254740992"}},
      {"DECIMAL(8,2)", {"-2.25", "2.00", "2.25", "2.75", "3.50"}},
      {"MONEY", {"2", "2.25", "2.5", "3"}},
      {"DATE", {"'2023-12-31'", "'2024-01-01'", "'2024-01-02'"}, true},
      {"TIMESTAMP",
       {"'2023-12-31 23:59:59'", "'2024-01-01 00:00:00'", "'2024-01-01 10:00:00'", "'2024-01-02 00:00:00'"},
       true},
  };
  return kinds;
}

class MixedTypePairTest : public MixedTypeJoinTest {
 protected:
  // Tables l (id, v) and r (id, w) of the two kinds in both databases; in
  // this engine's with an index on v and on w as asked.
  void Load(const TColumnKind& left, const TColumnKind& right, bool indexLeft, bool indexRight) {
    Run("DROP TABLE IF EXISTS l");
    Run("DROP TABLE IF EXISTS r");
    Sqlite.Execute("DROP TABLE IF EXISTS l; DROP TABLE IF EXISTS r;");
    std::vector<std::string> script = {std::string("CREATE TABLE l (id INTEGER, v ") + left.Type + ")",
                                       std::string("CREATE TABLE r (id INTEGER, w ") + right.Type + ")"};
    for (std::size_t i = 0; i < left.Values.size(); ++i)
      script.push_back("INSERT INTO l (id, v) VALUES (" + std::to_string(i + 1) + ", " + left.Values[i] + ")");
    for (std::size_t i = 0; i < right.Values.size(); ++i)
      script.push_back("INSERT INTO r (id, w) VALUES (" + std::to_string(i + 101) + ", " + right.Values[i] + ")");
    for (const std::string& sql : script) Sqlite.Execute(sql);
    RunAll(script);
    if (indexLeft) Run("CREATE INDEX lv ON l (v)");
    if (indexRight) Run("CREATE INDEX rw ON r (w)");
  }

  // The text this engine runs: the marks taken away.
  static std::string ForTarn(std::string sql) {
    sql.erase(std::remove_if(sql.begin(), sql.end(), [](char c) { return c == '{' || c == '}'; }), sql.end());
    return sql;
  }

  // The text SQLite runs: the compared columns of dated kinds through
  // julianday().
  static std::string ForSqlite(std::string sql, const TColumnKind& left, const TColumnKind& right) {
    const auto wrap = [&sql](const std::string& column) {
      const std::string marked = "{" + column + "}";
      const std::string wrapped = "julianday(" + column + ")";
      for (std::size_t at = sql.find(marked); at != std::string::npos; at = sql.find(marked, at + wrapped.size()))
        sql.replace(at, marked.size(), wrapped);
    };
    if (left.Dated) {
      wrap("l.v");
      wrap("v");
    }
    if (right.Dated) {
      wrap("r.w");
      wrap("w");
    }
    return ForTarn(sql);
  }

  // Whether this engine's rows of the query are SQLite's; a difference is
  // reported with its case.
  void Check(const std::string& sql, const TColumnKind& left, const TColumnKind& right, const std::string& what) {
    const std::string ours = ForTarn(sql);
    const TResultRows theirs = Sorted(Sqlite.Query(ForSqlite(sql, left, right)));
    for (const std::string& text : {ours, ours + " NOJOINOPTIMIZE"}) {
      TResultRows rows;
      try {
        rows = Rows(text);
      } catch (const std::exception& error) {
        ADD_FAILURE() << what << ": " << text << "\n" << error.what();
        ++Differences;
        continue;
      }
      if (rows == theirs) continue;
      ADD_FAILURE() << what << ": " << text << "\n-- ours:\n" << ResultListing(rows) << "-- SQLite:\n"
                    << ResultListing(theirs);
      ++Differences;
    }
  }

  // A data change's rows affected against the rows SQLite counts.
  void CheckChange(const std::string& change, const std::string& count, const TColumnKind& left,
                   const TColumnKind& right, const std::string& what) {
    const TResultRows theirs = Sqlite.Query(ForSqlite(count, left, right));
    const std::int32_t affected = Run(ForTarn(change));
    if (theirs.size() == 1 && theirs[0].size() == 1 && theirs[0][0] == std::to_string(affected)) return;
    ADD_FAILURE() << what << ": " << ForTarn(change) << " changed " << affected << " rows, SQLite counts "
                  << ResultListing(theirs);
    ++Differences;
  }

  TSqlitePeer Sqlite;
  int Differences = 0;
};

TEST_F(MixedTypePairTest, EveryPairAndOperatorGivesSqlitesRows) {
  static const std::vector<std::pair<std::string, std::string>> kOperators = {
      {"=", "="}, {"<>", "<>"}, {"<", ">"}, {">", "<"}, {"<=", ">="}, {">=", "<="}};
  for (const TColumnKind& left : ColumnKinds()) {
    for (const TColumnKind& right : ColumnKinds()) {
      if (&left == &right || left.Dated != right.Dated) continue;
      for (int placement = 0; placement < 3 && Differences < 10; ++placement) {
        const bool indexLeft = placement == 1;
        const bool indexRight = placement == 2;
        const std::string what = std::string(left.Type) + " against " + right.Type +
                                 (indexLeft ? ", l.v indexed" : indexRight ? ", r.w indexed" : "");
        Load(left, right, indexLeft, indexRight);
        for (const auto& [op, mirrored] : kOperators) {
          const std::string compare = "{l.v} " + op + " {r.w}";
          for (const char* from : {"l, r", "r, l"})
            Check(std::string("SELECT l.id, r.id FROM ") + from + " WHERE " + compare, left, right, what);
          Check("SELECT l.id, r.id FROM l INNER JOIN r ON " + compare, left, right, what);
          Check("SELECT l.id, r.id FROM l LEFT OUTER JOIN r ON " + compare, left, right, what);
          Check("SELECT l.id, r.id FROM r LEFT OUTER JOIN l ON " + compare, left, right, what);
          // The outer value computed: probed with a value of its own type
          // that no column holds.
          Check("SELECT l.id, r.id FROM l, r WHERE {r.w} " + mirrored + " {l.v} + 0", left, right, what);
          CheckChange("UPDATE l SET id = id FROM l, r WHERE " + compare,
                      "SELECT COUNT(*) FROM l, r WHERE " + compare, left, right, what);
        }
        for (const char* in : {"IN", "NOT IN"}) {
          Check(std::string("SELECT id FROM l WHERE {v} ") + in + " (SELECT {w} FROM r)", left, right, what);
          Check(std::string("SELECT id FROM r WHERE {w} ") + in + " (SELECT {v} FROM l)", left, right, what);
        }
        CheckChange("DELETE FROM l WHERE {v} IN (SELECT {w} FROM r)",
                    "SELECT COUNT(*) FROM l WHERE {v} IN (SELECT {w} FROM r)", left, right, what);
      }
    }
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
