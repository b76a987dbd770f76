// The WHERE condition of a block of one table, tested on each row as the
// rows are made: comparisons of a text, integer, date or time column with a
// constant, alone and in AND chains beside conditions of other forms, over
// rows with NULLs, empty texts, texts that are prefixes of others and bytes
// above 0x7F, against a model of the rules (texts compare by their bytes, a
// NULL text orders as the empty one; = takes a NULL as equal to NULL only,
// the empty text being NULL, and <> holds where = does not; an integer,
// date or time NULL orders against nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/engine/sql/SqlitePeer.h"
#include "tests/engine/sql/SqlTestDatabase.h"
#include "tests/engine/sql/TypedTables.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

struct TModelRow {
  int Id;
  std::optional<std::string> Name;
  std::optional<int> N;
  // Written as the engine's date and time literals, which order as texts
  // as the dates and times do.
  std::optional<std::string> D;
  std::optional<std::string> T;
};

const std::vector<TModelRow> kRows = {
    {1, "abc", 5, "2020-03-01", "10:30:00"},
    {2, "ab", -3, "2020-02-29", "00:00:00"},
    {3, "abd", 0, "1899-12-30", "23:59:59"},
    {4, std::nullopt, 7, std::nullopt, "10:30:01"},
    {5, "", std::nullopt, "0001-01-01", std::nullopt},
    {6, "ABC", 5, "9999-12-31", "10:29:59"},
    {7, "\xE9t\xE9", 2147483647, "1899-12-29", "12:00:00"},
    {8, "abc", -2147483647 - 1, "2020-03-02", "00:00:01"},
    {9, "zz", 1, "1970-01-01", "10:30:00"},
    {10, "abcd", 5, "2020-03-01", std::nullopt},
};

int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

bool Holds(const std::string& opcode, int sign) {
  if (opcode == "=") return sign == 0;
  if (opcode == "<>") return sign != 0;
  if (opcode == "<") return sign < 0;
  if (opcode == "<=") return sign <= 0;
  if (opcode == ">") return sign > 0;
  return sign >= 0;
}

bool TextHolds(const TModelRow& row, const std::string& opcode, const std::string& constant) {
  const bool equality = opcode == "=" || opcode == "<>";
  // The empty text is NULL, and = takes two NULLs as equal.
  if (equality && (!row.Name || constant.empty())) return (!row.Name && constant.empty()) == (opcode == "=");
  const std::string text = row.Name.value_or("");
  // Unsigned bytes, as std::string compares them.
  return Holds(opcode, Sign(text.compare(constant)));
}

bool IntegerHolds(const TModelRow& row, const std::string& opcode, long long constant) {
  if (!row.N) return opcode == "<>";
  return Holds(opcode, *row.N < constant ? -1 : (*row.N > constant ? 1 : 0));
}

// A date or time of the row against a constant of its kind.
bool MomentHolds(const std::optional<std::string>& value, const std::string& opcode, const std::string& constant) {
  if (!value) return opcode == "<>";
  return Holds(opcode, Sign(value->compare(constant)));
}

struct TCase {
  std::string Where;
  std::function<bool(const TModelRow&)> Model;
};

std::vector<TCase> Cases() {
  std::vector<TCase> cases;
  for (const std::string opcode : {"=", "<>", "<", "<=", ">", ">="}) {
    for (const std::string constant : {"abc", "ab", "", "abcz", "\xE9", "ABC"}) {
      cases.push_back({"Name " + opcode + " '" + constant + "'",
                       [=](const TModelRow& row) { return TextHolds(row, opcode, constant); }});
    }
    for (const long long constant : {5LL, -3LL, 0LL, 2147483647LL, 2147483648LL}) {
      cases.push_back({"N " + opcode + " " + std::to_string(constant),
                       [=](const TModelRow& row) { return IntegerHolds(row, opcode, constant); }});
    }
    for (const std::string constant : {"2020-03-01", "1899-12-30", "1899-12-29", "0001-01-01", "9999-12-31"}) {
      cases.push_back({"D " + opcode + " '" + constant + "'",
                       [=](const TModelRow& row) { return MomentHolds(row.D, opcode, constant); }});
    }
    for (const std::string constant : {"10:30:00", "00:00:00", "23:59:59"}) {
      cases.push_back({"T " + opcode + " '" + constant + "'",
                       [=](const TModelRow& row) { return MomentHolds(row.T, opcode, constant); }});
    }
  }
  // The report's date range, and a date beside a text.
  cases.push_back({"D >= '1990-01-01' AND D <= '2099-12-31'", [](const TModelRow& row) {
                     return MomentHolds(row.D, ">=", "1990-01-01") && MomentHolds(row.D, "<=", "2099-12-31");
                   }});
  cases.push_back({"Name >= 'ab' AND D < '2020-03-01'", [](const TModelRow& row) {
                     return TextHolds(row, ">=", "ab") && MomentHolds(row.D, "<", "2020-03-01");
                   }});
  // AND chains: links decided from the row beside links of other forms.
  cases.push_back({"Name = 'abc' AND N = 5", [](const TModelRow& row) {
                     return TextHolds(row, "=", "abc") && IntegerHolds(row, "=", 5);
                   }});
  cases.push_back({"N > 0 AND Name LIKE 'ab%' AND Name <> 'abc'", [](const TModelRow& row) {
                     return IntegerHolds(row, ">", 0) && row.Name && row.Name->rfind("ab", 0) == 0 &&
                            TextHolds(row, "<>", "abc");
                   }});
  cases.push_back({"(Name >= 'ab' AND N <> 5) AND (Id < 9 AND Name < 'zz')", [](const TModelRow& row) {
                     return TextHolds(row, ">=", "ab") && IntegerHolds(row, "<>", 5) && row.Id < 9 &&
                            TextHolds(row, "<", "zz");
                   }});
  cases.push_back({"Name = 'abc' OR N < 0", [](const TModelRow& row) {
                     return TextHolds(row, "=", "abc") || IntegerHolds(row, "<", 0);
                   }});
  cases.push_back({"'abc' = Name AND 5 = N", [](const TModelRow& row) {
                     return TextHolds(row, "=", "abc") && IntegerHolds(row, "=", 5);
                   }});
  return cases;
}

TEST(SingleTableCondition, EachRowIsTestedAsTheRulesSay) {
  TSqlTestDatabase db;
  std::string script = "CREATE TABLE t (Id INTEGER, Name VARCHAR(10), N INTEGER, D DATE, T TIME)\n";
  const auto quoted = [](const std::optional<std::string>& text) {
    return text ? "'" + *text + "'" : std::string("NULL");
  };
  for (const TModelRow& row : kRows) {
    script += "INSERT INTO t (Id, Name, N, D, T) VALUES (" + std::to_string(row.Id) + ", " + quoted(row.Name) +
              ", " + (row.N ? std::to_string(*row.N) : std::string("NULL")) + ", " + quoted(row.D) + ", " +
              quoted(row.T) + ")\n";
  }
  RunTarnScript(db, script);
  // The empty text is stored as NULL: it is one in the model too.
  std::vector<TModelRow> rows = kRows;
  for (TModelRow& row : rows)
    if (row.Name && row.Name->empty()) row.Name.reset();
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Where);
    TResultRows expected;
    for (const TModelRow& row : rows)
      if (c.Model(row)) expected.push_back({std::to_string(row.Id)});
    try {
      TResultRows actual = RunTarnSelect(db, "SELECT Id FROM t WHERE " + c.Where);
      std::sort(actual.begin(), actual.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(actual, expected);
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
