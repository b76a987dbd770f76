// Cutting statements out of an SQL script: parameter references become "?"
// and parameters, literals, bracketed names and comments pass untouched, and
// the line and column counters follow every line break of the script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/SqlParamScanner.h"
#include "engine/components/TarnParams.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

using TNames = std::vector<std::string>;

// Position counts from 1, so one past the last character means the whole text was consumed, also
// where a literal, comment or quoted name is never closed.
TEST(ParseSqlTest, ReferencesBecomeMarkersOutsideLiteralsNamesAndComments) {
  struct TCase {
    std::string Sql;
    std::string Text;
    TNames Names;
  };
  // The cases pin where a reference's name ends and what it keeps. A doubled quote inside a quoted
  // name becomes one, so the name in the "say" case is say "hi". The unquoted x_1$!@y stops at the
  // dot, which stays in the text. A name used twice is listed twice, one entry for each marker.
  const std::vector<TCase> cases = {
      {"SELECT * FROM t WHERE a = :x AND b = ':y'", "SELECT * FROM t WHERE a = ? AND b = ':y'", {"x"}},
      {"a = \":y\" OR a = :z", "a = \":y\" OR a = ?", {"z"}},
      {"a = 'it''s :q' OR a = :w", "a = 'it''s :q' OR a = ?", {"w"}},
      {"SELECT [odd:name] FROM t", "SELECT [odd:name] FROM t", {}},
      {"a = 1 -- :c\nAND b = :d", "a = 1 -- :c\nAND b = ?", {"d"}},
      {"a = /* :c ; */ :d", "a = /* :c ; */ ?", {"d"}},
      {"a = :\"a b\" AND b = :[a b]", "a = ? AND b = ?", {"a b", "a b"}},
      {"a = :\"say \"\"hi\"\"\"", "a = ?", {"say \"hi\""}},
      {"a = :x_1$!@y.z", "a = ?.z", {"x_1$!@y"}},
      {"a = :\xE9t\xE9", "a = ?", {"\xE9t\xE9"}},
      {"a = :x + :x", "a = ? + ?", {"x", "x"}},
      // Unterminated: each runs to the end of the text.
      {"a = 'open :x", "a = 'open :x", {}},
      {"a = /* open :x", "a = /* open :x", {}},
      {"a = :\"open", "a = ?", {"open"}},
  };
  for (const TCase& c : cases) {
    TSqlScanPosition position;
    const TSqlParamScanner::TStatement statement = TSqlParamScanner::NextStatement(c.Sql, position);
    EXPECT_EQ(statement.Text, c.Text) << c.Sql;
    EXPECT_EQ(statement.ParamNames, c.Names) << c.Sql;
    EXPECT_EQ(position.Position, c.Sql.size() + 1) << c.Sql;
  }
}

// Each script must leave exactly one parameter, b, next to exactly one marker. In CAST(a AS ::b)
// the first colon has no name and stays, while the second starts the reference, which gives :?.
TEST(ParseSqlTest, AColonWithoutANameStaysText) {
  // A marker without a parameter would bind every later value one place
  // off: b's value would go to the marker of the lone ':'.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a = : AND b = :b", "a = : AND b = ?"},
      {"a = :b + :", "a = ? + :"},
      {"a = :\"\" AND b = :b", "a = :\"\" AND b = ?"},
      {"a = :[] AND b = :b", "a = :[] AND b = ?"},
      {"a = :\xFF AND b = :b", "a = :\xFF AND b = ?"},
      {"CAST(a AS ::b)", "CAST(a AS :?)"},
  };
  for (const auto& [sql, text] : cases) {
    TTarnParams params;
    TSqlScanPosition position;
    EXPECT_EQ(params.ParseSQL(sql, position, true), text) << sql;
    ASSERT_EQ(params.GetCount(), 1u) << sql;
    EXPECT_EQ(params.GetRawItem(0).GetName(), "b") << sql;
  }
}

TEST(ParseSqlTest, StatementsFollowOneAnotherWithTheirLinesAndColumns) {
  const std::string sql = "SELECT 1;\nSELECT :p";
  TTarnParams params;
  TSqlScanPosition position;
  EXPECT_EQ(params.ParseSQL(sql, position, true), "SELECT 1\n");
  EXPECT_EQ(params.GetCount(), 0u);
  EXPECT_EQ(position.StatementLine, 1);
  EXPECT_EQ(position.StatementColumn, 1);
  EXPECT_EQ(position.Position, 11u);
  EXPECT_EQ(sql[position.Position - 1], 'S');
  EXPECT_EQ(position.Line, 2);
  EXPECT_EQ(position.Column, 1);

  EXPECT_EQ(params.ParseSQL(sql, position, true), "SELECT ?");
  // StatementLine and StatementColumn tell where the statement just returned began; Line and
  // Column tell where the scan stands now. The nine characters of SELECT :p therefore end the scan
  // at column 10.
  EXPECT_EQ(position.StatementLine, 2);
  EXPECT_EQ(position.StatementColumn, 1);
  ASSERT_EQ(params.GetCount(), 1u);
  EXPECT_EQ(params.GetRawItem(0).GetName(), "p");
  EXPECT_EQ(position.Position, sql.size() + 1);
  EXPECT_EQ(position.Line, 2);
  EXPECT_EQ(position.Column, 10);
}

TEST(ParseSqlTest, EveryLineBreakMovesTheCounters) {
  // Where the second statement starts: its line and column.
  struct TCase {
    std::string Sql;
    std::int32_t Line;
    std::int32_t Column;
  };
  const std::vector<TCase> cases = {
      {"A;\r\nB", 2, 1},
      {"A;\r\rB", 3, 1},
      {"A;\n\r\nB", 3, 1},
      {"A /* one\ntwo */;  B", 2, 10},
      // Inside literals and bracketed names too: a statement after them is
      // reported where it stands.
      {"INSERT INTO t VALUES ('a\nb');\nB", 3, 1},
      {"SELECT 'x\r\ny'; B", 2, 5},
      {"SELECT \"x\ny\"; B", 2, 5},
      {"SELECT [x\ny]; B", 2, 5},
      {"SELECT :\"x\ny\"; B", 2, 5},
      // A comment after the ';' belongs to the statement before it.
      {"A; -- note\n  B", 2, 3},
      // On the same line: columns from the line's start.
      {"A;  B", 1, 5},
  };
  for (const TCase& c : cases) {
    TSqlScanPosition position;
    TSqlParamScanner::NextStatement(c.Sql, position);
    EXPECT_EQ(c.Sql[position.Position - 1], 'B') << c.Sql;
    EXPECT_EQ(position.Line, c.Line) << c.Sql;
    EXPECT_EQ(position.Column, c.Column) << c.Sql;
  }
}

TEST(ParseSqlTest, ColumnsOfLaterStatementsOnOneLineCountFromTheLineStart) {
  const std::string sql = "A; B; C";
  TSqlScanPosition position;
  const std::vector<std::int32_t> statementColumns = {1, 4, 7};
  for (std::int32_t expected : statementColumns) {
    TSqlParamScanner::NextStatement(sql, position);
    EXPECT_EQ(position.StatementColumn, expected);
    EXPECT_EQ(position.StatementLine, 1);
  }
  EXPECT_EQ(position.Position, sql.size() + 1);
  EXPECT_EQ(position.Column, 8);
}

TEST(ParseSqlTest, ASemicolonEndsAStatementOnlyOutsideLiteralsAndComments) {
  const std::string sql = "SELECT ';' -- ;\n/* ; */ FROM t; SELECT 2";
  TSqlScanPosition position;
  // Three semicolons are passed over, in the literal, the line comment and the block comment. The
  // fourth ends the statement and is left out, while the blank after it is kept.
  EXPECT_EQ(TSqlParamScanner::NextStatement(sql, position).Text, "SELECT ';' -- ;\n/* ; */ FROM t ");
  EXPECT_EQ(sql.substr(position.Position - 1), "SELECT 2");
}

TEST(ParseSqlTest, EmptyAndBlankScripts) {
  TSqlScanPosition empty;
  EXPECT_EQ(TSqlParamScanner::NextStatement("", empty).Text, "");
  EXPECT_EQ(empty.Position, 1u);
  EXPECT_EQ(empty.Line, 1);
  EXPECT_EQ(empty.Column, 1);

  TSqlScanPosition blank;
  // A script of blanks and a comment comes back as text and raises no error. Five characters
  // follow the break, so the column ends at 6.
  EXPECT_EQ(TSqlParamScanner::NextStatement("  \n -- x", blank).Text, "  \n -- x");
  EXPECT_EQ(blank.Position, 9u);
  EXPECT_EQ(blank.Line, 2);
  EXPECT_EQ(blank.Column, 6);
}

TEST(ParseSqlTest, CreatingRebuildsTheParametersAndNamesShareAValue) {
  TTarnParams params;
  params.Add("old").SetAsInteger(1);
  TSqlScanPosition keep;
  // With false the reference still becomes a marker, but the list stays as it was; with true,
  // below, it is rebuilt from the text and old is gone.
  EXPECT_EQ(params.ParseSQL("a = :x", keep, false), "a = ?");
  ASSERT_EQ(params.GetCount(), 1u);
  EXPECT_EQ(params.GetRawItem(0).GetName(), "old");

  TSqlScanPosition create;
  params.ParseSQL("a = :x AND b = :y AND c = :X", create, true);
  ASSERT_EQ(params.GetCount(), 3u);
  EXPECT_EQ(params.GetRawItem(2).GetName(), "X");
  // Names match without regard to case, yet x and X keep an entry each because each marker needs
  // one. A value set through the third entry shows in the first, and y stays null.
  params.GetRawItem(2).SetAsString("shared");
  EXPECT_EQ(params.GetRawItem(0).GetAsString(), "shared");
  EXPECT_TRUE(params.GetRawItem(1).GetIsNull());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
