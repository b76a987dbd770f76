// The evaluator's walk: short-circuits, LIKE, IN, BETWEEN, columns and the
// flags every evaluation resets.
#include "engine/expr/Evaluator.h"

#include <climits>

#include <gtest/gtest.h>

#include "EvalTestSupport.h"
#include "engine/base/EngineError.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// The read counts show the order of evaluation: the right operand comes first, and the left one is
// read only if the right one leaves the answer open.
TEST(Evaluator, AndDecidesOnTheRightOperandFirst) {
  TTestRecord record;
  record.Set("a", BoolC(true)).Set("b", BoolC(false));
  // a AND b with b false: a is never read.
  auto tree = Binary(op::And, dt::Boolean, Col("a", dt::Boolean), Col("b", dt::Boolean));
  // Each tree gets a new reader, so its counts start from zero.
  TRecordReader reader;
  EvaluateExpression(*tree, ContextFor(&record, reader));
  EXPECT_EQ(ReadTokenWord(*tree), 0);
  EXPECT_EQ(reader.Reads["a"], 0);
  EXPECT_EQ(reader.Reads["b"], 1);
  // b OR a with a true: b is never read.
  auto orTree = Binary(op::Or, dt::Boolean, Col("b", dt::Boolean), Col("a", dt::Boolean));
  TRecordReader orReader;
  EvaluateExpression(*orTree, ContextFor(&record, orReader));
  EXPECT_EQ(ReadTokenWord(*orTree), 1);
  EXPECT_EQ(orReader.Reads["b"], 0);
  // Both operands read when the right one does not decide.
  auto both = Binary(op::And, dt::Boolean, Col("a", dt::Boolean), Col("a", dt::Boolean));
  TRecordReader bothReader;
  EvaluateExpression(*both, ContextFor(&record, bothReader));
  EXPECT_EQ(ReadTokenWord(*both), 1);
  // The two operands are separate tokens for one column, so two reads mean that both were
  // evaluated.
  EXPECT_EQ(bothReader.Reads["a"], 2);
}

// Predicates give plain true or false here, not a third unknown state: a NULL column fails LIKE
// and therefore passes NOT LIKE.
TEST(Evaluator, LikeWithNullsAndEscapes) {
  TTestRecord none;
  auto like = Ext(op::Like, Args(Col("x", dt::String, 20), StrC("ab%")));
  EXPECT_FALSE(EvalBool(*like, &none));
  auto notLike = Ext(op::NotLike, Args(Col("x", dt::String, 20), StrC("ab%")));
  EXPECT_TRUE(EvalBool(*notLike, &none));

  struct TCase {
    const char* Text;
    const char* Pattern;
    // Null means that LIKE gets no third argument, so the pattern has no escape character.
    const char* Escape;
    bool Matches;
  };
  // An escape turns the wildcard after it into a plain character: 'a!_c' matches "a_c" but not
  // "abc". A pattern ending in a lone escape, 'abc!', does not match "abc". In 'a%%b' both
  // wildcards may match nothing, so "ab" fits.
  const TCase cases[] = {
      {"a%b", "a\\%b", "\\", true},  {"axb", "a\\%b", "\\", false}, {"abc", "a_c", nullptr, true},
      {"abbc", "a_c", nullptr, false}, {"abc", "%", nullptr, true},  {"xaby", "%ab%", nullptr, true},
      {"a_c", "a!_c", "!", true},     {"abc", "a!_c", "!", false},  {"abc", "abc!", "!", false},
      {"aaab", "%a%b", nullptr, true}, {"ab", "a%%b", nullptr, true}, {"ba", "a%", nullptr, false},
  };
  for (const TCase& c : cases) {
    auto args = Args(StrC(c.Text), StrC(c.Pattern));
    if (c.Escape != nullptr) args.push_back(StrC(c.Escape));
    auto tree = Ext(op::Like, std::move(args));
    EXPECT_EQ(EvalBool(*tree), c.Matches) << c.Text << " LIKE " << c.Pattern;
  }
}

// A NULL x finds the NULL in the list and gives true. For x = 2 that same NULL does not make the
// answer unknown; the result is false.
TEST(Evaluator, InListWithNullsStopsAtTheFirstMatch) {
  TTestRecord nullX;
  TTestRecord one;
  one.Set("x", IntC(1)).Set("y", IntC(5));
  TTestRecord two;
  two.Set("x", IntC(2)).Set("y", IntC(5));
  // Builds a new tree on each call, so no evaluation sees flags or values left by the one before.
  const auto inList = [] { return Ext(op::InList, Args(Col("x", dt::Integer), IntC(1), NullC())); };
  EXPECT_TRUE(EvalBool(*inList(), &nullX));
  EXPECT_TRUE(EvalBool(*inList(), &one));
  EXPECT_FALSE(EvalBool(*inList(), &two));
  auto notIn = Ext(op::NotInList, Args(Col("x", dt::Integer), IntC(1), IntC(2)));
  // The list holds no NULL, so a NULL x differs from both items and NOT IN is true.
  EXPECT_TRUE(EvalBool(*notIn, &nullX));
  EXPECT_FALSE(EvalBool(*notIn, &two));
  // x IN (1, y): y is not read when x = 1.
  auto lazy = Ext(op::InList, Args(Col("x", dt::Integer), IntC(1), Col("y", dt::Integer)));
  TRecordReader reader;
  EvaluateExpression(*lazy, ContextFor(&one, reader));
  EXPECT_EQ(ReadTokenWord(*lazy), 1);
  EXPECT_EQ(reader.Reads["y"], 0);
}

// NULL counts as equal to NULL, so three NULLs lie between each other. With only the lower bound
// NULL, 5 is not in the range, and NOT BETWEEN is the exact opposite.
TEST(Evaluator, BetweenWithNulls) {
  EXPECT_TRUE(EvalBool(*Ext(op::Between, Args(IntC(5), IntC(1), IntC(9)))));
  EXPECT_FALSE(EvalBool(*Ext(op::Between, Args(IntC(10), IntC(1), IntC(9)))));
  EXPECT_TRUE(EvalBool(*Ext(op::Between, Args(NullC(), NullC(), NullC()))));
  EXPECT_FALSE(EvalBool(*Ext(op::Between, Args(IntC(5), NullC(), IntC(9)))));
  EXPECT_TRUE(EvalBool(*Ext(op::NotBetween, Args(IntC(5), NullC(), IntC(9)))));
  EXPECT_TRUE(EvalBool(*Ext(op::Between, Args(StrC("b"), StrC("a"), StrC("c")))));
}

TEST(Evaluator, InSubQueryCountsTheSubQueryRecords) {
  // Exists only to give the operand an owner to point at. The count comes from the services
  // double, so nothing here has to run a query.
  struct TQuery : IExprQuery {
    void AddSubQuery(std::unique_ptr<IExprQuery>) override {}
    void SetSubQueryRole(std::uint8_t) override {}
    void SetRequestLive(bool) override {}
    void Parse(TExpressionParser&, IExprQuery*) override {}
    std::string GetSQLText() const override { return "SELECT 1 FROM t"; }
    TSourceTable* AddFunctionTable(const std::string&) override { return nullptr; }
  } subQuery;
  // The operand carries its subquery in Owner rather than a value. The explicit size of 1 keeps
  // Col from looking up the largest size of an Unknown type.
  auto holder = Col("", dt::Unknown, 1);
  holder->Owner = static_cast<IExprQuery*>(&subQuery);
  auto in = Ext(op::InSubQuery, Args(IntC(1), std::move(holder)));
  TServicesDouble services;
  services.SubQueryCount = 2;
  EXPECT_EQ(ReadTokenWord(Eval(*in, nullptr, &services)), 1);
  // The same tree is evaluated again with a new count, so an answer kept from the first time would
  // show up as a failure.
  services.SubQueryCount = 0;
  EXPECT_EQ(ReadTokenWord(Eval(*in, nullptr, &services)), 0);
  // The count is still 0, which makes NOT IN true.
  in->Opcode = op::NotInSubQuery;
  EXPECT_EQ(ReadTokenWord(Eval(*in, nullptr, &services)), 1);
  // Three evaluations make three calls: the count is asked for each time.
  EXPECT_EQ(services.SubQueryCalls, 3);
}

TEST(Evaluator, AColumnWithoutCallbackRaisesTheParsingError) {
  auto column = Col("Amount", dt::Integer);
  try {
    // The context has no field callback, so there is no way to read the column. The error must
    // name it, and its line is 0 because Col gives the token no position.
    EvaluateExpression(*column, TEvaluationContext{});
    FAIL() << "no error";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::SqlParseError);
    EXPECT_EQ(e.ErrorDetail, "Internal error: Column \"Amount\" specified illegally");
    EXPECT_EQ(e.ErrorLine, 0);
  }
}

TEST(Evaluator, ANullColumnNeverShowsAnOldBuffer) {
  // The reader fills the buffer of a missing value with 'x' and reports
  // NULL: comparisons see the empty text, arithmetic a NULL.
  TTestRecord none;
  // The empty text sorts before "a", so the answer is true. Had the leftover 'x' bytes been
  // compared, it would be false.
  auto less = Compare(op::Less, Col("name", dt::String, 20), StrC("a"));
  EXPECT_TRUE(EvalBool(*less, &none));
  auto column = Col("name", dt::String, 20);
  Eval(*column, &none);
  EXPECT_TRUE(column->IsNull);
  EXPECT_EQ(TextValue(*column), "");
}

// For a constant the null flag is part of its value and must survive. For an operator it is a
// result, so it is worked out anew: 4 + 1 clears the NULL set beforehand. The conversion flag is
// cleared for both.
TEST(Evaluator, FlagsAreResetOnEveryEvaluation) {
  auto constant = IntC(3);
  constant->IsNull = true;
  constant->ConversionFailed = true;
  Eval(*constant);
  EXPECT_TRUE(constant->IsNull) << "a constant keeps its null flag";
  EXPECT_FALSE(constant->ConversionFailed);

  TTestRecord record;
  record.Set("x", IntC(4));
  auto sum = Binary(op::Add, dt::Integer, Col("x", dt::Integer), IntC(1));
  sum->IsNull = true;
  sum->ConversionFailed = true;
  Eval(*sum, &record);
  EXPECT_FALSE(sum->IsNull);
  EXPECT_FALSE(sum->ConversionFailed);
  EXPECT_EQ(ReadTokenInt32(*sum), 5);
}

TEST(Evaluator, TextConcatenationSizesItsResult) {
  TTestRecord record;
  const std::string longText(3000, 'q');
  record.Set("a", StrC(longText)).Set("b", StrC("!"));
  // The result has 3,001 characters, and Binary gave the token no size, so the evaluator has to
  // enlarge the buffer before it joins the texts.
  auto joined = Binary(op::Add, dt::String, Col("a", dt::String, 3001), Col("b", dt::String, 2));
  Eval(*joined, &record);
  EXPECT_EQ(TextValue(*joined), longText + "!");
  EXPECT_FALSE(joined->IsNull);
}

TEST(Evaluator, ComparesTextsUnderTheCompareLengthOfACompareOperator) {
  auto prefix = Compare(op::Equal, StrC("Smith"), StrC("Sm"));
  // Compare builds a BinaryOperator, so the kind is changed to the one whose CompareLength is
  // under test.
  prefix->Kind = tk::CompareOperator;
  // Only the first two characters count, so "Smith" equals "Sm". With length 0, below, the whole
  // texts are compared and differ.
  prefix->CompareLength = 2;
  EXPECT_TRUE(EvalBool(*prefix));
  prefix->CompareLength = 0;
  EXPECT_FALSE(EvalBool(*prefix));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
