// Expression trees written back as SQL text: the fixed forms, and texts that
// parse back to the same tree.
#include "engine/expr/ExpressionToText.h"

#include <gtest/gtest.h>

#include "EvalTestSupport.h"
#include "ParserTestSupport.h"
#include "engine/expr/ExprTree.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Parses the source and writes the tree back. The result is a string of its own, so it stays valid
// after the tree is freed on return.
std::string TextOfParsed(const std::string& source) {
  TExpTokenPtr tree = ParseFilter(source);
  return ExpressionToText(tree.get());
}

TEST(ExpressionToText, WritesTheFixedForms) {
  EXPECT_EQ(TextOfParsed("x BETWEEN 1 AND 5"), "x BETWEEN 1 AND 5");
  // The written form need not repeat the source. List items come out separated by " , ", and the
  // next two lines expect a comma where EXTRACT and TRIM had FROM. The parser has to accept these
  // comma forms too, which the round-trip test below relies on.
  EXPECT_EQ(TextOfParsed("x IN (1, 2)"), "x IN (1 , 2)");
  EXPECT_EQ(TextOfParsed("EXTRACT(YEAR FROM d)"), "EXTRACT(YEAR,d)");
  EXPECT_EQ(TextOfParsed("TRIM(BOTH ' ' FROM s)"), "TRIM(BOTH ' ',s)");
  EXPECT_EQ(TextOfParsed("a = b AND c <> 'x'"), "a = b AND c <> 'x'");
  EXPECT_EQ(TextOfParsed("x LIKE 'a%' ESCAPE '!'"), "x LIKE 'a%' ESCAPE '!'");
  EXPECT_EQ(TextOfParsed("a || b"), "a || b");
  EXPECT_EQ(TextOfParsed("-(a + b)"), "-(a + b)");
  EXPECT_EQ(TextOfParsed("(a + b) * c"), "(a + b) * c");
  EXPECT_EQ(TextOfParsed("x IS NULL"), "x IS NULL");
  EXPECT_EQ(TextOfParsed("x IS NOT NULL"), "x IS NOT NULL");
  // A null tree gives an empty text instead of failing.
  EXPECT_EQ(ExpressionToText(nullptr), "");
}

// Each source is parsed, written and parsed again, and the two trees are compared rather than the
// texts, because spacing and commas may change. A pair of parentheses lost in writing shows up
// here: "a - (b - c)" written as "a - b - c" would come back grouped from the left.
TEST(ExpressionToText, ParsesBackToTheSameTree) {
  const char* sources[] = {
      "(a + b) * c",
      "a - (b - c)",
      "a - b - c",
      "a / (b * c)",
      "-(a + b) * 2",
      "-(-x)",
      "a || b || 'c'",
      "NOT (a = 1 OR b = 2)",
      "NOT a = 1",
      "a AND (b OR c)",
      "(a OR b) AND c",
      "a OR b AND c",
      "x MOD (y + 1)",
      "x IS NULL OR y IS NOT NULL",
      "x BETWEEN 1 + 1 AND y * 2",
      "x NOT BETWEEN 1 AND 5",
      "x LIKE 'a%' ESCAPE '\\'",
      "x NOT LIKE 'a_'",
      "x NOT IN (1, 2 + 3, y)",
      "CASE WHEN a = 1 THEN 'x' WHEN a = 2 THEN 'y' ELSE 'z' END",
      "CASE WHEN a = 1 THEN 'x' END",
      "SUBSTRING(s FROM 2 FOR 3)",
      "SUBSTRING(s FROM 2)",
      "UPPER(a || 'x') = LOWER(b)",
      "IF(a > 1 THEN 'p' ELSE 'q')",
      "IFNULL(a THEN 1 ELSE 2)",
      "COALESCE(a, b + 1, 3)",
      "NULLIF(a, 0)",
      "POS('a' IN s) + OCCURS('b' IN s)",
      "REPLACE('a' WITH 'b' IN s)",
      "LTRIM(s) || RTRIM(s) || ALLTRIM(s)",
      "TRIM(LEADING 'x' FROM s)",
      "CAST(x AS VARCHAR(10))",
      "CAST(x AS INTEGER)",
      "ROUND(x TO 2) + TRUNC(y)",
      "ROUND(x TO (y + 1))",
      "TEXTSEARCH('lip' IN (n))",
      "x LIKE y ESCAPE (z)",
      "RAND(RANGE 10) + RAND()",
      "CURRENT_DATE - 1",
      "POWER(2, x) * PI()",
      "EXTRACT(DAYOFWEEK FROM d) = 7",
      "LEFT(s, 2) = RIGHT(s, 2)",
      "x = 'it''s'",
      "x > 2.5 AND y < -3",
      "CONCAT(a WITH 'b') = CONCAT(c, d)",
      "REPEAT(s, 3) = LEFT(t, 2)",
      "ABS(x) + SIGN(y) + CEILING(z) - FLOOR(w)",
      "TRIM(BOTH ' ' FROM s) = TRIM(TRAILING '0' FROM t)",
      "EXTRACT(YEAR FROM d) - EXTRACT(MSECOND FROM t)",
      "DAYSFROMMSECS(x) + HOURSFROMMSECS(x)",
      "CAST(x AS NUMERIC(10,2)) > 0.1",
      "x = 12345678901",
      "x BETWEEN 'a' AND 'z' OR y IN ('p', 'q')",
      "ATAN2(y, x) + SQRT(POWER(x, 2))",
      "x IS NULL AND NOT y IS NULL",
      "UPPER(a) LIKE UPPER('s%')",
      "CASE WHEN a IS NULL THEN COALESCE(b, c) ELSE NULLIF(a, 0) END",
  };
  for (const char* source : sources) {
    TExpTokenPtr tree = ParseFilter(source);
    // A failed ASSERT leaves the whole test, so sources later in the list are not tried after it.
    ASSERT_TRUE(tree) << source;
    const std::string text = ExpressionToText(tree.get());
    TExpTokenPtr reparsed = ParseFilter(text);
    ASSERT_TRUE(reparsed) << text;
    EXPECT_TRUE(SameExpression(tree.get(), reparsed.get())) << source << "  ->  " << text;
    // Writing the second tree must give the same text again, so the output is stable after one
    // pass.
    EXPECT_EQ(ExpressionToText(reparsed.get()), text) << source;
  }
}

// These trees come from helpers, not from the parser, so the constants are written from typed
// values. The quote inside O'Brien has to be doubled, and a date comes out as a quoted
// year-month-day text.
TEST(ExpressionToText, WritesConstantsMadeByTheEngineAsLiterals) {
  auto tree = Compare(op::Equal, Col("Name", dt::String, 20), StrC("O'Brien"));
  EXPECT_EQ(ExpressionToText(tree.get()), "Name = 'O''Brien'");
  EXPECT_EQ(ExpressionToText(Compare(op::Less, Col("d", dt::Date), DateC(2004, 5, 6)).get()), "d < '2004-05-06'");
  EXPECT_EQ(ExpressionToText(Compare(op::Less, Col("x", dt::Integer), IntC(-7)).get()), "x < -7");
  // The fraction stays even for a whole number, so 2.0 does not turn into the integer text 2.
  EXPECT_EQ(ExpressionToText(Compare(op::Equal, Col("f", dt::Float), FloatC(2.0)).get()), "f = 2.0");
  EXPECT_EQ(ExpressionToText(Compare(op::Equal, BoolC(true), BoolC(true)).get()), "TRUE = TRUE");
  // The type and size given to the constant leave no trace in the text: it is plain NULL.
  EXPECT_EQ(ExpressionToText(Compare(op::Equal, Col("x", dt::Integer), NullC(dt::Integer, 4)).get()), "x = NULL");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
