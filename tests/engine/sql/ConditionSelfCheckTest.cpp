// Random conditions checked against themselves, with no peer. Over random
// small tables of every column type (nulls and duplicate rows included),
// joined by the condition, by INNER or LEFT OUTER JOIN ... ON, or not at all,
// a condition p made of comparisons (a date against a timestamp among them,
// and comparisons of conditions), AND, OR, NOT, IN lists, IN and NOT IN
// sub-queries and BETWEEN must give:
// - with WHERE p and with WHERE NOT (p), together, the rows of the query
//   without WHERE, each once: the dialect's comparisons are two-valued;
// - the same rows over the tables as made and over copies with every typed
//   column indexed, each with and without NOJOINOPTIMIZE;
// - as COUNT(*) ... WHERE p, and as rows where p selected as a column is
//   TRUE, the number of those rows.
// A boolean column stands only in comparisons: alone it is read by its
// stored value, not tested.
//
// BELVANE_CONDITION_CHECKS sets how many conditions are checked (3,000 by
// default, 1,000 in the sanitizer build), BELVANE_CONDITION_SEED the seed of
// the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/sql/SqlitePeer.h"
#include "tests/engine/sql/SqlTestDatabase.h"
#include "tests/engine/sql/TypedTables.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// The sub-queries read table 3, which the outer queries do not.
constexpr int kSubQueryTable = 3;

struct TConditionQuery {
  std::string From;
  // The tables of the FROM list, in its order.
  std::vector<int> Tables;
  std::string Condition;
  // An IN sub-query, which a select-list item cannot hold.
  bool HasSubQuery = false;
  // A LEFT OUTER JOIN.
  bool Outer = false;
};

class TConditionMaker {
 public:
  explicit TConditionMaker(std::uint64_t seed) : FRandom(seed), FTables(FRandom, AllColumnTypes()) {}

  TTypedTableMaker& Tables() { return FTables; }

  TConditionQuery MakeQuery() {
    std::vector<int> order = {0, 1, 2};
    std::shuffle(order.begin(), order.end(), FRandom);
    FQuery = {};
    const int count = Between(1, 3);
    FQuery.From = TableRef(order[0]);
    FQuery.Tables.push_back(order[0]);
    for (int k = 1; k < count; ++k) {
      const int table = order[static_cast<std::size_t>(k)];
      const int kind = Between(0, 9);
      if (kind < 7) {
        FQuery.From += ", " + TableRef(table);
        FQuery.Tables.push_back(table);
        continue;
      }
      const std::vector<int> before = FQuery.Tables;
      FQuery.Tables.push_back(table);
      FQuery.Outer = FQuery.Outer || kind < 9;
      // The ON comparison reads the joined table and one before it.
      FQuery.From += std::string(kind < 9 ? " LEFT OUTER JOIN " : " INNER JOIN ") + TableRef(table) + " ON " +
                     Comparison(OneOf(before), table);
    }
    FQuery.Condition = Condition(Between(1, 3));
    return FQuery;
  }

 private:
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(FRandom); }
  bool Chance(int percent) { return Between(1, 100) <= percent; }
  template <typename T>
  const T& OneOf(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(Between(0, static_cast<int>(items.size()) - 1))];
  }

  TValueGroup AnyGroup() {
    const int group = Between(0, 10);
    if (group < 4) return TValueGroup::Number;
    if (group < 7) return TValueGroup::Moment;
    if (group < 9) return TValueGroup::Text;
    return group < 10 ? TValueGroup::Clock : TValueGroup::Truth;
  }
  const TColumnType& ColumnOf(TValueGroup group) {
    std::vector<const TColumnType*> types;
    for (const TColumnType& type : FTables.Columns())
      if (type.Group == group) types.push_back(&type);
    return *OneOf(types);
  }
  const TColumnType& TypeNamed(const std::string& sqlType) {
    for (const TColumnType& type : FTables.Columns())
      if (sqlType == type.SqlType) return type;
    return FTables.Columns().front();
  }
  std::string Column(int table, const TColumnType& type) { return TableRef(table) + "." + type.Column; }
  std::string AnyColumn(TValueGroup group) {
    const int table = OneOf(FQuery.Tables);
    return Column(table, ColumnOf(group));
  }

  // A constant beside a column of the type: a number of any numeric type;
  // otherwise one of the type's own values, as a text constant takes the
  // type of the date, timestamp or time it meets (and in a list or BETWEEN,
  // which may hold both, a date's, which a timestamp reads as midnight).
  std::string ConstantBeside(const TColumnType& type) {
    return FTables.Value(type.Group == TValueGroup::Number ? ColumnOf(TValueGroup::Number) : type);
  }
  std::string ListConstant(TValueGroup group) {
    return ConstantBeside(group == TValueGroup::Moment ? TypeNamed("DATE") : ColumnOf(group));
  }

  std::string Operator(TValueGroup group) {
    static const std::vector<std::string> all = {"=", "<>", "<", ">", "<=", ">="};
    static const std::vector<std::string> equalities = {"=", "<>"};
    return OneOf(group == TValueGroup::Truth ? equalities : all);
  }

  // A comparison of a column of one table with a column of the other.
  std::string Comparison(int a, int b) {
    const TValueGroup group = AnyGroup();
    std::string left = Column(a, ColumnOf(group));
    std::string right = Column(b, ColumnOf(group));
    if (Chance(50)) std::swap(left, right);
    return left + " " + Operator(group) + " " + right;
  }

  // Each draw is a statement of its own, so that every compiler draws in
  // the same order and a seed gives the same conditions in every build.
  std::string Condition(int depth) {
    const int kind = depth == 0 ? 0 : Between(0, 99);
    if (kind < 35) return Atom();
    if (kind >= 72 && kind < 84) return "NOT (" + Condition(depth - 1) + ")";
    const std::string left = "(" + Condition(depth - 1) + ")";
    if (kind < 72) {
      const std::string right = Condition(depth - 1);
      return left + (kind < 55 ? " AND (" : " OR (") + right + ")";
    }
    // A condition compared: Boolean against Boolean, or against NULL.
    if (kind < 92) {
      const std::string op = Chance(50) ? " = " : " <> ";
      const std::string other = Chance(50) ? (Chance(50) ? "TRUE" : "FALSE") : "(" + Condition(depth - 1) + ")";
      return left + op + other;
    }
    return left + (Chance(50) ? " IS NOT NULL" : " IS NULL");
  }

  std::string Atom() {
    const int kind = Between(0, 99);
    if (kind < 50) return ComparisonAtom();
    if (kind < 70) return InListAtom();
    if (kind < 88) return BetweenAtom();
    return InSubQueryAtom();
  }

  // A column against a column of any table (its own included) or a
  // constant; a boolean against a boolean or, by = and <>, an integer.
  std::string ComparisonAtom() {
    const TValueGroup group = AnyGroup();
    const TColumnType& type = ColumnOf(group);
    const std::string op = Operator(group);
    std::string left = Column(OneOf(FQuery.Tables), type);
    std::string right;
    if (Chance(50)) {
      const TColumnType& other =
          group == TValueGroup::Truth && Chance(30) ? TypeNamed("INTEGER") : ColumnOf(group);
      right = Column(OneOf(FQuery.Tables), other);
    } else {
      right = ConstantBeside(type);
    }
    if (Chance(30)) std::swap(left, right);
    return left + " " + op + " " + right;
  }

  // A value and its items: columns or constants, one column at least. The
  // value may be a constant before a column item.
  std::vector<std::string> Values(TValueGroup group, int count) {
    std::vector<std::string> values;
    bool column = false;
    for (int i = 0; i < count; ++i) {
      const bool isColumn = Chance(40) || (i == count - 1 && !column);
      column = column || isColumn;
      values.push_back(isColumn ? AnyColumn(group) : ListConstant(group));
    }
    return values;
  }

  std::string InListAtom() {
    const TValueGroup group = AnyGroup();
    std::vector<std::string> values = Values(group, Between(2, 5));
    // The value first: a column more often than not.
    if (values[0].front() != '@' && Chance(60)) std::swap(values[0], values.back());
    std::string text = values[0] + (Chance(30) ? " NOT IN (" : " IN (");
    for (std::size_t i = 1; i < values.size(); ++i) text += (i > 1 ? ", " : "") + values[i];
    return text + ")";
  }

  std::string BetweenAtom() {
    TValueGroup group = AnyGroup();
    // Booleans are not ordered.
    if (group == TValueGroup::Truth) group = TValueGroup::Number;
    std::vector<std::string> values = Values(group, 3);
    if (values[0].front() != '@' && Chance(50)) std::swap(values[0], values.back());
    return values[0] + (Chance(30) ? " NOT BETWEEN " : " BETWEEN ") + values[1] + " AND " + values[2];
  }

  std::string InSubQueryAtom() {
    FQuery.HasSubQuery = true;
    const TValueGroup group = AnyGroup();
    const TColumnType& inner = ColumnOf(group);
    std::string text = AnyColumn(group);
    text += (Chance(40) ? " NOT IN " : " IN ") + ("(SELECT " + Column(kSubQueryTable, inner)) + " FROM " +
            TableRef(kSubQueryTable);
    if (Chance(40)) {
      const TValueGroup restricted = AnyGroup();
      const TColumnType& column = ColumnOf(restricted);
      const std::string op = Operator(restricted);
      text += " WHERE " + Column(kSubQueryTable, column) + " " + op + " " + ConstantBeside(column);
    }
    return text + ")";
  }

  std::mt19937_64 FRandom;
  TTypedTableMaker FTables;
  TConditionQuery FQuery;
};

class ConditionSelfCheckTest : public ::testing::Test {
 protected:
  ConditionSelfCheckTest() : Db(TSqlTestDatabase::TPlace::Memory) {}

  TSqlTestDatabase Db;
  TTypedTableLoader Tables{Db, nullptr};
};

TEST_F(ConditionSelfCheckTest, ConditionsAgreeWithTheirNegationIndexesAndCounts) {
  const auto checks = GeneratedRunCount("BELVANE_CONDITION_CHECKS");
  const auto seed = static_cast<std::uint64_t>(EnvironmentNumber("BELVANE_CONDITION_SEED", 57));
  TConditionMaker maker(seed);
  constexpr int kChecksPerSchema = 20;
  int failures = 0;
  int refused = 0;
  bool reload = true;
  for (std::int64_t q = 0; q < checks && failures < 5; ++q) {
    if (reload || q % kChecksPerSchema == 0) {
      Tables.Load(maker.Tables().MakeTables(4, 6), maker.Tables().Columns());
      reload = false;
    }
    const TConditionQuery query = maker.MakeQuery();
    std::string ids;
    for (int table : query.Tables) ids += (ids.empty() ? "" : ", ") + TableRef(table) + ".id";
    const std::string p = query.Condition;
    const std::string select = "SELECT " + ids + " FROM " + query.From;
    std::string statement;
    auto fail = [&](const std::string& what) {
      ADD_FAILURE() << "seed " << seed << ", check " << q << ": " << statement << "\n"
                    << what << "-- tables:\n"
                    << Tables.Script() << "-- plan:\n"
                    << PlanOf(Db, statement);
      ++failures;
      reload = true;
    };
    auto rows = [&](const std::string& text) {
      statement = text;
      return SortedRows(RunTarnSelect(Db, text));
    };
    try {
      const TResultRows all = rows(Named(select, "t"));
      const TResultRows yes = rows(Named(select + " WHERE " + p, "t"));
      const TResultRows no = rows(Named(select + " WHERE NOT (" + p + ")", "t"));
      TResultRows both = yes;
      both.insert(both.end(), no.begin(), no.end());
      if (SortedRows(both) != all) {
        fail("-- WHERE p (" + std::to_string(yes.size()) + " rows):\n" + FirstRows(yes) + "-- WHERE NOT (p) (" +
             std::to_string(no.size()) + " rows):\n" + FirstRows(no) + "-- without WHERE (" +
             std::to_string(all.size()) + " rows):\n" + FirstRows(all));
        continue;
      }
      for (const char* prefix : {"t", "x"}) {
        for (const char* option : {"", " NOJOINOPTIMIZE"}) {
          if (std::string(prefix) == "t" && *option == 0) continue;
          const TResultRows again = rows(Named(select + " WHERE " + p, prefix) + option);
          if (again != yes) {
            fail("-- here (" + std::to_string(again.size()) + " rows):\n" + FirstRows(again) +
                 "-- over the tables t0 ... as written (" + std::to_string(yes.size()) + " rows):\n" + FirstRows(yes));
          }
        }
      }
      const TResultRows count = rows(Named("SELECT COUNT(*) FROM " + query.From + " WHERE " + p, "t"));
      if (count.size() != 1 || count[0][0] != std::to_string(yes.size())) {
        fail("-- counts " + (count.empty() ? std::string("nothing") : count[0][0]) + ", WHERE p gives " +
             std::to_string(yes.size()) + " rows\n");
      }
      if (query.HasSubQuery) continue;
      const TResultRows values = rows(Named("SELECT (" + p + ") AS c FROM " + query.From, "t"));
      const auto trues = std::count_if(values.begin(), values.end(), [](const TResultRow& row) { return row[0] == "TRUE"; });
      if (values.size() != all.size() || static_cast<std::size_t>(trues) != yes.size()) {
        fail("-- " + std::to_string(trues) + " of " + std::to_string(values.size()) + " rows are TRUE, WHERE p gives " +
             std::to_string(yes.size()) + " of " + std::to_string(all.size()) + " rows\n");
      }
    } catch (const std::exception& error) {
      // The dialect joins a table by one join only: a comparison in WHERE
      // between the target of an outer join and another table is refused.
      const std::string message = error.what();
      if (query.Outer && message.find(" is the target of multiple join conditions in the WHERE or JOIN clause") !=
                             std::string::npos) {
        ++refused;
      } else {
        fail(message + "\n");
      }
    }
  }
  std::printf("%lld conditions checked, %d refused by the one-join-per-target rule\n", static_cast<long long>(checks),
              refused);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
