// Joins written in WHERE against SQLite on random data. Each schema has 3
// to 8 small tables (k0, k1 and v integers; some k columns indexed) with
// duplicate values and nulls; each query selects every column of every
// table over a random conjunction, in random order and with random sides,
// of equalities and inequalities between tables, conditions on one table
// and constants, some of its tables joined by LEFT OUTER JOIN (or INNER
// JOIN) ... ON. Each query runs as written and with NOJOINOPTIMIZE; both
// must give SQLite's rows, as multisets. Every third query also runs as an
// UPDATE of its first table over the same tables and conditions, which
// changes a record once per combination of rows: as many as SQLite selects.
//
// Only what means the same in both dialects is written. A comparison here
// never gives null (a null equals a null), so k0 and k1, the compared
// columns, hold no null; only v does, and it is only selected. The columns
// of an outer join's target read null where no row matched: they are
// compared with "=" and a column of a table that is no such target, or
// after an IS NOT NULL of their own. A WHERE comparison between such a
// target and a table other than its source may be refused by the
// dialect's rule that one table is the target of one join; that refusal,
// exactly, is accepted.
//
// The typed test does the same over three tables with a column of each
// type SQLite can mean the same way (INTEGER, SMALLINT, WORD, LARGEINT,
// FLOAT, DECIMAL, MONEY with fractions a float holds exactly, VARCHAR in
// lower case, DATE and TIMESTAMP as ISO text), nulls in every column: joins
// in WHERE, by INNER and LEFT OUTER JOIN ... ON, and IN and NOT IN
// sub-queries compare columns of any two types of a kind by any operator.
// Each SELECT runs over the tables as made and over copies with every typed
// column indexed, with and without NOJOINOPTIMIZE; now and then an UPDATE
// (as many records changed as SQLite selects) or a DELETE (the rows left
// as SQLite's) runs once on each copy instead. SQLite is written the
// dialect's meaning: a comparison is two-valued (IS, IS NOT), texts order
// their nulls as empty texts, dates and timestamps compare as Julian days,
// and IN is EXISTS.
//
// BELVANE_JOIN_DIFF_QUERIES sets how many queries each test runs (3,000 by
// default; the typed test 1,000 in the sanitizer build),
// BELVANE_JOIN_DIFF_SEED the seed of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/sql/SqlitePeer.h"
#include "tests/engine/sql/SqlTestDatabase.h"
#include "tests/engine/sql/TypedTables.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

constexpr const char* kColumns[] = {"k0", "k1", "v"};
// The most combinations of rows a query's tables may have: a cartesian
// product the conditions leave whole must stay quick to step.
constexpr std::int64_t kMostCombinations = 2000;

struct TTable {
  std::string Name;
  // k0, k1 (never null) and v per row.
  std::vector<std::vector<std::optional<std::int32_t>>> Rows;
  bool IndexK0 = false;
  bool IndexK1 = false;
};

// A query of the maker: its text and the parts an UPDATE over the same
// rows is made of.
struct TJoinQuery {
  std::string Select;
  std::string FirstTable;
  std::string From;
  std::string Where;
  // The tables joined by LEFT OUTER JOIN.
  std::vector<int> OuterTargets;
  // The dialect may refuse it: a WHERE comparison between such a target
  // and another table.
  bool Refusable = false;
};

class TJoinQueryMaker {
 public:
  explicit TJoinQueryMaker(std::uint64_t seed) : FRandom(seed) {}

  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(FRandom); }
  bool Chance(int percent) { return Between(1, 100) <= percent; }

  std::vector<TTable> MakeSchema() {
    std::vector<TTable> tables(static_cast<std::size_t>(Between(3, 8)));
    std::vector<int> sizes;
    for (std::size_t i = 0; i < tables.size(); ++i) sizes.push_back(Chance(4) ? 0 : Between(1, 6));
    // A product the conditions leave whole stays quick to step.
    for (;;) {
      std::int64_t product = 1;
      for (int size : sizes) product *= std::max(size, 1);
      if (product <= kMostCombinations) break;
      *std::max_element(sizes.begin(), sizes.end()) -= 1;
    }
    for (std::size_t i = 0; i < tables.size(); ++i) {
      TTable& table = tables[i];
      // The same names for every schema: a database keeps a lock entry for
      // every table name it has seen.
      table.Name = "t" + std::to_string(i);
      for (int r = 0; r < sizes[i]; ++r) {
        std::optional<std::int32_t> v;
        if (!Chance(25)) v = Between(0, 9);
        table.Rows.push_back({Between(0, 3), Between(0, 3), v});
      }
      table.IndexK0 = Chance(30);
      table.IndexK1 = Chance(30);
    }
    return tables;
  }

  // A query over every table of the schema.
  TJoinQuery MakeQuery(const std::vector<TTable>& schema) {
    std::vector<int> order(schema.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::shuffle(order.begin(), order.end(), FRandom);
    TJoinQuery query;
    std::vector<int>& targets = query.OuterTargets;
    bool& refusable = query.Refusable;
    auto name = [&](int table) { return schema[static_cast<std::size_t>(table)].Name; };
    auto column = [&](int table, int k) { return name(table) + "." + kColumns[k]; };
    auto isTarget = [&](int table) { return std::find(targets.begin(), targets.end(), table) != targets.end(); };
    // A table before the one at the position.
    auto earlier = [&](std::size_t position) {
      return order[static_cast<std::size_t>(Between(0, static_cast<int>(position) - 1))];
    };
    auto sides = [&](const std::string& left, const std::string& op, const std::string& right) {
      static const std::vector<std::pair<std::string, std::string>> mirrored = {
          {"=", "="}, {"<>", "<>"}, {"<", ">"}, {">", "<"}, {"<=", ">="}, {">=", "<="}};
      if (!Chance(50)) return left + " " + op + " " + right;
      for (const auto& [from, to] : mirrored)
        if (from == op) return right + " " + to + " " + left;
      return left + " " + op + " " + right;
    };

    const bool outer = Chance(35);
    std::string from = name(order[0]);
    for (std::size_t p = 1; p < order.size(); ++p) {
      const int table = order[p];
      const bool leftJoin = outer && Chance(30);
      const bool innerJoin = !leftJoin && Chance(8);
      if (!leftJoin && !innerJoin) {
        from += ", " + name(table);
        continue;
      }
      const int source = earlier(p);
      std::string on = sides(column(source, Between(0, 1)), "=", column(table, Between(0, 1)));
      if (Chance(40)) {
        const int other = earlier(p);
        if (other != source && !isTarget(other)) {
          on += " AND " + sides(column(other, Between(0, 1)), "=", column(table, Between(0, 1)));
        } else {
          on += " AND " + sides(column(table, Between(0, 1)), Chance(70) ? "=" : "<>", std::to_string(Between(0, 3)));
        }
      }
      from += std::string(leftJoin ? " LEFT OUTER JOIN " : " INNER JOIN ") + name(table) + " ON " + on;
      if (leftJoin) targets.push_back(table);
    }

    const int count = static_cast<int>(schema.size());
    std::vector<std::string> parts;
    auto guard = [&](int table, int k) {
      if (isTarget(table)) parts.push_back(column(table, k) + " IS NOT NULL");
    };
    auto otherTable = [&](int table) {
      int other = Between(0, count - 2);
      return other >= table ? other + 1 : other;
    };
    // Equalities between tables: about enough to join every table once.
    for (int i = Between(count - 2, count + 1); i > 0; --i) {
      const int a = Between(0, count - 1);
      const int b = otherTable(a);
      if (isTarget(a) && isTarget(b)) continue;
      // Often refused: kept now and then.
      if (isTarget(a) || isTarget(b)) {
        if (!Chance(40)) continue;
        refusable = true;
      }
      parts.push_back(sides(column(a, Between(0, 1)), "=", column(b, Between(0, 1))));
    }
    static const char* const kInequalities[] = {"<>", "<", ">", "<=", ">="};
    for (int i = Between(0, 2); i > 0; --i) {
      const int a = Between(0, count - 1);
      const int b = otherTable(a);
      const int ka = Between(0, 1);
      const int kb = Between(0, 1);
      if (isTarget(a) || isTarget(b)) {
        if (!Chance(40)) continue;
        refusable = true;
      }
      guard(a, ka);
      guard(b, kb);
      parts.push_back(sides(column(a, ka), kInequalities[Between(0, 4)], column(b, kb)));
    }
    static const char* const kComparisons[] = {"=", "=", "<>", "<", ">", "<=", ">="};
    for (int i = Between(0, 3); i > 0; --i) {
      const int a = Between(0, count - 1);
      const int k = Between(0, 1);
      const std::string op = kComparisons[Between(0, 6)];
      if (op != "=") guard(a, k);
      parts.push_back(sides(column(a, k), op, std::to_string(Between(0, 3))));
    }
    if (Chance(20)) {
      const int a = Between(0, count - 1);
      guard(a, 0);
      guard(a, 1);
      parts.push_back(sides(column(a, 0), Chance(50) ? "=" : "<", column(a, 1)));
    }
    if (Chance(15)) {
      // Computed on one side: tested on every combination of rows.
      const int a = Between(0, count - 1);
      const int b = otherTable(a);
      if (!isTarget(a) && !isTarget(b)) {
        parts.push_back(column(a, Between(0, 1)) + " = " + column(b, Between(0, 1)) + " + 1");
      }
    }
    std::shuffle(parts.begin(), parts.end(), FRandom);

    std::string select;
    for (int table : order)
      for (int k = 0; k < 3; ++k) select += (select.empty() ? "" : ", ") + column(table, k);
    for (std::size_t i = 0; i < parts.size(); ++i) query.Where += (i == 0 ? " WHERE " : " AND ") + parts[i];
    query.Select = "SELECT " + select + " FROM " + from + query.Where;
    query.FirstTable = name(order[0]);
    query.From = from;
    return query;
  }

 private:
  std::mt19937_64 FRandom;
};

class JoinDifferentialTest : public ::testing::Test {
 protected:
  JoinDifferentialTest() : Db(TSqlTestDatabase::TPlace::Memory) {}

  // The tables of the schema before, dropped.
  void Drop(const std::vector<TTable>& schema) {
    for (const TTable& table : schema) {
      auto statement = Db.NewStatement();
      statement->Prepare("DROP TABLE " + table.Name, 1, 1);
      statement->Execute({}, false);
      Sqlite.Execute("DROP TABLE " + table.Name);
    }
  }

  void Load(const std::vector<TTable>& schema) {
    for (const TTable& table : schema) {
      std::vector<TIndexDescriptor> indexes;
      if (table.IndexK0) indexes.push_back(MakeIndex(table.Name + "K0", {1}, false));
      if (table.IndexK1) indexes.push_back(MakeIndex(table.Name + "K1", {2}, false));
      Db.CreateTable(table.Name,
                     {MakeField(0, "k0", dt::Integer, 0, 0), MakeField(0, "k1", dt::Integer, 0, 0),
                      MakeField(0, "v", dt::Integer, 0, 0)},
                     indexes);
      std::string script = "CREATE TABLE " + table.Name + " (k0 INTEGER, k1 INTEGER, v INTEGER);";
      for (const auto& row : table.Rows) {
        std::vector<std::pair<std::string, TByteBuffer>> values;
        std::string text;
        for (std::size_t c = 0; c < row.size(); ++c) {
          if (row[c]) values.emplace_back(kColumns[c], ValueBytes(*row[c]));
          text += (c > 0 ? ", " : "") + (row[c] ? std::to_string(*row[c]) : std::string("NULL"));
        }
        Db.AppendRow(table.Name, values);
        script += "INSERT INTO " + table.Name + " VALUES (" + text + ");";
      }
      Sqlite.Execute(script);
      Script += script;
    }
  }

  TSqlTestDatabase Db;
  TSqlitePeer Sqlite;
  // The statements that made the schema's tables, for the message of a
  // difference.
  std::string Script;
};

// The refusal the dialect may give a query: one table the target of a
// left outer join and of a join in WHERE.
bool IsAcceptedRefusal(const std::string& message, const TJoinQuery& query, const std::vector<TTable>& schema) {
  if (!query.Refusable) return false;
  for (int table : query.OuterTargets) {
    if (message.find("Table correlation name " + schema[static_cast<std::size_t>(table)].Name +
                     " is the target of multiple join conditions in the WHERE or JOIN clause") != std::string::npos)
      return true;
  }
  return false;
}

TEST_F(JoinDifferentialTest, RowsOfJoinsWrittenInWhereAreSqlitesRows) {
  const auto queries = EnvironmentNumber("BELVANE_JOIN_DIFF_QUERIES", 3000);
  const auto seed = static_cast<std::uint64_t>(EnvironmentNumber("BELVANE_JOIN_DIFF_SEED", 47));
  TJoinQueryMaker maker(seed);
  constexpr int kQueriesPerSchema = 25;
  std::vector<TTable> schema;
  int differences = 0;
  int refused = 0;
  for (std::int64_t q = 0; q < queries && differences < 5; ++q) {
    if (q % kQueriesPerSchema == 0) {
      Script.clear();
      Drop(schema);
      schema = maker.MakeSchema();
      Load(schema);
    }
    const TJoinQuery query = maker.MakeQuery(schema);
    const TResultRows theirs = SortedRows(Sqlite.Query(query.Select));
    auto differs = [&](const std::string& text, const std::string& what) {
      ADD_FAILURE() << "seed " << seed << ", query " << q << ": " << text << "\n"
                    << what << "-- tables:\n"
                    << Script << "\n-- plan:\n"
                    << PlanOf(Db, text);
      ++differences;
    };
    for (const std::string& text : {query.Select, query.Select + " NOJOINOPTIMIZE"}) {
      try {
        const TResultRows ours = SortedRows(RunTarnSelect(Db, text));
        if (ours != theirs) {
          differs(text, "-- ours (" + std::to_string(ours.size()) + " rows):\n" + FirstRows(ours) + "-- SQLite (" +
                            std::to_string(theirs.size()) + " rows):\n" + FirstRows(theirs));
        }
      } catch (const std::exception& error) {
        if (!IsAcceptedRefusal(error.what(), query, schema)) {
          differs(text, std::string(error.what()) + "\n");
        } else {
          ++refused;
        }
      }
    }
    // A data change keeps its table as the driver of the same joins, and
    // changes a record once per combination of rows it takes part in.
    if (q % 3 != 0) continue;
    const std::string update = "UPDATE " + query.FirstTable + " SET v = v FROM " + query.From + query.Where;
    try {
      auto statement = Db.NewStatement();
      statement->Prepare(update, 1, 1);
      statement->Execute({}, false);
      if (static_cast<std::size_t>(statement->RowsAffected) != theirs.size()) {
        differs(update, "-- ours: " + std::to_string(statement->RowsAffected) + " rows changed, SQLite " +
                            std::to_string(theirs.size()) + " rows selected\n");
      }
    } catch (const std::exception& error) {
      if (!IsAcceptedRefusal(error.what(), query, schema)) {
        differs(update, std::string(error.what()) + "\n");
      } else {
        ++refused;
      }
    }
  }
  RecordProperty("Refused", refused);
  std::printf("%lld queries, %d runs refused by the one-join-per-target rule\n", static_cast<long long>(queries),
              refused);
}

// Probes into targets whose indexes span many pages, as a report joins its
// invoices to their customers and theirs to their cities: the source rows'
// keys come in no order, some name no record (between two keys, below the
// first, past the last), some name several, and most are probed more than
// once; the rows are ordered by a column with duplicates and nulls. The
// rows are SQLite's, as a multiset, and the ordering column comes in
// SQLite's order (nulls first).
TEST_F(JoinDifferentialTest, ProbesIntoLargeIndexesGiveSqlitesRowsInOrder) {
  std::mt19937_64 random(61);
  auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  auto maybe = [&](int low, int high) -> std::optional<std::int32_t> {
    if (between(1, 4) == 1) return std::nullopt;
    return between(low, high);
  };
  std::vector<TTable> schema(3);
  // t0 drives: k1 names a t1 key, often none (odd, negative, past the last).
  schema[0].Name = "t0";
  for (int i = 0; i < 4000; ++i) schema[0].Rows.push_back({i, between(-20, 6100), maybe(0, 40)});
  // t1: even keys, some twice; k1 names a t2 key or none.
  schema[1].Name = "t1";
  schema[1].IndexK0 = true;
  for (int i = 0; i < 3000; ++i) schema[1].Rows.push_back({2 * i, between(0, 40), maybe(0, 1000)});
  for (int i = 0; i < 300; ++i) schema[1].Rows.push_back({2 * between(0, 2999), between(0, 40), maybe(0, 1000)});
  schema[2].Name = "t2";
  schema[2].IndexK0 = true;
  for (int i = 0; i < 30; ++i) schema[2].Rows.push_back({i, i % 3, maybe(0, 9)});
  Load(schema);

  const std::string columns = "SELECT t0.v, t0.k0, t0.k1, t1.k0, t1.k1, t1.v, t2.k0, t2.v FROM ";
  const std::vector<std::string> bodies = {
      "t0 LEFT OUTER JOIN t1 ON t0.k1 = t1.k0 LEFT OUTER JOIN t2 ON t1.k1 = t2.k0",
      "t0 INNER JOIN t1 ON t1.k0 = t0.k1 LEFT OUTER JOIN t2 ON t2.k0 = t1.k1 WHERE t0.k0 >= 1000",
      "t0 LEFT OUTER JOIN t1 ON t0.k1 = t1.k0 INNER JOIN t2 ON t1.k1 = t2.k0",
  };
  for (const std::string& body : bodies) {
    const std::string text = columns + body + " ORDER BY t0.v";
    const TResultRows theirs = Sqlite.Query(text);
    // Twice: the second run finds the statement and the table as the first
    // left them.
    for (int run = 0; run < 2; ++run) {
      const TResultRows ours = RunTarnSelect(Db, text);
      ASSERT_EQ(ours.size(), theirs.size()) << text;
      EXPECT_TRUE(SameResultRows(ours, theirs, false)) << text << "\n-- ours:\n" << FirstRows(ours);
      for (std::size_t i = 0; i < ours.size(); ++i) {
        ASSERT_EQ(ours[i][0], theirs[i][0]) << text << ": the ordering column at row " << i;
      }
    }
  }
}

// ---- Comparisons between columns of every pair of types -----------------------

// A condition written for this engine and for SQLite.
struct TBothSides {
  std::string Tarn;
  std::string Sqlite;
};

// A column of a table, or a constant, with its type.
struct TOperand {
  std::string Text;
  const TColumnType* Type;
};

// SQLite's value of an operand: dates and timestamps as their Julian day,
// so that a date equals a timestamp at its midnight.
std::string SqliteValue(const TOperand& operand) {
  return operand.Type->Group == TValueGroup::Moment ? "julianday(" + operand.Text + ")" : operand.Text;
}

// The dialect's comparisons are two-valued: a null equals a null and
// differs from any value, > and < are false with a null, >= and <= true
// only for two nulls; but texts are ordered by their text even when null,
// which is then empty.
TBothSides Compare(const TOperand& a, const std::string& op, const TOperand& b) {
  const std::string x = SqliteValue(a);
  const std::string y = SqliteValue(b);
  std::string sqlite;
  if (op == "=") {
    sqlite = x + " IS " + y;
  } else if (op == "<>") {
    sqlite = x + " IS NOT " + y;
  } else if (a.Type->Group == TValueGroup::Text) {
    sqlite = "coalesce(" + x + ", '') " + op + " coalesce(" + y + ", '')";
  } else if (op == "<" || op == ">") {
    sqlite = x + " " + op + " " + y;
  } else {
    sqlite = x + " " + op + " " + y + " OR " + x + " IS NULL AND " + y + " IS NULL";
  }
  return {a.Text + " " + op + " " + b.Text, "(" + sqlite + ")"};
}

struct TTypedQuery {
  enum class TKind { Select, Update, Delete };
  TKind Kind = TKind::Select;
  // The statement for this engine.
  std::string Tarn;
  // SQLite's SELECT of the ids of every table's row in each combination of
  // rows: what this engine's SELECT gives, and as many rows as its UPDATE
  // changes.
  std::string Sqlite;
  // For a DELETE, SQLite's SELECT of the ids of the rows it deletes.
  std::string SqliteDeleted;
  // The table a data change changes.
  int Changed = 0;
};

// Queries over three tables of a column of each type SQLite can mean the
// same way: joins written in WHERE, joins by INNER and LEFT OUTER JOIN ... ON,
// and IN and NOT IN sub-queries, each comparing columns of two types by
// any operator, some with conditions on one table against constants; now
// and then an UPDATE or DELETE of the first table over the same tables and
// conditions.
class TTypedJoinMaker {
 public:
  explicit TTypedJoinMaker(std::uint64_t seed) : FRandom(seed), FTables(FRandom, SqliteColumnTypes()) {}

  TTypedTableMaker& Tables() { return FTables; }

  TTypedQuery MakeQuery() {
    std::vector<int> order = {0, 1, 2};
    std::shuffle(order.begin(), order.end(), FRandom);
    const int shape = Between(0, 9);
    if (shape < 4) {
      WhereJoin(order);
    } else if (shape < 7) {
      OnJoin(order);
    } else {
      InSubQuery(order);
    }
    std::shuffle(FWhere.begin(), FWhere.end(), FRandom);
    TBothSides where;
    for (std::size_t i = 0; i < FWhere.size(); ++i) {
      where.Tarn += (i == 0 ? " WHERE " : " AND ") + FWhere[i].Tarn;
      where.Sqlite += (i == 0 ? " WHERE " : " AND ") + FWhere[i].Sqlite;
    }
    std::string ids;
    for (int table : FFromTables) ids += (ids.empty() ? "" : ", ") + TableRef(table) + ".id";
    TTypedQuery query;
    query.Changed = FFromTables[0];
    query.Sqlite = "SELECT " + ids + " FROM " + FFrom.Sqlite + where.Sqlite;
    const int change = Between(0, 99);
    if (change < 20) {
      query.Kind = TTypedQuery::TKind::Update;
      query.Tarn = "UPDATE " + TableRef(query.Changed) + " SET id = id" +
                   (FFromTables.size() > 1 ? " FROM " + FFrom.Tarn : std::string()) + where.Tarn;
    } else if (change < 35) {
      query.Kind = TTypedQuery::TKind::Delete;
      query.Tarn = "DELETE FROM " + FFrom.Tarn + where.Tarn;
      query.SqliteDeleted = "SELECT " + TableRef(query.Changed) + ".id FROM " + FFrom.Sqlite + where.Sqlite;
    } else {
      query.Tarn = "SELECT " + ids + " FROM " + FFrom.Tarn + where.Tarn;
    }
    FWhere.clear();
    FFromTables.clear();
    return query;
  }

 private:
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(FRandom); }
  template <typename T>
  const T& OneOf(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(Between(0, static_cast<int>(items.size()) - 1))];
  }

  // A column type of a group drawn for a comparison: numbers, dates and
  // timestamps, or texts.
  const TColumnType& ColumnOf(TValueGroup group) {
    std::vector<const TColumnType*> types;
    for (const TColumnType& type : FTables.Columns())
      if (type.Group == group) types.push_back(&type);
    return *OneOf(types);
  }
  TValueGroup AnyGroup() {
    const int group = Between(0, 9);
    return group < 5 ? TValueGroup::Number : group < 8 ? TValueGroup::Moment : TValueGroup::Text;
  }
  std::string AnyOperator() {
    static const std::vector<std::string> operators = {"=", "<>", "<", ">", "<=", ">="};
    return OneOf(operators);
  }

  // Columns of two tables compared, of any two types of a group.
  TBothSides Cross(int a, int b, const std::string& op) {
    const TValueGroup group = AnyGroup();
    const TColumnType& leftType = ColumnOf(group);
    const TColumnType& rightType = ColumnOf(group);
    TOperand left{TableRef(a) + "." + leftType.Column, &leftType};
    TOperand right{TableRef(b) + "." + rightType.Column, &rightType};
    if (Between(0, 1) == 0) std::swap(left, right);
    return Compare(left, op, right);
  }
  TBothSides Cross(int a, int b) { return Cross(a, b, AnyOperator()); }

  // A column of a table against a constant: for numbers a value of any
  // numeric type; for dates and timestamps one of the column's own type, as
  // the dialect reads a text constant in the type of the column it meets.
  TBothSides Constant(int table) {
    const TValueGroup group = AnyGroup();
    const TColumnType& type = ColumnOf(group);
    TOperand column{TableRef(table) + "." + type.Column, &type};
    const TColumnType& valueType = group == TValueGroup::Number ? ColumnOf(group) : type;
    TOperand value{FTables.Value(valueType), &valueType};
    const std::string op = AnyOperator();
    return Between(0, 2) == 0 ? Compare(value, op, column) : Compare(column, op, value);
  }

  void ConstantsOn(const std::vector<int>& tables, int most) {
    for (int i = Between(0, most); i > 0; --i) FWhere.push_back(Constant(OneOf(tables)));
  }

  // FROM a, b [, c] WHERE: each table compared with one before it, now and
  // then once more.
  void WhereJoin(const std::vector<int>& order) {
    const int count = Between(2, 3);
    for (int k = 0; k < count; ++k) {
      const int table = order[static_cast<std::size_t>(k)];
      FFromTables.push_back(table);
      if (k > 0) FWhere.push_back(Cross(FFromTables[static_cast<std::size_t>(Between(0, k - 1))], table));
    }
    if (Between(0, 2) == 0) {
      const int a = Between(0, count - 1);
      const int b = (a + Between(1, count - 1)) % count;
      FWhere.push_back(Cross(FFromTables[static_cast<std::size_t>(a)], FFromTables[static_cast<std::size_t>(b)]));
    }
    FFrom = {JoinNames(", "), JoinNames(", ")};
    ConstantsOn(FFromTables, 2);
  }

  std::string JoinNames(const std::string& separator) const {
    std::string text;
    for (int table : FFromTables) text += (text.empty() ? "" : separator) + TableRef(table);
    return text;
  }

  // FROM a [INNER | LEFT OUTER] JOIN b ON ... [JOIN c ON ...]: each table
  // joined from one before it, now and then by two comparisons or with a
  // condition on itself.
  void OnJoin(const std::vector<int>& order) {
    const int count = Between(2, 3);
    FFromTables.push_back(order[0]);
    FFrom = {TableRef(order[0]), TableRef(order[0])};
    for (int k = 1; k < count; ++k) {
      const int table = order[static_cast<std::size_t>(k)];
      const int source = FFromTables[static_cast<std::size_t>(Between(0, k - 1))];
      FFromTables.push_back(table);
      TBothSides on = Cross(source, table);
      const int more = Between(0, 9);
      if (more < 3) on = AndOf(on, Cross(source, table));
      if (more >= 3 && more < 5) on = AndOf(on, Constant(table));
      const bool outer = Between(0, 1) == 0;
      FFrom.Tarn += std::string(outer ? " LEFT OUTER JOIN " : " INNER JOIN ") + TableRef(table) + " ON " + on.Tarn;
      FFrom.Sqlite += std::string(outer ? " LEFT JOIN " : " INNER JOIN ") + TableRef(table) + " ON " + on.Sqlite;
    }
    ConstantsOn(FFromTables, 1);
  }

  static TBothSides AndOf(const TBothSides& a, const TBothSides& b) {
    return {a.Tarn + " AND " + b.Tarn, a.Sqlite + " AND " + b.Sqlite};
  }

  // a.x [NOT] IN (SELECT b.y FROM b [WHERE ...]), now and then with a
  // third table joined to a.
  void InSubQuery(const std::vector<int>& order) {
    const int a = order[0];
    const int b = order[1];
    FFromTables.push_back(a);
    if (Between(0, 2) == 0) {
      FFromTables.push_back(order[2]);
      FWhere.push_back(Cross(a, order[2]));
    }
    FFrom = {JoinNames(", "), JoinNames(", ")};
    const TValueGroup group = AnyGroup();
    const TColumnType& outerType = ColumnOf(group);
    const TColumnType& innerType = ColumnOf(group);
    const TOperand outer{TableRef(a) + "." + outerType.Column, &outerType};
    const TOperand inner{TableRef(b) + "." + innerType.Column, &innerType};
    TBothSides match = Compare(outer, "=", inner);
    std::string subWhere;
    if (Between(0, 2) == 0) {
      const TBothSides restriction = Constant(b);
      subWhere = " WHERE " + restriction.Tarn;
      match = AndOf(match, restriction);
    }
    const bool negated = Between(0, 2) == 0;
    FWhere.push_back({outer.Text + (negated ? " NOT IN " : " IN ") + "(SELECT " + inner.Text + " FROM " + TableRef(b) +
                          subWhere + ")",
                      std::string(negated ? "NOT " : "") + "EXISTS (SELECT 1 FROM " + TableRef(b) + " WHERE " +
                          match.Sqlite + ")"});
    ConstantsOn({a}, 1);
  }

  std::mt19937_64 FRandom;
  TTypedTableMaker FTables;
  // The query being made.
  std::vector<int> FFromTables;
  TBothSides FFrom;
  std::vector<TBothSides> FWhere;
};

class TypedJoinDifferentialTest : public ::testing::Test {
 protected:
  TypedJoinDifferentialTest() : Db(TSqlTestDatabase::TPlace::Memory) {}

  TSqlTestDatabase Db;
  TSqlitePeer Sqlite;
  TTypedTableLoader Tables{Db, &Sqlite};
};

TEST_F(TypedJoinDifferentialTest, ComparisonsOfEveryPairOfTypesGiveSqlitesRows) {
  const auto queries = GeneratedRunCount("BELVANE_JOIN_DIFF_QUERIES");
  const auto seed = static_cast<std::uint64_t>(EnvironmentNumber("BELVANE_JOIN_DIFF_SEED", 47));
  TTypedJoinMaker maker(seed);
  constexpr int kQueriesPerSchema = 20;
  int differences = 0;
  bool reload = true;
  for (std::int64_t q = 0; q < queries && differences < 5; ++q) {
    if (reload || q % kQueriesPerSchema == 0) {
      Tables.Load(maker.Tables().MakeTables(3, 7), maker.Tables().Columns());
      reload = false;
    }
    const TTypedQuery query = maker.MakeQuery();
    const TResultRows theirs = SortedRows(Sqlite.Query(Named(query.Sqlite, "t")));
    auto differs = [&](const std::string& text, const std::string& what) {
      ADD_FAILURE() << "seed " << seed << ", query " << q << ": " << text << "\n"
                    << what << "-- SQLite: " << Named(query.Sqlite, "t") << "\n-- tables:\n"
                    << Tables.Script() << "-- plan:\n"
                    << PlanOf(Db, text);
      ++differences;
      reload = true;
    };
    // Every SELECT runs on both copies, with and without NOJOINOPTIMIZE;
    // a data change once on each copy, the option taken in turn.
    auto runs = [&](const std::string& prefix) {
      std::vector<std::string> texts;
      for (const std::string option : {"", " NOJOINOPTIMIZE"}) {
        const bool taken = !option.empty();
        if (query.Kind == TTypedQuery::TKind::Select || taken == ((q % 2 == 0) == (prefix == "t")))
          texts.push_back(Named(query.Tarn, prefix) + option);
      }
      return texts;
    };
    std::set<std::string> deleted;
    std::string remaining;
    if (query.Kind == TTypedQuery::TKind::Delete) {
      for (const TResultRow& row : Sqlite.Query(Named(query.SqliteDeleted, "t"))) deleted.insert(row[0]);
      const std::string changed = "t" + std::to_string(query.Changed);
      Sqlite.Execute("DELETE FROM " + changed + " WHERE id IN (" + Named(query.SqliteDeleted, "t") + ")");
      remaining = ResultListing(SortedRows(Sqlite.Query("SELECT id FROM " + changed)));
    }
    for (const std::string prefix : {"t", "x"}) {
      for (const std::string& text : runs(prefix)) {
        try {
          if (query.Kind == TTypedQuery::TKind::Select) {
            const TResultRows ours = SortedRows(RunTarnSelect(Db, text));
            if (ours != theirs) {
              differs(text, "-- ours (" + std::to_string(ours.size()) + " rows):\n" + FirstRows(ours) + "-- SQLite (" +
                                std::to_string(theirs.size()) + " rows):\n" + FirstRows(theirs));
            }
            continue;
          }
          auto statement = Db.NewStatement();
          statement->Prepare(text, 1, 1);
          statement->Execute({}, false);
          // An UPDATE changes a record once per combination of rows; a
          // DELETE removes each record of its table found in any.
          const bool deletes = query.Kind == TTypedQuery::TKind::Delete;
          const std::size_t expected = deletes ? deleted.size() : theirs.size();
          const std::string left =
              deletes ? ResultListing(SortedRows(RunTarnSelect(Db, "SELECT id FROM " + prefix +
                                                                       std::to_string(query.Changed))))
                      : remaining;
          if (static_cast<std::size_t>(statement->RowsAffected) != expected || left != remaining) {
            differs(text, "-- ours: " + std::to_string(statement->RowsAffected) + " rows changed, leaving ids\n" +
                              left + "-- SQLite: " + std::to_string(expected) + " rows, leaving ids\n" + remaining);
          }
        } catch (const std::exception& error) {
          differs(text, std::string(error.what()) + "\n");
        }
      }
    }
  }
  std::printf("%lld queries\n", static_cast<long long>(queries));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
