/*
 * Checks an expression parser by feeding it short texts and comparing the tree or the error that
 * comes back. Successful parses are compared through a dump of nested token texts, or field by
 * field on opcode, data type, size, position and parent; failed ones by message, code, line and
 * column. The flags passed with a text decide which constructs it may contain, so many texts
 * appear once with a flag set and once without. Plain filters use parsers built by the shared
 * helpers, while sub-queries and parameters use small query and statement classes defined here,
 * which record what the parser hands them. The later tests push depth, size and random bytes to
 * show that failures surface as parse errors.
 */
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CustomFunctionSupport.h"
#include "ParserTestSupport.h"
#include "engine/expr/ExprTree.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::Capture;
using testing::Dump;
using testing::FilterError;
using testing::ParseFilter;
using testing::TRaised;

constexpr std::uint8_t kSelectItem = pf::Aggregates | pf::Star | pf::Predicates | pf::QualifiedNames;  // 39
// The six low bits all set, so no construct is refused for lack of a flag. The random test draws
// its flags from the same range with % 64.
constexpr std::uint8_t kAll = 63;

// Each expected tree is written as operator(left,right), so the nesting shows which operator bound
// tighter. In the first case AND sits inside OR, which proves that b = 2 AND c = 3 was grouped
// before OR took a = 1 as its left side. Subtraction groups from the left: a - b - c is (a - b) -
// c.
TEST(ExpressionParser, PrecedenceAndAssociativity) {
  struct Case {
    const char* text;
    const char* tree;
  };
  // The operator name in a dump is the source text, not a normalised form, so "< =" with a space
  // stays "< =". A sign's text covers its operand as well, which is why -x * y dumps as
  // *(-x(x),y). In NOT NOT the second word serves as the operand of the first.
  const Case cases[] = {
      {"a = 1 OR b = 2 AND c = 3", "OR(=(a,1),AND(=(b,2),=(c,3)))"},
      {"NOT a = 1 AND b = 2", "AND(NOT(=(a,1)),=(b,2))"},
      {"a - b - c", "-(-(a,b),c)"},
      {"a + b * c", "+(a,*(b,c))"},
      {"(a + b) * c", "*(+(a,b),c)"},
      {"-x * y", "*(-x(x),y)"},
      {"a MOD 2 = 0", "=(MOD(a,2),0)"},
      {"a || b", "|(a,b)"},
      {"NOT NOT", "NOT(NOT)"},
      {"a < = 1", "< =(a,1)"},
      {"a > < 1", "> <(a,1)"},
      {"a <> 1 OR a >= 2 OR a <= 3", "OR(OR(<>(a,1),>=(a,2)),<=(a,3))"},
  };
  // Flags of 0 are enough here: comparison, logic and arithmetic need no permission.
  for (const Case& c : cases) EXPECT_EQ(Dump(ParseFilter(c.text, 0).get()), c.tree) << c.text;
}

TEST(ExpressionParser, ComparisonOpcodesAndTypes) {
  struct Case {
    const char* text;
    TOpcode opcode;
  };
  // Operators may be written with a space between their two characters, and both >< and <> mean
  // not equal. The opcode is therefore the field to test, since the text differs between
  // spellings.
  const Case cases[] = {{"a = 1", op::Equal},        {"a <> 1", op::NotEqual},     {"a >< 1", op::NotEqual},
                        {"a > 1", op::Greater},      {"a < 1", op::Less},          {"a >= 1", op::GreaterOrEqual},
                        {"a < = 1", op::LessOrEqual}, {"a > < 1", op::NotEqual}};
  for (const Case& c : cases) {
    TExpTokenPtr tree = ParseFilter(c.text, 0);
    EXPECT_EQ(tree->Kind, tk::BinaryOperator) << c.text;
    EXPECT_EQ(tree->Opcode, c.opcode) << c.text;
    EXPECT_EQ(tree->DataType, dt::Boolean) << c.text;
  }
  // An arithmetic node takes its type from the left side alone. In a + 1.5 the column has no type
  // yet, so the sum is Unknown although the right side is a float; swapping the operands gives
  // Float.
  EXPECT_EQ(ParseFilter("a + 1.5", 0)->DataType, dt::Unknown) << "the left operand's type";
  EXPECT_EQ(ParseFilter("1.5 + a", 0)->DataType, dt::Float);
}

// Extended operators keep all operands as arguments of one node, with the tested value first.
// BETWEEN 1 AND 2 + 3 shows that the upper bound is a full arithmetic expression, 2 + 3, while the
// AND belongs to BETWEEN. NOT is merged into the operator, and its text keeps the case and the
// spacing of the source.
TEST(ExpressionParser, Predicates) {
  EXPECT_EQ(Dump(ParseFilter("Name LIKE 'A%' ESCAPE '\\'").get()), "LIKE(Name,'A%','\\')");
  EXPECT_EQ(Dump(ParseFilter("Name NOT LIKE 'A%'").get()), "NOT LIKE(Name,'A%')");
  EXPECT_EQ(Dump(ParseFilter("x BETWEEN 1 AND 2 + 3").get()), "BETWEEN(x,1,+(2,3))");
  EXPECT_EQ(Dump(ParseFilter("x NOT  BETWEEN 1 AND 2").get()), "NOT  BETWEEN(x,1,2)");
  EXPECT_EQ(Dump(ParseFilter("x IN (1, 2, 3)").get()), "IN(x,1,2,3)");
  EXPECT_EQ(Dump(ParseFilter("x not in (1)").get()), "not in(x,1)");
  struct Case {
    const char* text;
    TOpcode opcode;
  };
  // The negated forms have opcodes of their own instead of a NOT node around the plain predicate,
  // so code that handles LIKE, IN or BETWEEN has to handle two opcodes for each.
  const Case cases[] = {{"a LIKE 'x'", op::Like},     {"a NOT LIKE 'x'", op::NotLike},  {"a IN (1)", op::InList},
                        {"a NOT IN (1)", op::NotInList}, {"a BETWEEN 1 AND 2", op::Between},
                        {"a NOT BETWEEN 1 AND 2", op::NotBetween}};
  for (const Case& c : cases) {
    TExpTokenPtr tree = ParseFilter(c.text);
    EXPECT_EQ(tree->Kind, tk::ExtendedOperator) << c.text;
    EXPECT_EQ(tree->Opcode, c.opcode) << c.text;
    EXPECT_EQ(tree->DataType, dt::Boolean) << c.text;
  }
}

TEST(ExpressionParser, IsNullNeedsPredicatesAndComparesWithANullConstant) {
  // With flags of 0 the whole phrase IS NOT NULL is quoted in the message, and the column is that
  // of IS: x is column 1, the space 2, IS 3. The two spaces after "found" are part of the message
  // text.
  TRaised raised = FilterError("x IS NOT NULL", 0);
  EXPECT_EQ(raised.Message, "Invalid expression IS NOT NULL found  in filter expression");
  EXPECT_EQ(raised.Column, 3);
  // IS NOT NULL becomes an ordinary NotEqual whose right side is a constant marked IsNull, and IS
  // NULL becomes Equal. Only the node's text and the null mark on the constant tell it from a
  // written <> or =.
  TExpTokenPtr tree = ParseFilter("x IS NOT NULL");
  EXPECT_EQ(tree->Kind, tk::BinaryOperator);
  EXPECT_EQ(tree->Opcode, op::NotEqual);
  EXPECT_EQ(tree->Text, "IS NOT NULL");
  ASSERT_NE(tree->Right(), nullptr);
  EXPECT_TRUE(tree->Right()->IsNull);
  EXPECT_EQ(tree->Right()->Kind, tk::ConstantValue);
  EXPECT_EQ(tree->Right()->Text, "");
  EXPECT_EQ(ParseFilter("x is null")->Opcode, op::Equal);
  EXPECT_EQ(FilterError("x IS 5").Message, "Expected NULL or NOT but instead found 5 in filter expression");
  EXPECT_EQ(FilterError("x IS NOT 5").Message, "Expected NULL but instead found 5 in filter expression");
}

TEST(ExpressionParser, PermissionFlagsGuardTheirConstructs) {
  struct Case {
    const char* text;
    std::uint8_t flags;
    const char* message;
    int column;
  };
  // Each row pairs a construct with flags that do not admit it, or with a place where it is not
  // valid even when admitted. SUM(*) fails although the flags allow both aggregates and the star,
  // because only COUNT takes a star here. Likewise * + 1 fails with Star set, since a star cannot
  // be an operand. The columns point at the refused word: in x IN (SELECT the SELECT starts at 7.
  const Case cases[] = {
      {"x LIKE 'a'", 0, "Invalid expression LIKE found  in filter expression", 3},
      {"x NOT IN (1)", 0, "Invalid expression NOT IN found  in filter expression", 3},
      {"x IN (SELECT a FROM t)", pf::Predicates, "Invalid expression SELECT found  in filter expression", 7},
      {"SUM(x) > 1", pf::Predicates, "Invalid expression SUM found  in filter expression", 1},
      {"SUM(*)", kSelectItem, "Invalid expression * found  in filter expression", 5},
      {"*", 0, "Invalid expression * found  in filter expression", 1},
      {"* + 1", pf::Star, "Invalid expression * + found  in filter expression", 1},
      {"x = ?", 0, "Invalid expression ? found  in filter expression", 5},
      {"c.x = 1", 0, "Invalid expression . found  in filter expression", 2},
      {"c.* = 1", pf::QualifiedNames, "Invalid expression * found  in filter expression", 3},
      {"x NOT 5", pf::Predicates, "Expected expression but instead found 5 in filter expression", 7},
  };
  for (const Case& c : cases) {
    TRaised raised = FilterError(c.text, c.flags);
    EXPECT_EQ(raised.Message, c.message) << c.text;
    EXPECT_EQ(raised.Column, c.column) << c.text;
  }
  EXPECT_EQ(Dump(ParseFilter("COUNT(*)", kSelectItem).get()), "COUNT(*)");
  EXPECT_EQ(Dump(ParseFilter("*", kSelectItem).get()), "*");
  EXPECT_EQ(Dump(ParseFilter("c.*", kSelectItem).get()), "c.*");
  // The condition of IF accepts a predicate even though the caller passed no flags, so the
  // permission is widened inside that argument.
  EXPECT_EQ(Dump(ParseFilter("IF(x LIKE 'a%' THEN 1 ELSE 2)", 0).get()), "IF(LIKE(x,'a%'),1,2)");
}

TEST(ExpressionParser, SignsApplyToOnePrimary) {
  // The literal is not folded into a negative constant: the sign stays a unary node whose text is
  // -5 and whose type is taken from the operand.
  TExpTokenPtr tree = ParseFilter("-5", 0);
  EXPECT_EQ(tree->Kind, tk::UnaryOperator);
  EXPECT_EQ(tree->Opcode, op::Negate);
  EXPECT_EQ(tree->Text, "-5");
  EXPECT_EQ(tree->DataType, dt::Integer);
  EXPECT_EQ(ParseFilter("+x", 0)->Opcode, op::UnaryPlus);
  // A sign must be followed by a primary, and another sign is not one. The error is at the second
  // minus, in column 3.
  TRaised raised = FilterError("- - x");
  EXPECT_EQ(raised.Message, "Expected expression but instead found - in filter expression");
  EXPECT_EQ(raised.Column, 3);
}

TEST(ExpressionParser, NumericAndCharacterLiterals) {
  struct Case {
    const char* text;
    TEngineDataType type;
    std::int32_t size;
  };
  // An integer literal takes the smallest type that holds it. 2147483647 is the largest 32-bit
  // value and stays Integer; one more needs LargeInt. 9223372036854775807 is the largest 64-bit
  // value, and one more falls over to Float instead of raising an error.
  const Case cases[] = {{"2147483647", dt::Integer, 4}, {"2147483648", dt::LargeInt, 8},
                        {"9223372036854775807", dt::LargeInt, 8}, {"9223372036854775808", dt::Float, 8},
                        {"1.5", dt::Float, 8}, {".5E2", dt::Float, 8}};
  for (const Case& c : cases) {
    TExpTokenPtr tree = ParseFilter(c.text);
    EXPECT_EQ(tree->Kind, tk::ConstantValue) << c.text;
    EXPECT_EQ(tree->DataType, c.type) << c.text;
    EXPECT_EQ(tree->Size(), c.size) << c.text;
  }
  TExpTokenPtr large = ParseFilter("2147483648");
  EXPECT_EQ(large->GetIntegerValue(), 2147483648LL);
  TExpTokenPtr f = ParseFilter(".5E2");
  double value = 0;
  // The value buffer is copied into a double instead of being read through a cast pointer, which
  // avoids depending on the buffer's alignment. Eight bytes match the size asserted for Float
  // above.
  std::memcpy(&value, f->Value(), 8);
  EXPECT_EQ(value, 50.0);

  // A string literal with nothing between its quotes is a null constant, yet it still has the
  // String type.
  TExpTokenPtr empty = ParseFilter("''");
  EXPECT_TRUE(empty->IsNull);
  EXPECT_EQ(empty->DataType, dt::String);
  TExpTokenPtr quote = ParseFilter("'it''s'");
  EXPECT_EQ(quote->GetStringValue(), "it's");
  // String sizes count a terminator: the doubled quote collapses to one, so it's has 4 characters
  // and a size of 5. In the same way #65 is one character with a size of 2.
  EXPECT_EQ(quote->Size(), 5);
  TExpTokenPtr a = ParseFilter("#65");
  EXPECT_EQ(a->DataType, dt::String);
  EXPECT_EQ(a->Size(), 2);
  EXPECT_EQ(a->GetStringValue(), "A");

  struct Bad {
    const char* text;
    const char* message;
  };
  // These fail in two ways: the literal is malformed, as in 1.2.3 or 1e, or its value is out of
  // range, as in 1e999 for a double and #256 for a character code. The 20-digit code checks that a
  // number too big for the conversion is refused as well, not wrapped to a small one.
  const Bad bad[] = {
      {"1.2.3", "Expected numeric expression but instead found 1.2.3 in filter expression"},
      {"1e", "Expected numeric expression but instead found 1e in filter expression"},
      {"1e999", "Expected numeric expression but instead found 1e999 in filter expression"},
      {"#256", "Expected character constant but instead found #256 in filter expression"},
      {"#", "Expected character constant but instead found # in filter expression"},
      {"#99999999999999999999", "Expected character constant but instead found #99999999999999999999 in filter expression"},
  };
  for (const Bad& b : bad) EXPECT_EQ(FilterError(b.text).Message, b.message) << b.text;
  // The words before the literal take 46 characters, so 209 of the 400 nines survive the cut and
  // the closing "in filter expression" is lost.
  const std::string huge(400, '9');
  const std::string message = FilterError(huge).Message;
  EXPECT_EQ(message.size(), 255u) << "messages are cut to 255 characters";
  EXPECT_EQ(message, ("Expected numeric expression but instead found " + huge).substr(0, 255));
}

TEST(ExpressionParser, ErrorsCarryTheFilterCodeTableAndPosition) {
  TRaised raised = FilterError("Name =\n  (1 + ");
  EXPECT_EQ(raised.Code, 10051);
  EXPECT_EQ(raised.What, "Tarn Engine Error # 10051 Filter error for the table 'customer' - Missing expression in "
                         "filter expression at line 2, column 8");
  raised = FilterError("(a = 1");
  EXPECT_EQ(raised.Message, "Missing ) in filter expression");
  // A single | is not an operator. The second one must follow directly, so | | with a space fails
  // too, unlike < = and > <, which may be split.
  raised = FilterError("a |b");
  EXPECT_EQ(raised.Message, "Expected | but instead found b in filter expression");
  raised = FilterError("a | | b");
  EXPECT_EQ(raised.Message, "Expected | but instead found | in filter expression");
}

// A filter that starts at column 10 of its first line: an error pointing at a
// span marked on that line keeps the line's column base even when the span
// runs on to the next line.
TEST(ExpressionParser, MarkedSpansOverLineBreaksReportTheirFirstColumn) {
  struct Case {
    const char* text;
    std::uint8_t flags;
    const char* message;
    int line;
    int column;
  };
  const Case cases[] = {
      {"x IS\nNOT NULL", 0, "Invalid expression IS\nNOT NULL found  in filter expression", 1, 12},
      {"x NOT\n  BETWEEN 1 AND 2", 0, "Invalid expression NOT\n  BETWEEN found  in filter expression", 1, 12},
      {"x = 1 AND\ny IS\nNULL", 0, "Invalid expression IS\nNULL found  in filter expression", 2, 3},
  };
  for (const Case& c : cases) {
    TExpressionParser parser;
    testing::SetUpFilterParser(parser);
    TRaised raised = Capture([&] {
      // The three calls go in this order: SetText loads the text with its starting line and
      // column, and NextToken makes the first token current before ParseExpression looks at it.
      parser.SetText(c.text, 1, 10);
      parser.NextToken();
      parser.ParseExpression(c.flags);
    });
    EXPECT_EQ(raised.Message, c.message) << c.text;
    EXPECT_EQ(raised.Line, c.line) << c.text;
    EXPECT_EQ(raised.Column, c.column) << c.text;
  }
  // The token made from such a span carries the same position.
  TExpressionParser parser;
  testing::SetUpFilterParser(parser);
  parser.SetText("x NOT\nLIKE 'a%'", 1, 10);
  parser.NextToken();
  TExpTokenPtr tree = parser.ParseExpression(pf::Predicates);
  EXPECT_EQ(tree->Opcode, op::NotLike);
  EXPECT_EQ(tree->Text, "NOT\nLIKE");
  EXPECT_EQ(tree->Line, 1);
  EXPECT_EQ(tree->Column, 12);
}

TEST(ExpressionParser, FunctionSyntax) {
  struct Case {
    const char* text;
    const char* tree;
    TOpcode opcode;
  };
  // Commas and keywords such as FOR, WITH or TO are interchangeable separators and leave no trace
  // in the tree. Words that select a variant, like LEADING in TRIM or WEEK in EXTRACT, end up in
  // the opcode instead of the argument list. RTRIM without a character gets a blank as its first
  // argument, so the trimmed value is always the second. The length in CAST's type becomes an
  // argument after the value.
  const Case cases[] = {
      {"LEFT(Name, 3)", "LEFT(Name,3)", op::Left},
      {"RIGHT(Name FOR 3)", "RIGHT(Name,3)", op::Right},
      {"CONCAT(a WITH b)", "CONCAT(a,b)", op::Concat},
      {"SUBSTRING(a FROM 2 FOR 3)", "SUBSTRING(a,2,3)", op::Substring},
      {"SUBSTRING(a, 2)", "SUBSTRING(a,2)", op::Substring},
      {"REPLACE('a' WITH 'b' IN c)", "REPLACE('a','b',c)", op::Replace},
      {"POSITION('a' IN c)", "POSITION('a',c)", op::Pos},
      {"OCCURS('a', c)", "OCCURS('a',c)", op::Occurs},
      {"TRIM(LEADING '0' FROM Code)", "TRIM('0',Code)", op::TrimLeading},
      {"TRIM(BOTH ' ', Code)", "TRIM(' ',Code)", op::TrimBoth},
      {"RTRIM(Code)", "RTRIM( ,Code)", op::TrimTrailing},
      {"EXTRACT(WEEK FROM d)", "EXTRACT(d)", op::ExtractWeek},
      {"EXTRACT(msecond, d)", "EXTRACT(d)", op::ExtractMSecond},
      {"ROUND(x TO 2)", "ROUND(x,2)", op::Round},
      {"TRUNC(x)", "TRUNC(x)", op::Truncate},
      {"MOD(a, 3)", "MOD(a,3)", op::Mod},
      {"POWER(2 TO 8)", "POWER(2,8)", op::Power},
      {"RAND", "RAND", op::Rand},
      {"RAND()", "RAND", op::Rand},
      {"RAND(RANGE 10)", "RAND(10)", op::Rand},
      {"RAND(10)", "RAND(10)", op::Rand},
      {"PI()", "PI", op::Pi},
      {"CURRENT_DATE", "CURRENT_DATE", op::CurrentDate},
      {"CURRENT_GUID()", "CURRENT_GUID", op::CurrentGuid},
      {"IFNULL(a THEN 1 ELSE 2)", "IFNULL(a,1,2)", op::IfNull},
      {"NULLIF(a, 1)", "NULLIF(a,1)", op::NullIf},
      {"COALESCE(a, b, 1)", "COALESCE(a,b,1)", op::Coalesce},
      {"TEXTSEARCH('x' IN Notes)", "TEXTSEARCH('x',Notes)", op::TextSearch},
      {"LASTAUTOINC('customer')", "LASTAUTOINC('customer')", op::LastAutoInc},
      {"CAST(a AS VARCHAR(20))", "CAST(a,20)", op::Cast},
  };
  for (const Case& c : cases) {
    TExpTokenPtr tree = ParseFilter(c.text);
    std::string dump = Dump(tree.get());
    // Drops empty brackets at the end of the dump, so that one expected string serves a function
    // without arguments, such as RAND or PI, whether or not the dump prints them.
    if (dump.size() >= 2 && dump.substr(dump.size() - 2) == "()") dump.resize(dump.size() - 2);
    EXPECT_EQ(dump, c.tree) << c.text;
    EXPECT_EQ(tree->Kind, tk::FunctionName) << c.text;
    EXPECT_EQ(tree->Opcode, c.opcode) << c.text;
  }
  // Equality looks at structure, not at the source text: the two spellings differ only in their
  // separator.
  EXPECT_TRUE(SameExpression(ParseFilter("LEFT(Name, 3)").get(), ParseFilter("LEFT(Name FOR 3)").get()));
  TExpTokenPtr guid = ParseFilter("CURRENT_GUID");
  EXPECT_EQ(guid->DataType, dt::String);
  // As with the other string sizes, this includes the terminator, leaving 38 characters for the
  // value.
  EXPECT_EQ(guid->Size(), 39);
  EXPECT_EQ(ParseFilter("CEIL(x)")->DataType, dt::LargeInt);
  EXPECT_EQ(ParseFilter("TEXTOCCURS('a', b)")->DataType, dt::Word);
  TExpTokenPtr trim = ParseFilter("ALLTRIM(x)");
  // The blank that the parser supplies has a text of one bare space, without the quotes that a
  // written literal such as ' ' keeps.
  EXPECT_EQ(trim->GetArgument(0)->Text, " ");
  EXPECT_EQ(trim->GetArgument(0)->Size(), 2);
}

TEST(ExpressionParser, FunctionSyntaxErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The wording lists what would have been accepted at that point, so NULLIF and MOD, which have
  // no keyword separator, ask for a comma alone. Left = 1 fails because the bare word is taken as
  // the function; a column of that name needs brackets or quotes, as in ColumnReferences.
  const Case cases[] = {
      {"LEFT(Name 3)", "Expected FOR or , but instead found 3 in filter expression"},
      {"CONCAT(a b)", "Expected WITH or , but instead found b in filter expression"},
      {"SUBSTRING(a 1)", "Expected FROM or , but instead found 1 in filter expression"},
      {"POS(a b)", "Expected IN or , but instead found b in filter expression"},
      {"CAST(a b)", "Expected AS or , but instead found b in filter expression"},
      {"CAST(a AS STRING)", "Expected SQL data type but instead found STRING in filter expression"},
      {"POWER(a b)", "Expected TO or , but instead found b in filter expression"},
      {"IF(a b)", "Expected THEN or , but instead found b in filter expression"},
      {"IF(a, 1 b)", "Expected ELSE or , but instead found b in filter expression"},
      {"NULLIF(a 1)", "Expected , but instead found 1 in filter expression"},
      {"MOD(a 1)", "Expected , but instead found 1 in filter expression"},
      {"TRIM(x FROM y)", "Expected LEADING, TRAILING, or BOTH but instead found x in filter expression"},
      {"EXTRACT(CENTURY FROM d)",
       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND but instead found "
       "CENTURY in filter expression"},
      {"CASE x END", "Expected WHEN but instead found END in filter expression"},
      {"CASE WHEN a 1 END", "Expected THEN but instead found 1 in filter expression"},
      {"CASE WHEN a THEN 1", "Missing END in filter expression"},
      {"x BETWEEN 1 OR 2", "Expected AND but instead found OR in filter expression"},
      {"Left = 1", "Expected ( but instead found = in filter expression"},
      {"UPPER(a", "Missing ) in filter expression"},
      {"x.", "Invalid expression . found  in filter expression"},
  };
  for (const Case& c : cases) EXPECT_EQ(FilterError(c.text).Message, c.message) << c.text;
  // With qualified names allowed the dot itself is accepted, so the complaint moves on to what
  // follows it. In the last row above, x. is refused at the dot.
  EXPECT_EQ(FilterError("c. = 1", pf::QualifiedNames).Message,
            "Expected identifier but instead found = in filter expression");
}

TEST(ExpressionParser, CaseBuildsWhenAndThenLists) {
  // The simple form is rewritten into the searched one: CASE x WHEN 1 becomes the condition x = 1.
  // Conditions and results go into two parallel lists, and the THEN list is one longer because its
  // last entry is the ELSE value, or a NULL constant when no ELSE is written.
  TExpTokenPtr simple = ParseFilter("CASE x WHEN 1 THEN 'a' END");
  EXPECT_EQ(Dump(simple.get()), "CASE(WHEN(=(x,1)),THEN('a',NULL))");
  TExpToken* condition = simple->GetArgument(0)->GetArgument(0);
  EXPECT_EQ(condition->Opcode, op::Equal);
  EXPECT_EQ(condition->Left()->Parent, condition) << "each WHEN has its own copy of the operand";
  EXPECT_EQ(simple->GetArgument(1)->GetArgument(1)->Text, "NULL");
  TExpTokenPtr searched = ParseFilter("CASE WHEN a > 1 THEN 1 WHEN a < 0 THEN 2 ELSE 3 END");
  EXPECT_EQ(Dump(searched.get()), "CASE(WHEN(>(a,1),<(a,0)),THEN(1,2,3))");
  EXPECT_EQ(searched->GetArgument(0)->Opcode, op::CaseWhenList);
  EXPECT_EQ(searched->GetArgument(1)->Opcode, op::CaseThenList);
  // With two WHENs the operand UPPER(x) must exist twice, since a token has one parent and is
  // owned by it. The addresses differ while the contents compare equal.
  TExpTokenPtr twoWhens = ParseFilter("CASE UPPER(x) WHEN 'A' THEN 1 WHEN 'B' THEN 2 END");
  TExpToken* whens = twoWhens->GetArgument(0);
  EXPECT_NE(whens->GetArgument(0)->Left(), whens->GetArgument(1)->Left());
  EXPECT_TRUE(SameExpression(whens->GetArgument(0)->Left(), whens->GetArgument(1)->Left()));
}

// The search has to go through function arguments and both CASE lists, not only operator operands:
// SUM sits inside ROUND, and COUNT inside the WHEN list.
TEST(ExpressionParser, AggregatesAreFoundAnywhereInATree) {
  EXPECT_TRUE(ContainsAggregate(ParseFilter("1 + ROUND(SUM(x), 2)", kSelectItem).get()));
  EXPECT_TRUE(ContainsAggregate(ParseFilter("CASE WHEN COUNT(*) > 1 THEN 1 END", kSelectItem).get()));
  EXPECT_FALSE(ContainsAggregate(ParseFilter("x + ROUND(y, 2)", kSelectItem).get()));
}

TEST(ExpressionParser, ColumnReferences) {
  // Brackets or double quotes turn a function word into a plain column name. The delimiters are
  // not part of Name, and blanks just inside the brackets are trimmed while the one between two
  // words stays.
  TExpTokenPtr bracketed = ParseFilter("[Left] = 1");
  EXPECT_EQ(bracketed->Left()->Kind, tk::ColumnName);
  EXPECT_EQ(bracketed->Left()->Name, "Left");
  EXPECT_EQ(ParseFilter("\"Left\" = 1")->Left()->Name, "Left");
  EXPECT_EQ(ParseFilter("[  First Name ] = 1")->Left()->Name, "First Name");

  TExpTokenPtr qualified = ParseFilter("customer.Name", pf::QualifiedNames);
  EXPECT_EQ(qualified->TableName, "customer");
  EXPECT_EQ(qualified->Name, "Name");
  EXPECT_EQ(qualified->Text, "customer.Name");
  // A table may be given as a file path. The directory part is dropped for either kind of slash,
  // and the .dat extension whatever its case, leaving customer; Text keeps the path as written.
  for (const char* text : {"\"C:\\Data\\customer.dat\".Name", "\"/home/me/data/customer.DAT\".[Name]"}) {
    TExpTokenPtr path = ParseFilter(text, pf::QualifiedNames);
    EXPECT_EQ(path->TableName, "customer") << text;
    EXPECT_EQ(path->Name, "Name") << text;
    EXPECT_EQ(path->Text, text);
  }
  // Names are short strings; the text keeps what was written.
  const std::string longName(300, 'n');
  TExpTokenPtr cut = ParseFilter("[" + longName + "]");
  EXPECT_EQ(cut->Name, longName.substr(0, 255));
  EXPECT_EQ(cut->Text, "[" + longName + "]");
  // The cut to 255 applies to the table name after the directory is removed; otherwise the result
  // would begin with the drive letter.
  TExpTokenPtr cutQualified = ParseFilter("\"C:\\" + longName + ".dat\"." + longName, pf::QualifiedNames);
  EXPECT_EQ(cutQualified->TableName, longName.substr(0, 255));
  EXPECT_EQ(cutQualified->Name, longName.substr(0, 255));
}

TEST(ExpressionParser, TokensCarryTheirPositionAndText) {
  TExpTokenPtr tree = ParseFilter("Name =\n  'x' AND\tAge>5");
  EXPECT_EQ(tree->Text, "AND");
  EXPECT_EQ(tree->Line, 2);
  EXPECT_EQ(tree->Column, 7);
  const TExpToken* constant = tree->Left()->Right();
  EXPECT_EQ(constant->Text, "'x'");
  EXPECT_EQ(constant->Line, 2);
  EXPECT_EQ(constant->Column, 3);
  EXPECT_EQ(tree->Right()->Right()->Column, 15);
  EXPECT_EQ(tree->Left()->Parent, tree.get());
}

TEST(ExpressionParser, DataTypeNames) {
  struct Case {
    const char* text;
    TEngineDataType type;
    TEngineSubType subType;
    std::size_t arguments;
  };
  // The last number is the argument count that the type leaves on the target. It is one more than
  // the numbers in brackets, 2 for CHAR(10) and 3 for NUMERIC(10, 2), which matches CAST, where
  // the value to convert comes first and the length after it. Types without brackets add nothing.
  const Case cases[] = {
      {"SMALLINT", dt::SmallInt, st::None, 0},     {"word", dt::Word, st::None, 0},
      {"INT", dt::Integer, st::None, 0},           {"INTEGER IDENTITY", dt::Integer, st::AutoInc, 0},
      {"AUTOINC", dt::Integer, st::AutoInc, 0},    {"LARGEINT", dt::LargeInt, st::None, 0},
      {"DECIMAL", dt::BCD, st::None, 0},           {"NUMERIC(10, 2)", dt::BCD, st::None, 3},
      {"FLOAT(8, 2)", dt::Float, st::None, 3},     {"MONEY", dt::Float, st::Money, 0},
      {"CHAR(10)", dt::String, st::FixedChar, 2},  {"CHARACTER(10)", dt::String, st::FixedChar, 2},
      {"VARCHAR(10)", dt::String, st::None, 2},    {"WIDECHAR(10)", dt::String, st::WideString, 2},
      {"GUID", dt::String, st::Guid, 0},           {"BINARY(8)", dt::Bytes, st::None, 2},
      {"VARBINARY(8)", dt::VarBytes, st::None, 2}, {"DATE", dt::Date, st::None, 0},
      {"TIME", dt::Time, st::None, 0},             {"TIMESTAMP", dt::Timestamp, st::None, 0},
      {"BIT", dt::Boolean, st::None, 0},           {"LONGVARBINARY", dt::Blob, st::None, 0},
      {"MEMO", dt::Blob, st::Memo, 0},             {"GRAPHIC", dt::Blob, st::Graphic, 0},
  };
  for (const Case& c : cases) {
    TExpressionParser parser;
    testing::SetUpFilterParser(parser);
    parser.SetText(c.text, 1, 1);
    parser.NextToken();
    // A fresh target for each row: the arguments and the subtype are written into it, so a reused
    // one would carry over the previous row's values.
    TExpToken target;
    EXPECT_TRUE(parser.ParseDataType(target, 0, TDataTypeName::Required)) << c.text;
    EXPECT_TRUE(parser.IsTokenType(tt::EndOfText)) << c.text;
    EXPECT_EQ(target.DataType, c.type) << c.text;
    EXPECT_EQ(target.SubType, c.subType) << c.text;
    EXPECT_EQ(target.ArgumentCount(), c.arguments) << c.text;
  }
  TExpressionParser parser;
  testing::SetUpFilterParser(parser);
  parser.SetText("NUMBER", 1, 1);
  parser.NextToken();
  TExpToken target;
  // An optional type name that is not recognised returns false and leaves the current token alone,
  // so the caller can go on to read it as something else. The required call below relies on that,
  // as it meets the same word and raises.
  EXPECT_FALSE(parser.ParseDataType(target, 0, TDataTypeName::Optional));
  EXPECT_TRUE(parser.IsKeyword("NUMBER")) << "nothing consumed";
  EXPECT_EQ(Capture([&] { parser.ParseDataType(target, 0, TDataTypeName::Required); }).Message,
            "Expected SQL data type but instead found NUMBER in filter expression");
  EXPECT_EQ(FilterError("CAST(a AS CHAR)").Message, "Expected ( but instead found ) in filter expression");
}

class TCatalog : public ICustomFunctionCatalog {
 public:
  // Returns the first declaration whose name matches without regard to case, or null if there is
  // none. Lengths are compared first because strncasecmp looks at name.size() characters only, so
  // a shorter name would otherwise match a longer declaration that begins with it.
  const TCustomFunctionDecl* FindCustomFunction(const std::string& name) const override {
    for (const auto& declaration : Declarations) {
      if (declaration.GetName().size() == name.size() &&
          strncasecmp(declaration.GetName().c_str(), name.c_str(), name.size()) == 0) {
        return &declaration;
      }
    }
    return nullptr;
  }
  // Lookups hand out pointers into this vector, and a later push_back may move its elements. Fill
  // it before parsing starts.
  std::vector<TCustomFunctionDecl> Declarations;
};

TEST(ExpressionParser, CustomFunctionsTakeTheirDeclaredArguments) {
  TCatalog catalog;
  catalog.Declarations.push_back(
      testing::MakeCustomFunction("Discount", dt::Float, st::Money, {{dt::Integer, st::None}, {dt::String, st::None}}));
  catalog.Declarations.push_back(testing::MakeCustomFunction("Today", dt::Date, st::None, {}));
  catalog.Declarations.push_back(testing::MakeCustomFunction("Left", dt::Integer, st::None, {}));
  // The parser lives only as long as one call, while the tree is returned and examined afterwards.
  // The catalog is captured by reference and outlives both.
  auto parse = [&](const std::string& text) {
    TExpressionParser parser;
    testing::SetUpFilterParser(parser);
    parser.CustomFunctions = &catalog;
    return testing::ParseText(parser, text, pf::Predicates);
  };
  TExpTokenPtr tree = parse("discount(1, 'a')");
  EXPECT_EQ(tree->Opcode, op::CustomFunction);
  EXPECT_EQ(tree->Text, "discount");
  EXPECT_EQ(tree->DataType, dt::Float);
  EXPECT_EQ(tree->SubType, st::Money);
  EXPECT_EQ(tree->Size(), 8);
  EXPECT_EQ(tree->ArgumentCount(), 2u);
  // The size follows from the declared result type: 4 bytes for a Date, 8 for the Float above.
  EXPECT_EQ(parse("Today()")->Size(), 4);
  // The catalog also declares a Left, without arguments. Getting op::Left with two arguments shows
  // that it was not consulted for this word.
  EXPECT_EQ(parse("LEFT(a, 1)")->Opcode, op::Left) << "built-in words come first";
  // A custom function always needs its brackets, even with no arguments, unlike the built-in RAND
  // or CURRENT_DATE.
  EXPECT_EQ(Capture([&] { parse("Today"); }).Message, "Missing ( in filter expression");
  EXPECT_EQ(Capture([&] { parse("Discount(1)"); }).Message, "Expected , but instead found ) in filter expression");
  EXPECT_EQ(Capture([&] { parse("Discount(1, 'a', 2)"); }).Message,
            "Expected ) but instead found , in filter expression");
}

// Query block that records how the parser drives it: the role, the live flag, the outer query, and
// whether it was already the parser's current query when Parse began. It reads its SQL token by
// token without interpreting it.
class TFakeQuery : public IExprQuery {
 public:
  void AddSubQuery(std::unique_ptr<IExprQuery> subQuery) override { SubQueries.push_back(std::move(subQuery)); }
  void SetSubQueryRole(std::uint8_t role) override { Role = role; }
  void SetRequestLive(bool live) override { RequestLive = live; }
  // Starts with SELECT as the current token and stops at the closing bracket without consuming it,
  // because the bracket belongs to the IN expression that called. CheckKeyword does not advance,
  // so the marked text begins with SELECT itself. The scan ends at the first bracket, so a text
  // with inner brackets would be cut short.
  void Parse(TExpressionParser& parser, IExprQuery* outerQuery) override {
    Outer = outerQuery;
    SeenAsCurrent = OwnerQuery(parser.CurrentQuery) == this;
    parser.CheckKeyword("SELECT");
    parser.MarkTextStart();
    while (!parser.IsTokenType(')') && !parser.IsTokenType(tt::EndOfText)) {
      // The word FAIL provokes an error from the middle of a sub-query, which is how the restore
      // of the current query is tested.
      if (parser.IsKeyword("FAIL")) parser.RaiseExpected("FROM", false);
      parser.NextToken();
    }
    Text = parser.GetMarkedText();
  }
  std::string GetSQLText() const override { return Text; }
  TSourceTable* AddFunctionTable(const std::string& name) override {
    FunctionTables.push_back(name);
    return reinterpret_cast<TSourceTable*>(&FunctionTables.back());
  }

  std::vector<std::unique_ptr<IExprQuery>> SubQueries;
  std::vector<std::string> FunctionTables;
  std::uint8_t Role = 0;
  bool RequestLive = false;
  bool SeenAsCurrent = false;
  IExprQuery* Outer = nullptr;
  std::string Text;
};

class TFakeStatement : public IExprStatement {
 public:
  std::unique_ptr<IExprQuery> CreateQuery() override { return std::make_unique<TFakeQuery>(); }
  // Keeps plain pointers: the tokens belong to the expression tree, so the list may be read only
  // while that tree is alive.
  void AddParameterToken(TExpToken* token) override { Parameters.push_back(token); }
  std::vector<TExpToken*> Parameters;
};

// Parser set up for SQL statements instead of filters. Statement and Query come before Parser
// because the parser is constructed with the statement's address; members are destroyed in
// reverse, so both also outlive it.
struct TSqlParser {
  TFakeStatement Statement;
  TFakeQuery Query;
  TExpressionParser Parser{&Statement};
  TSqlParser() {
    Parser.ErrorCode = err::SqlParseError;
    Parser.ContextText = "SQL statement";
    Parser.CurrentQuery = &Query;
  }
};

TEST(ExpressionParser, InSubQueryIsParsedByANewQueryBlock) {
  TSqlParser sql;
  TExpTokenPtr tree = testing::ParseText(sql.Parser, "x NOT IN (SELECT a\nFROM t) AND y = 1", 60);
  const TExpToken* in = tree->Left();
  EXPECT_EQ(in->Opcode, op::NotInSubQuery);
  ASSERT_EQ(sql.Query.SubQueries.size(), 1u);
  auto* subQuery = static_cast<TFakeQuery*>(sql.Query.SubQueries[0].get());
  EXPECT_EQ(subQuery->Role, 2);
  EXPECT_TRUE(subQuery->RequestLive);
  EXPECT_TRUE(subQuery->SeenAsCurrent);
  EXPECT_EQ(subQuery->Outer, &sql.Query);
  // The sub-query is not a child in the tree. The second argument is a column token whose Owner
  // leads to the new query block, and the block itself is held by the outer query's SubQueries.
  const TExpToken* holder = in->GetArgument(1);
  EXPECT_EQ(holder->Kind, tk::ColumnName);
  EXPECT_EQ(OwnerQuery(holder->Owner), subQuery);
  // The line break between a and FROM is missing from the marked text, so the two words run
  // together. Spans quoted in an operator's text, such as NOT and LIKE in the test above, keep
  // theirs.
  EXPECT_EQ(holder->Text, "SELECT aFROM t");
  // After the closing bracket the outer query is current again, and tokens read from then on, like
  // the AND and its right side, belong to it.
  EXPECT_EQ(OwnerQuery(sql.Parser.CurrentQuery), &sql.Query);
  EXPECT_EQ(OwnerQuery(tree->Owner), &sql.Query);
  EXPECT_EQ(tree->Right()->Parent, tree.get());
}

TEST(ExpressionParser, FailedSubQueryRestoresTheCurrentQuery) {
  TSqlParser sql;
  // The exception passes through the code that had switched the current query, so the switch has
  // to be undone during unwinding and not just on the normal way out.
  TRaised raised = Capture([&] { testing::ParseText(sql.Parser, "x IN (SELECT FAIL)", 60); });
  EXPECT_EQ(raised.What, "Tarn Engine Error # 11949 SQL parsing error - Expected FROM but instead found FAIL in SQL "
                         "statement at line 1, column 14");
  EXPECT_EQ(OwnerQuery(sql.Parser.CurrentQuery), &sql.Query);
  EXPECT_EQ(sql.Query.SubQueries.size(), 1u) << "the partial query stays with its owner";
}

// A query block whose SELECT is one expression, so that sub-queries nest.
class TExpressionQuery : public TFakeQuery {
 public:
  // Hands the SELECT item back to the same parser, so an IN inside it creates the next query block
  // through the statement. Unlike the base version it must step over SELECT itself, as
  // ParseExpression expects to start on the item's first token.
  void Parse(TExpressionParser& parser, IExprQuery*) override {
    parser.CheckKeyword("SELECT");
    parser.NextToken();
    Item = parser.ParseExpression(60);
  }
  TExpTokenPtr Item;
};

class TExpressionStatement : public TFakeStatement {
 public:
  std::unique_ptr<IExprQuery> CreateQuery() override { return std::make_unique<TExpressionQuery>(); }
};

TEST(ExpressionParser, NestedSubQueriesAreBounded) {
  TExpressionStatement statement;
  TExpressionQuery query;
  TExpressionParser parser{&statement};
  parser.ErrorCode = err::SqlParseError;
  parser.ContextText = "SQL statement";
  parser.CurrentQuery = &query;
  std::string text;
  // Three levels are closed by three brackets around the innermost 1. The 5000 levels further down
  // are never closed, but the depth error comes before the end of the text is reached.
  for (int i = 0; i < 3; ++i) text += "x IN (SELECT ";
  text += "1" + std::string(3, ')');
  TExpTokenPtr tree = testing::ParseText(parser, text, 60);
  EXPECT_EQ(tree->Opcode, op::InSubQuery);
  text.clear();
  for (int i = 0; i < 5000; ++i) text += "x IN (SELECT ";
  // The nesting count carries on from one query block into the next; if each block began at zero,
  // no single one would be deep enough to fail. Afterwards the outermost query must be current
  // again, however many levels were unwound.
  EXPECT_EQ(Capture([&] { testing::ParseText(parser, text, 60); }).Message,
            "Expression nested too deeply in SQL statement");
  EXPECT_EQ(OwnerQuery(parser.CurrentQuery), &query);
}

TEST(ExpressionParser, HugeExpressionsEndInParseErrors) {
  // Breadth has a limit of its own: the list has 120001 items but hardly any depth, so the nesting
  // check would not stop it.
  std::string list = "x IN (1";
  for (int i = 0; i < 120000; ++i) list += ",1";
  EXPECT_EQ(FilterError(list + ")").Message, "Expression too large in filter expression");
  // The text is short but the tree is not. The operand has 501 columns and 500 plus signs, 1001
  // tokens, and each of the 200 WHENs gets its own copy, which makes over 200000. The size limit
  // has to count copied tokens as well as those read.
  std::string operand = "x";
  for (int i = 0; i < 500; ++i) operand += " + x";
  std::string simpleCase = "CASE " + operand;
  for (int i = 0; i < 200; ++i) simpleCase += " WHEN 1 THEN 2";
  EXPECT_EQ(FilterError(simpleCase + " END").Message, "Expression too large in filter expression");
  // Each expression of a text counts for itself.
  TExpressionParser parser;
  testing::SetUpFilterParser(parser);
  std::string items = "1";
  // Each half has 60001 items, so the text as a whole holds more than the list refused above. It
  // passes because the count starts again with each ParseExpression call.
  for (int i = 0; i < 60000; ++i) items += ",1";
  parser.SetText(items + ";" + items, 1, 1);
  parser.NextToken();
  for (int round = 0; round < 2; ++round) {
    do {
      TExpTokenPtr item = parser.ParseExpression(0);
    } while (parser.SkipTokenType(','));
    // Moves from the first half to the second. In the second round there is no semicolon left, and
    // the call changes nothing.
    parser.SkipTokenType(';');
  }
  EXPECT_TRUE(parser.IsTokenType(tt::EndOfText));
}

TEST(ExpressionParser, ParameterMarkersJoinTheStatementInOrder) {
  TSqlParser sql;
  TExpTokenPtr tree = testing::ParseText(sql.Parser, "a = ? OR b BETWEEN ? AND ?", 44);
  ASSERT_EQ(sql.Statement.Parameters.size(), 3u);
  // The statement holds the very tokens that sit in the tree, in the order of the markers in the
  // text: first the right side of a = ?, then the two BETWEEN bounds, which are arguments 1 and 2.
  EXPECT_EQ(sql.Statement.Parameters[0], tree->Left()->Right());
  EXPECT_EQ(sql.Statement.Parameters[2], tree->Right()->GetArgument(2));
  // A marker has neither value nor type yet, so it reads as null with an unknown type.
  EXPECT_TRUE(sql.Statement.Parameters[1]->IsNull);
  EXPECT_EQ(sql.Statement.Parameters[1]->DataType, dt::Unknown);
}

TEST(ExpressionParser, HostileTextsEndInParseErrors) {
  // Recursion must end in an error and not in an exhausted stack. Brackets, function calls, signs
  // and NOT are tried separately because each could nest by a path of its own.
  const std::string deep = std::string(10000, '(') + "a" + std::string(10000, ')');
  TRaised raised = FilterError(deep);
  EXPECT_EQ(raised.Code, 10051);
  EXPECT_EQ(raised.Message, "Expression nested too deeply in filter expression");
  std::string functions;
  for (int i = 0; i < 10000; ++i) functions += "UPPER(";
  EXPECT_EQ(FilterError(functions + "a").Message, "Expression nested too deeply in filter expression");
  std::string signs;
  for (int i = 0; i < 10000; ++i) signs += "-(";
  EXPECT_EQ(FilterError(signs).Message, "Expression nested too deeply in filter expression");
  std::string negations;
  for (int i = 0; i < 10000; ++i) negations += "NOT (";
  EXPECT_EQ(FilterError(negations + "a").Message, "Expression nested too deeply in filter expression");
  // Each bracket opens one level, and so does the primary inside the last.
  const int levels = TExpressionParser::MaxNestingDepth;
  // With levels - 1 brackets the name inside takes the last permitted level, so the text just
  // fits; one more bracket pushes the name over the limit.
  EXPECT_EQ(ParseFilter(std::string(levels - 1, '(') + "a" + std::string(levels - 1, ')'))->Name, "a");
  EXPECT_EQ(FilterError(std::string(levels, '(') + "a" + std::string(levels, ')')).Message,
            "Expression nested too deeply in filter expression");

  // The parser is usable again after a failure.
  TExpressionParser parser;
  testing::SetUpFilterParser(parser);
  // Repeated failures would add up if the depth count were not taken back when an exception leaves
  // the parser. The 200 brackets parsed after them would then fail too.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(Capture([&] { testing::ParseText(parser, deep, pf::Predicates); }).Message,
              "Expression nested too deeply in filter expression");
  }
  const std::string nearLimit = std::string(200, '(') + "a" + std::string(200, ')');
  EXPECT_EQ(testing::ParseText(parser, nearLimit, pf::Predicates)->Name, "a");

  // A moderately deep text still parses.
  const std::string nested = std::string(100, '(') + "a" + std::string(100, ')');
  EXPECT_EQ(ParseFilter(nested)->Name, "a");
  std::string longChain = "a = 1";
  // A chain of 501 comparisons at one level gives a tree leaning far to the left, but it opens no
  // brackets and so does not run into the nesting limit.
  for (int i = 0; i < 500; ++i) longChain += " OR a = 1";
  EXPECT_EQ(ParseFilter(longChain)->Opcode, op::Or);

  // Unfinished constructs, lone delimiters and bytes outside plain text, with every flag set so
  // that no error comes merely from a missing permission.
  for (const char* text : {")", "((a)", "a = ", "'", "\"", "[", "#", "a IN (", "a IN (1,", "CASE", "CAST(",
                           "x = 'unterminated", "\x01\x02\x03", "a = \xFF"}) {
    EXPECT_EQ(FilterError(text, kAll).Code, 10051) << text;
  }
}

TEST(ExpressionParser, RandomBytesNeverEscapeAsAnythingButParseErrors) {
  // The fixed seed makes the run repeatable: mt19937 yields the same sequence on every standard
  // library, so a failing round can be reproduced.
  std::mt19937 random(20261212);
  const std::string alphabet = "()[]'\"#.,*?+-|<>=/ \n\r\t0123456789eEaxNOTANDORINLIKEBETWEENCASEWHENTHENSELECT";
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) {
      // About one character in four is an arbitrary byte, zero included. The rest come from an
      // alphabet of delimiters, digits and keyword letters, which gets more texts past the first
      // token.
      text += (random() % 4 == 0) ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
    }
    // A text that happens to be valid passes without further checks. Only the engine's own
    // exception is caught, so any other type leaves the test body and is reported as a failure.
    try {
      TExpressionParser parser;
      testing::SetUpFilterParser(parser);
      parser.SetText(text, 1, 1);
      parser.NextToken();
      // The result is held by a smart pointer and released at the end of the block. Random flags
      // vary which constructs are open to the same kind of text.
      TExpTokenPtr tree = parser.ParseExpression(static_cast<std::uint8_t>(random() % 64));
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorCode, 10051);
      EXPECT_GE(e.ErrorColumn, 1);
    }
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
