// The built-in functions and the call of custom functions.
#include "CustomFunctionSupport.h"
#include "engine/expr/Functions.h"

#include <climits>
#include <cmath>

#include <gtest/gtest.h>

#include "EvalTestSupport.h"
#include "ParserTestSupport.h"
#include "engine/base/EngineError.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Parses a function call; a root type left open by the parser is set to
// ResultType (what the type checker would give).
TExpTokenPtr Parsed(const std::string& text, TEngineDataType resultType = dt::Unknown, std::int32_t size = 0) {
  TExpTokenPtr tree = ParseFilter(text);
  // With no type given the root keeps what the parser set, so a case that reads the value as
  // Integer, LargeInt or text also checks that type.
  if (tree && resultType != dt::Unknown) {
    tree->DataType = resultType;
    // A text result needs its size passed in. The size counts the terminating zero, so 10 leaves
    // room for nine characters.
    tree->SetDataSize(size > 0 ? size : static_cast<std::int32_t>(GetMaxValueSize(resultType, st::None)));
  }
  return tree;
}

// A null Expected and an empty one are different outcomes: null demands IsNull, while "" would
// demand a value that is present but has no characters.
struct TTextCase {
  const char* Expression;
  const char* Expected;  // nullptr: NULL
};

TEST(StringFunctions, GiveTheTextOrNull) {
  // Bounds are clamped, not refused: a start of 0 counts as 1, a length past the end stops at the
  // end, and a start past the end gives NULL. An empty result becomes NULL in these rows, as in
  // LEFT('abc', 0) or REPLACE('an' WITH '' IN 'an'). REPLACE goes left to right and does not
  // rescan what it wrote: in 'aaaaa' the pairs at 1 and 3 each become 'b' and the last 'a' stays,
  // giving "bba".
  const TTextCase cases[] = {
      {"SUBSTRING('abcdef' FROM 3 FOR 2)", "cd"},
      {"SUBSTRING('abcdef' FROM 0 FOR 2)", "ab"},
      {"SUBSTRING('abcdef' FROM 3)", "cdef"},
      {"SUBSTRING('abcdef' FROM 7)", nullptr},
      {"SUBSTRING('abcdef' FROM 2 FOR -1)", nullptr},
      {"SUBSTRING('abcdef' FROM 5 FOR 10)", "ef"},
      {"SUBSTRING('abcdef' FROM 2 FOR 2000000000)", "bcdef"},
      {"LEFT('abc', 5)", "abc"},
      {"LEFT('abc', 2)", "ab"},
      {"LEFT('abc', 0)", nullptr},
      {"LEFT('abc', -3)", nullptr},
      {"RIGHT('abc', 2)", "bc"},
      {"RIGHT('abc', 5)", "abc"},
      {"RIGHT('abc', 2000000000)", "abc"},
      {"REPEAT('ab', 3)", "ababab"},
      {"REPEAT('ab', 0)", nullptr},
      {"REPEAT('ab', -2)", nullptr},
      {"REPLACE('a' WITH 'xy' IN 'banana')", "bxynxynxy"},
      {"REPLACE('an' WITH '' IN 'an')", nullptr},
      {"REPLACE('aa' WITH 'b' IN 'aaaaa')", "bba"},
      {"REPLACE('x' WITH 'x' IN 'xyz')", "xyz"},
      {"TRIM(BOTH '*' FROM '**ab**')", "ab"},
      {"TRIM(LEADING '*' FROM '**ab**')", "ab**"},
      {"TRIM(TRAILING '*' FROM '**ab**')", "**ab"},
      {"LTRIM('  ab ')", "ab "},
      {"RTRIM('  ab ')", "  ab"},
      {"ALLTRIM('  ab ')", "ab"},
      {"TRIM(LEADING 'x' FROM 'xxx')", nullptr},
      {"UPPER('abc')", "ABC"},
      {"LOWER('AbC')", "abc"},
      {"UPPER('')", nullptr},
      {"CONCAT('ab', '')", "ab"},
      {"CONCAT('ab' WITH 'cd')", "abcd"},
  };
  for (const TTextCase& c : cases) {
    TExpTokenPtr tree = Parsed(c.Expression);
    // An assertion that ends the test, because the next lines dereference the tree.
    ASSERT_TRUE(tree) << c.Expression;
    Eval(*tree);
    if (c.Expected == nullptr) {
      EXPECT_TRUE(tree->IsNull) << c.Expression << " gave '" << TextValue(*tree) << "'";
    } else {
      EXPECT_FALSE(tree->IsNull) << c.Expression;
      EXPECT_EQ(TextValue(*tree), c.Expected) << c.Expression;
      // The result's size is that of the text found, not the room reserved for it, and it includes
      // the terminating zero: "cd" has size 3.
      EXPECT_EQ(tree->Size(), static_cast<std::int32_t>(std::strlen(c.Expected)) + 1) << c.Expression;
    }
  }
  // CONCAT of two NULL texts is the empty text, not NULL.
  TExpTokenPtr nulls = Parsed("CONCAT('', '')");
  // Empty literals count as NULL texts, so this is the one case here where a text function gives a
  // present value of no characters. UPPER('') in the table above gives NULL instead.
  Eval(*nulls);
  EXPECT_FALSE(nulls->IsNull);
  EXPECT_EQ(TextValue(*nulls), "");
}

// How each string function treats a NULL text argument.
TEST(StringFunctions, NullTextArguments) {
  // The cases hold builders, not trees. The lambdas capture nullText by reference, so they must
  // run inside this test body.
  struct TCase {
    const char* Name;
    std::function<TExpTokenPtr()> Build;
    const char* Expected;  // nullptr: NULL
  };
  // A NULL that still has the type String, unlike the bare NULL of a parsed expression. Each call
  // makes a new token, so no two trees share one.
  const auto nullText = [] { return NullC(dt::String, 10); };
  // The trees are put together by hand, so the arguments stand in the order the evaluator expects.
  // The trim function takes the characters to remove first and the text second, which is why the
  // NULL is the second argument of ALLTRIM.
  const TCase cases[] = {
      {"UPPER(NULL)", [&] { return Fn(op::Upper, dt::String, Args(nullText())); }, nullptr},
      {"LOWER(NULL)", [&] { return Fn(op::Lower, dt::String, Args(nullText())); }, nullptr},
      {"CONCAT('ab', NULL)", [&] { return Fn(op::Concat, dt::String, Args(StrC("ab"), nullText())); }, "ab"},
      {"CONCAT(NULL, 'cd')", [&] { return Fn(op::Concat, dt::String, Args(nullText(), StrC("cd"))); }, "cd"},
      {"SUBSTRING(NULL FROM 1)", [&] { return Fn(op::Substring, dt::String, Args(nullText(), IntC(1))); }, nullptr},
      {"LEFT(NULL, 2)", [&] { return Fn(op::Left, dt::String, Args(nullText(), IntC(2))); }, nullptr},
      {"ALLTRIM(NULL)", [&] { return Fn(op::TrimBoth, dt::String, Args(StrC(" "), nullText())); }, nullptr},
  };
  for (const TCase& c : cases) {
    TExpTokenPtr tree = c.Build();
    Eval(*tree);
    if (c.Expected == nullptr) {
      EXPECT_TRUE(tree->IsNull) << c.Name << " gave '" << TextValue(*tree) << "'";
    } else {
      EXPECT_FALSE(tree->IsNull) << c.Name;
      EXPECT_EQ(TextValue(*tree), c.Expected) << c.Name;
    }
  }
  // LENGTH, POS and OCCURS of a NULL text are 0, not NULL.
  const std::function<TExpTokenPtr()> counts[] = {
      [&] { return Fn(op::Length, dt::Integer, Args(nullText())); },
      [&] { return Fn(op::Pos, dt::Integer, Args(StrC("a"), nullText())); },
      [&] { return Fn(op::Occurs, dt::Integer, Args(StrC("a"), nullText())); },
  };
  // POS and OCCURS take the text sought first and the text searched second, so the NULL here is
  // the text being searched.
  for (const auto& build : counts) {
    TExpTokenPtr tree = build();
    Eval(*tree);
    EXPECT_FALSE(tree->IsNull) << int(tree->Opcode);
    EXPECT_EQ(ReadTokenInt32(*tree), 0) << int(tree->Opcode);
  }
}

// A result too long to build is an error with its own code, not a NULL as for a count of 0 or
// less. The count is two billion, so a version that built the text before checking would need
// about 2 GB.
TEST(StringFunctions, RepeatRefusesAGiganticResultWithoutAllocatingIt) {
  TExpTokenPtr tree = Parsed("REPEAT('a' FOR 2000000000)");
  try {
    Eval(*tree);
    // FAIL records the failure and returns from the test, so the handler below does not hide it.
    // An exception of another type passes the handler and fails the test too.
    FAIL() << "no error";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::SqlExecutionError);
    EXPECT_NE(e.ErrorDetail.find("REPEAT"), std::string::npos);
  }
}

TEST(StringFunctions, PositionsCountsAndLengths) {
  struct TCase {
    const char* Expression;
    std::int32_t Expected;
  };
  // Positions count from 1, which leaves 0 free for "not found". An empty text sought is never
  // found, neither at position 1 nor between characters. OCCURS counts matches that do not
  // overlap: 'aa' in 'aaaa' is 2, not 3.
  const TCase cases[] = {
      {"POS('c' IN 'abcabc')", 3}, {"POS('x' IN 'abc')", 0},        {"POS('' IN 'abc')", 0},
      {"POS('a' IN '')", 0},       {"OCCURS('ab' IN 'ababab')", 3}, {"OCCURS('aa' IN 'aaaa')", 2},
      {"OCCURS('' IN 'aaaa')", 0}, {"LENGTH('abc')", 3},            {"LENGTH('')", 0},
  };
  for (const TCase& c : cases) {
    TExpTokenPtr tree = Parsed(c.Expression);
    Eval(*tree);
    EXPECT_FALSE(tree->IsNull) << c.Expression;
    EXPECT_EQ(ReadTokenInt32(*tree), c.Expected) << c.Expression;
  }
}

TEST(NumericFunctions, RoundTruncateAbsSign) {
  struct TCase {
    const char* Expression;
    double Expected;
  };
  // ROUND takes halves away from zero (2.5 gives 3, -2.5 gives -3), while TRUNC cuts toward zero
  // (-1.99 gives -1). Without TO, both work to no decimal places.
  const TCase cases[] = {
      {"ROUND(2.5)", 3.0},          {"ROUND(-2.5)", -3.0},       {"ROUND(1.23456 TO 2)", 1.23},
      {"ROUND(1.235 TO 2)", 1.24},  {"TRUNC(-1.99)", -1.0},      {"TRUNCATE(1.999 TO 2)", 1.99},
      {"ABS(-2.5)", 2.5},           {"PI()", 3.141592653589793}, {"POWER(2, 10)", 1024.0},
      {"POWER(2, -1)", 0.5},        {"POWER(0, 0)", 1.0},        {"POWER(-2, 3)", -8.0},
      {"POWER(4, 0.5)", 2.0},       {"SQRT(16)", 4.0},           {"DEGREES(PI())", 180.0},
      {"ATAN2(1, 0)", M_PI / 2},    {"COT(1)", 1.0 / std::tan(1.0)},
      // Places are the low 8 bits taken unsigned: -1 is 255 places (kept at
      // 20), 257 is 1 place, 256 none.
      {"ROUND(1.5 TO (0 - 1))", 1.5},   {"ROUND(1.25 TO 257)", 1.3}, {"TRUNC(1.99 TO 256)", 1.0},
  };
  for (const TCase& c : cases) {
    // Float is forced on the root because ReadTokenDouble below reads the result as a double,
    // whatever type the parser left for functions such as ROUND or ABS.
    TExpTokenPtr tree = Parsed(c.Expression, dt::Float);
    Eval(*tree);
    EXPECT_FALSE(tree->IsNull) << c.Expression;
    // A tolerance is needed because results such as DEGREES(PI()) or COT(1) go through several
    // floating-point steps and need not match to the last bit.
    EXPECT_NEAR(ReadTokenDouble(*tree), c.Expected, 1e-12) << c.Expression;
  }
  // The argument is a Float but the sign is an Integer, and no type is forced here, so the parser
  // has to supply it.
  TExpTokenPtr sign = Parsed("SIGN(-0.5)");
  Eval(*sign);
  EXPECT_EQ(ReadTokenInt32(*sign), -1);
  // With an Integer result the places have nothing to cut, so 7 stays 7.
  TExpTokenPtr integer = Parsed("ROUND(7 TO 2)", dt::Integer);
  Eval(*integer);
  EXPECT_EQ(ReadTokenInt32(*integer), 7);
  // -32768 has no positive counterpart in 16 bits, so ABS gives it back unchanged and raises no
  // error.
  auto smallAbs = Fn(op::Abs, dt::SmallInt, Args(SmallC(-32768)));
  Eval(*smallAbs);
  EXPECT_EQ(ReadTokenInt16(*smallAbs), -32768);
  auto intAbs = Fn(op::Abs, dt::Integer, Args(IntC(-7)));
  Eval(*intAbs);
  EXPECT_EQ(ReadTokenInt32(*intAbs), 7);
  auto lowestAbs = Fn(op::Abs, dt::Integer, Args(IntC(INT32_MIN)));
  Eval(*lowestAbs);
  EXPECT_EQ(ReadTokenInt32(*lowestAbs), INT32_MIN) << "the lowest Integer wraps to itself";
  auto largeAbs = Fn(op::Abs, dt::LargeInt, Args(LargeC(-5000000000)));
  Eval(*largeAbs);
  EXPECT_EQ(ReadTokenInt64(*largeAbs), 5000000000);
  // A Word is unsigned. Taken as a signed 16-bit number 65535 would be -1 and ABS would wrongly
  // give 1.
  auto wordAbs = Fn(op::Abs, dt::Word, Args(WordC(65535)));
  Eval(*wordAbs);
  EXPECT_EQ(ReadTokenWord(*wordAbs), 65535);
  auto bcdAbs = Fn(op::Abs, dt::BCD, Args(BcdC(-12340, 3)));
  Eval(*bcdAbs);
  EXPECT_EQ(ReadTokenCurrency(*bcdAbs), 12340) << "written with the argument's three places";
  // BCD values are counted in ten-thousandths: 12345 is 1.2345, which rounded to two places is
  // 1.23, stored as 12300.
  auto bcdRound = Fn(op::Round, dt::BCD, Args(BcdC(12345, 4), IntC(2)));
  // The result token has a scale of its own, apart from the places asked for, and it must be set
  // before the evaluation writes the value.
  bcdRound->Scale = 4;
  Eval(*bcdRound);
  EXPECT_EQ(ReadTokenCurrency(*bcdRound), 12300);
  // -1.9999 cut to one place is -1.9, or -19000. Rounding would give -2.0, or -20000, so this case
  // tells the two apart.
  auto bcdTrunc = Fn(op::Truncate, dt::BCD, Args(BcdC(-19999, 4), IntC(1)));
  bcdTrunc->Scale = 4;
  Eval(*bcdTrunc);
  EXPECT_EQ(ReadTokenCurrency(*bcdTrunc), -19000);
}

TEST(NumericFunctions, CeilingAndFloorComputeIn64Bits) {
  struct TCase {
    const char* Expression;
    std::int64_t Expected;
  };
  // 3000000000 and -5000000001 do not fit in 32 bits, so a step through Integer would spoil them.
  // The negative rows fix the direction: CEILING goes up to -1 and FLOOR down to -2 for the same
  // -1.2.
  const TCase cases[] = {
      {"CEILING(1.2)", 2},   {"FLOOR(-1.2)", -2},   {"CEILING(-1.2)", -1},
      {"FLOOR(1.8)", 1},     {"CEILING(3e9)", 3000000000}, {"FLOOR(-5000000000.5)", -5000000001},
      {"CEIL(7)", 7},
  };
  for (const TCase& c : cases) {
    TExpTokenPtr tree = Parsed(c.Expression);
    Eval(*tree);
    // The caller passes no type, so LargeInt has to come from the parser or the function itself.
    EXPECT_EQ(tree->DataType, dt::LargeInt);
    EXPECT_EQ(ReadTokenInt64(*tree), c.Expected) << c.Expression;
  }
}

TEST(NumericFunctions, FailuresGiveNullOrEndTheEvaluation) {
  // These give NULL without an exception: logarithms and inverse functions outside their domain,
  // an EXP too large for a double, the pole of COT, and NULL arguments in either position.
  for (const char* text : {"LOG(0)", "LOG(-1)", "LOG10(0)", "ACOS(2)", "ASIN(-1.5)", "EXP(100000)", "COT(0)",
                           "ABS(NULL)", "SQRT(NULL)", "POWER(NULL, 2)", "CEILING(NULL)", "POWER(2, NULL)",
                           "ATAN2(NULL, 1)", "ATAN2(1, NULL)", "ROUND(NULL)", "TRUNC(NULL TO 2)", "SIGN(NULL)",
                           "EXP(NULL)", "DAYSFROMMSECS(NULL)"}) {
    TExpTokenPtr tree = Parsed(text, dt::Float);
    // Parsed has just forced Float on every root. CEILING works in LargeInt, so its type is put
    // back before the evaluation.
    if (tree->Opcode == op::Ceiling) tree->DataType = dt::LargeInt;
    EXPECT_NO_THROW(Eval(*tree)) << text;
    EXPECT_TRUE(tree->IsNull) << text;
  }
  // Unlike the failures above, a negative square root, a fractional power of a negative number and
  // a negative power of zero end the evaluation with an exception.
  for (const char* text : {"SQRT(-1)", "POWER(-8, 0.5)", "POWER(0, -1)"}) {
    TExpTokenPtr tree = Parsed(text);
    EXPECT_THROW(Eval(*tree), EExprMathError) << text;
  }
}

TEST(NumericFunctions, ModFunctionAndMillisecondParts) {
  // The remainder takes the sign of the dividend: -7 is -2 times 3 with -1 left over, not 2.
  TExpTokenPtr mod = Parsed("MOD(-7, 3)", dt::Integer);
  Eval(*mod);
  EXPECT_EQ(ReadTokenInt32(*mod), -1);
  struct TCase {
    const char* Expression;
    std::int32_t Expected;
  };
  // Each function gives the part left after the larger units are taken out, not the total.
  // 90000000 ms are 25 hours, so one day and one hour. 90061001 ms are one day, one hour, one
  // minute, one second and one millisecond. A year is 365 days, or 31536000000 ms; one millisecond
  // less is still year 0, day 364. Negative input keeps its sign.
  const TCase cases[] = {
      {"DAYSFROMMSECS(90000000)", 1},     {"HOURSFROMMSECS(90000000)", 1},   {"YEARSFROMMSECS(31535999999)", 0},
      {"DAYSFROMMSECS(31535999999)", 364}, {"YEARSFROMMSECS(31536000000)", 1}, {"MINSFROMMSECS(90061001)", 1},
      {"SECSFROMMSECS(90061001)", 1},      {"MSECSFROMMSECS(90061001)", 1},    {"MSECSFROMMSECS(-1)", -1},
  };
  for (const TCase& c : cases) {
    TExpTokenPtr tree = Parsed(c.Expression);
    Eval(*tree);
    EXPECT_EQ(ReadTokenInt32(*tree), c.Expected) << c.Expression;
  }
}

TEST(ConditionalFunctions, EvaluateOnlyTheChosenBranch) {
  struct TCase {
    const char* Expression;
    const char* Expected;
  };
  // NULL = NULL holds in a condition here. The number 65536 has its low 16 bits all zero, so
  // cutting it to a 16-bit Boolean before testing it would turn a true condition into a false one.
  const TCase cases[] = {
      {"IF(NULL = NULL THEN 'y' ELSE 'n')", "y"},
      {"IF(65536 THEN 'y' ELSE 'n')", "y"},
      {"IF(0 THEN 'y' ELSE 'n')", "n"},
      {"IFNULL(NULL THEN 'a' ELSE 'b')", "a"},
      {"IFNULL('x' THEN 'a' ELSE 'b')", "b"},
      {"COALESCE(NULL, 'b', 'c')", "b"},
      {"CASE WHEN 1 = 2 THEN 'a' WHEN 2 = 2 THEN 'b' END", "b"},
      {"CASE WHEN 1 = 2 THEN 'a' ELSE 'c' END", "c"},
      {"CASE WHEN 65536 THEN 'w' ELSE 'n' END", "w"},
  };
  for (const TCase& c : cases) {
    TExpTokenPtr tree = Parsed(c.Expression, dt::String, 10);
    Eval(*tree);
    EXPECT_FALSE(tree->IsNull) << c.Expression;
    EXPECT_EQ(TextValue(*tree), c.Expected) << c.Expression;
  }
  // With no value left to choose, the result is NULL: COALESCE has run out of arguments, and the
  // CASE has no ELSE.
  for (const char* text : {"COALESCE(NULL, NULL)", "CASE WHEN 1 = 2 THEN 'a' END"}) {
    TExpTokenPtr tree = Parsed(text, dt::String, 10);
    Eval(*tree);
    EXPECT_TRUE(tree->IsNull) << text;
  }
  TExpTokenPtr ifnull = Parsed("IFNULL(NULL THEN 1 ELSE 2)", dt::Integer);
  Eval(*ifnull);
  EXPECT_EQ(ReadTokenInt32(*ifnull), 1);

  // CASE WHEN a THEN x WHEN b THEN y END: b is not read when a holds.
  TTestRecord record;
  // Both conditions hold, so b could also have been chosen. That it stays unread shows that the
  // search stops at the first match.
  record.Set("a", BoolC(true)).Set("b", BoolC(true));
  auto whens = Fn(op::CaseWhenList, dt::Unknown, Args(Col("a", dt::Boolean), Col("b", dt::Boolean)));
  // One entry more than the WHEN list: the entry after the last pair is the ELSE value, here NULL.
  auto thens = Fn(op::CaseThenList, dt::Unknown, Args(IntC(1), IntC(2), NullC()));
  auto caseTree = Fn(op::Case, dt::Integer, Args(std::move(whens), std::move(thens)));
  TRecordReader reader;
  // Called directly instead of through Eval, so that the test keeps the reader and can look at its
  // counts afterwards.
  EvaluateExpression(*caseTree, ContextFor(&record, reader));
  EXPECT_EQ(ReadTokenInt32(*caseTree), 1);
  EXPECT_EQ(reader.Reads["b"], 0);
}

TEST(ConditionalFunctions, LeaveTheOtherBranchesUnread) {
  // Columns p and q hold values; n is NULL. Each case names the column that
  // decides the result and the one that must not be read.
  struct TCase {
    const char* Name;
    std::function<TExpTokenPtr()> Build;
    std::int32_t Expected;
    const char* Unread;
  };
  // Makes a new column token on each call, since each tree owns its arguments.
  const auto column = [](const char* name) { return Col(name, dt::Integer); };
  const TCase cases[] = {
      {"IF(TRUE THEN p ELSE q)",
       [&] { return Fn(op::If, dt::Integer, Args(BoolC(true), column("p"), column("q"))); }, 1, "q"},
      {"IF(FALSE THEN p ELSE q)",
       [&] { return Fn(op::If, dt::Integer, Args(BoolC(false), column("p"), column("q"))); }, 2, "p"},
      {"IFNULL(n THEN p ELSE q)",
       [&] { return Fn(op::IfNull, dt::Integer, Args(column("n"), column("p"), column("q"))); }, 1, "q"},
      {"IFNULL(p THEN p ELSE q)",
       [&] { return Fn(op::IfNull, dt::Integer, Args(IntC(5), column("p"), column("q"))); }, 2, "p"},
      {"COALESCE(n, p, q)",
       [&] { return Fn(op::Coalesce, dt::Integer, Args(column("n"), column("p"), column("q"))); }, 1, "q"},
  };
  for (const TCase& c : cases) {
    TTestRecord record;
    // p is 1 and q is 2, so the result itself tells which branch was taken. n is left out of the
    // record and has to read as NULL.
    record.Set("p", IntC(1)).Set("q", IntC(2));
    TExpTokenPtr tree = c.Build();
    // A new reader for each case, because the counts of one case would otherwise carry over into
    // the next.
    TRecordReader reader;
    EvaluateExpression(*tree, ContextFor(&record, reader));
    EXPECT_FALSE(tree->IsNull) << c.Name;
    EXPECT_EQ(ReadTokenInt32(*tree), c.Expected) << c.Name;
    EXPECT_EQ(reader.Reads[c.Unread], 0) << c.Name;
  }
}

TEST(ConditionalFunctions, NullIfGivesNullOnEquality) {
  auto equal = Fn(op::NullIf, dt::Integer, Args(IntC(3), IntC(3), Constant(dt::Boolean)));
  Eval(*equal);
  EXPECT_TRUE(equal->IsNull);
  // When the two differ the result is the first argument, 3, and not the 4 it was compared with.
  auto different = Fn(op::NullIf, dt::Integer, Args(IntC(3), IntC(4), Constant(dt::Boolean)));
  Eval(*different);
  EXPECT_FALSE(different->IsNull);
  EXPECT_EQ(ReadTokenInt32(*different), 3);
}

TEST(ConditionalFunctions, CastConvertsOrGivesNull) {
  // A cast to Integer cuts the fraction off, where rounding would give 4.
  auto toInt = Fn(op::Cast, dt::Integer, Args(FloatC(3.99)));
  Eval(*toInt);
  EXPECT_EQ(ReadTokenInt32(*toInt), 3);
  auto toText = Fn(op::Cast, dt::String, Args(IntC(-7)));
  toText->SetDataSize(11);
  Eval(*toText);
  EXPECT_EQ(TextValue(*toText), "-7");
  auto cut = Fn(op::Cast, dt::String, Args(StrC("abcdefgh")));
  // Size 4 holds three characters and the terminating zero, so the cast shortens the text to "abc"
  // and raises no error.
  cut->SetDataSize(4);
  Eval(*cut);
  EXPECT_EQ(TextValue(*cut), "abc");
  auto fromNull = Fn(op::Cast, dt::Integer, Args(NullC()));
  Eval(*fromNull);
  EXPECT_TRUE(fromNull->IsNull);
}

TEST(DateFunctions, ExtractParts) {
  struct TCase {
    TOpcode Part;
    std::function<TExpTokenPtr()> Source;
    std::int32_t Expected;
  };
  // A part the source lacks is 0, not NULL: a Date has no hour, a Time no year or week. Days run
  // from Monday as 1 to Sunday as 7. Weeks follow ISO 8601, so the days around New Year may belong
  // to the other year: 29 December 2008 is in week 1, 1 January 2010 in week 53. The time 25689010
  // ms is 07:08:09.010, which gives each part a value of its own.
  const TCase cases[] = {
      {op::ExtractHour, [] { return DateC(2004, 5, 6); }, 0},
      {op::ExtractYear, [] { return TimeC(3600000); }, 0},
      {op::ExtractDayOfWeek, [] { return DateC(2004, 5, 9); }, 7},  // a Sunday
      {op::ExtractDayOfWeek, [] { return DateC(2004, 5, 10); }, 1},
      {op::ExtractWeek, [] { return DateC(2008, 12, 29); }, 1},
      {op::ExtractWeek, [] { return DateC(2010, 1, 1); }, 53},
      {op::ExtractWeek, [] { return DateC(2004, 1, 4); }, 1},
      {op::ExtractDayOfYear, [] { return DateC(2004, 12, 31); }, 366},
      {op::ExtractWeek, [] { return TimeC(5); }, 0},
      {op::ExtractYear, [] { return StampC(2004, 5, 6, 25689010); }, 2004},
      {op::ExtractMonth, [] { return StampC(2004, 5, 6, 25689010); }, 5},
      {op::ExtractDay, [] { return StampC(2004, 5, 6, 25689010); }, 6},
      {op::ExtractHour, [] { return StampC(2004, 5, 6, 25689010); }, 7},
      {op::ExtractMinute, [] { return StampC(2004, 5, 6, 25689010); }, 8},
      {op::ExtractSecond, [] { return StampC(2004, 5, 6, 25689010); }, 9},
      {op::ExtractMSecond, [] { return StampC(2004, 5, 6, 25689010); }, 10},
      {op::ExtractDayOfYear, [] { return StampC(2004, 2, 1, 5); }, 32},
  };
  for (const TCase& c : cases) {
    auto tree = Fn(c.Part, dt::Integer, Args(c.Source()));
    Eval(*tree);
    EXPECT_EQ(ReadTokenInt32(*tree), c.Expected) << "part " << int(c.Part);
  }
  // A missing date differs from a missing part: the whole result is NULL instead of 0.
  auto fromNull = Fn(op::ExtractYear, dt::Integer, Args(NullC(dt::Date, 4)));
  Eval(*fromNull);
  EXPECT_TRUE(fromNull->IsNull);
}

TEST(DateFunctions, CurrentValuesReadTheInstalledClock) {
  TDateTime moment = 0;
  ASSERT_TRUE(TryEncodeDate(2004, 5, 6, moment));
  moment += 0.5;  // noon
  // The clock is shared by the whole program, not held by a token or context. The lambda copies
  // moment, so it does not depend on this test's locals.
  SetDateTimeClock([moment] { return moment; });
  auto date = Fn(op::CurrentDate, dt::Date, Args());
  auto time = Fn(op::CurrentTime, dt::Time, Args());
  auto stamp = Fn(op::CurrentTimestamp, dt::Timestamp, Args());
  Eval(*date);
  Eval(*time);
  Eval(*stamp);
  // The clock is cleared before the expectations run, so a failed one cannot leave the fixed time
  // in place for later tests.
  SetDateTimeClock({});
  EXPECT_EQ(ReadTokenInt32(*date), DayOf(2004, 5, 6));
  EXPECT_EQ(ReadTokenInt32(*time), 43200000);
  // A Timestamp is a double counting milliseconds: days times MSecsPerDay plus the time of day.
  // The cast comes before the multiplication because the product is far beyond 32 bits.
  EXPECT_DOUBLE_EQ(ReadTokenDouble(*stamp), static_cast<double>(DayOf(2004, 5, 6)) * MSecsPerDay + 43200000);
}

TEST(RandomAndGuid, ReadTheirSources) {
  SetRandomSource([] { return 0.75; });
  auto plain = Fn(op::Rand, dt::Float, Args());
  Eval(*plain);
  EXPECT_DOUBLE_EQ(ReadTokenDouble(*plain), 0.75);
  // With an argument the result is a whole number below it: 0.75 times 10 is 7.5, cut to 7.
  auto ranged = Fn(op::Rand, dt::Float, Args(IntC(10)));
  Eval(*ranged);
  EXPECT_DOUBLE_EQ(ReadTokenDouble(*ranged), 7.0);
  // A source value just under 1 must still stay below the limit, so a limit of 1 can give nothing
  // but 0.
  SetRandomSource([] { return 0.999999; });
  auto one = Fn(op::Rand, dt::Float, Args(IntC(1)));
  Eval(*one);
  EXPECT_DOUBLE_EQ(ReadTokenDouble(*one), 0.0);
  // An empty function removes the fixed source. The loop then evaluates the same token repeatedly
  // and checks that values stay from 0 up to, but not including, 1.
  SetRandomSource({});
  for (int i = 0; i < 100; ++i) {
    Eval(*plain);
    const double value = ReadTokenDouble(*plain);
    EXPECT_TRUE(value >= 0.0 && value < 1.0);
  }
  auto guid = Fn(op::CurrentGuid, dt::String, Args());
  Eval(*guid);
  const std::string text = TextValue(*guid);
  // 36 characters and two braces. The length is asserted first because the lines below index into
  // the text. Position 9 is the first hyphen, after the opening brace and eight digits.
  ASSERT_EQ(text.size(), 38u);
  EXPECT_EQ(text.front(), '{');
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(text[9], '-');
  SetGuidSource([] { return std::string("{00000000-0000-0000-0000-000000000001}"); });
  Eval(*guid);
  SetGuidSource({});
  EXPECT_EQ(TextValue(*guid), "{00000000-0000-0000-0000-000000000001}");
}

TEST(ServiceFunctions, TextSearchAndAutoIncrementGoThroughTheServices) {
  TServicesDouble services;
  services.SearchAnswer = true;
  TTestRecord record;
  record.Set("notes", StrC("red lipstick"));
  auto search = Fn(op::TextSearch, dt::Boolean, Args(StrC("lip*"), Col("notes", dt::String, 40)));
  EXPECT_EQ(ReadTokenWord(Eval(*search, &record, &services)), 1);
  EXPECT_EQ(services.LastSearchText, "lip*");
  // The service now gives no answer at all, which is different from answering false. The search
  // still reads as 0.
  services.SearchAnswer.reset();
  EXPECT_EQ(ReadTokenWord(Eval(*search, &record, &services)), 0);
  services.OccursAnswer = 4;
  auto occurs = Fn(op::TextOccurs, dt::Word, Args(StrC("red"), Col("notes", dt::String, 40)));
  EXPECT_EQ(ReadTokenWord(Eval(*occurs, &record, &services)), 4);

  services.AutoIncValue = 41;
  auto lastAutoInc = Fn(op::LastAutoInc, dt::Integer, Args(StrC("orders")));
  EXPECT_EQ(ReadTokenInt32(Eval(*lastAutoInc, nullptr, &services)), 0) << "no source table: 0";
  // The address serves merely as a source that is not null. No TSourceTable lies behind it, so
  // nothing on this path may read through the pointer; the services double supplies the value.
  lastAutoInc->Source = reinterpret_cast<TSourceTable*>(&services);
  EXPECT_EQ(ReadTokenInt32(Eval(*lastAutoInc, nullptr, &services)), 41);
}

TEST(CustomFunctions, ReceiveTheArgumentRecordAndReturnTheResult) {
  TServicesDouble services;
  // Declared as "Discount", called below as "discount" and passed to the hook as "DISCOUNT": the
  // name is matched without regard to case and reaches the host in capitals.
  TCustomFunctionDecl decl = testing::MakeCustomFunction(
      "Discount", dt::Integer, st::None,
      {{dt::Integer, st::None}, {dt::String, st::None}, {dt::String, st::None}, {dt::String, st::None}});
  services.Functions.push_back(decl);
  services.SourceName = "customer";
  std::vector<std::string> names;
  std::vector<int> nullFlags;
  std::vector<TEngineDataType> types;
  std::string memo;
  std::int32_t firstValue = 0;
  std::string calledName;
  // The hook copies what it sees into the locals above, since the argument record and its blobs
  // belong to the call. It captures them by reference, so it must not be called after this test
  // ends.
  services.OnCall = [&](const TCustomFunctionCall& call) -> std::optional<TByteBuffer> {
    calledName = call.Name;
    for (std::uint16_t i = 0; i < call.ParamCount; ++i) {
      const TFieldDescriptor& d = *call.ParamDescs[i];
      names.push_back(d.FieldName);
      types.push_back(d.DataType);
      // Each field starts with a flag byte at its offset: 1 when a value follows, 0 for NULL.
      nullFlags.push_back(call.ArgRecord[d.Offset]);
      EXPECT_EQ(d.FieldNumber, i + 1);
    }
    const TFieldDescriptor& first = *call.ParamDescs[0];
    // The value begins one byte after the flag and so may be unaligned, which is why it is copied
    // and not read through a pointer cast.
    std::memcpy(&firstValue, call.ArgRecord + first.Offset + 1, 4);
    const TFieldDescriptor& long_ = *call.ParamDescs[3];
    std::uint64_t handle = 0;
    // For a blob field the record holds a handle instead of the text: eight bytes, lowest first,
    // starting five bytes after the field's offset.
    for (int b = 0; b < 8; ++b) handle |= std::uint64_t(call.ArgRecord[long_.Offset + 5 + b]) << (8 * b);
    // Copied into a string at once, because the handle stops working when the call returns.
    memo = std::string(GetCustomFunctionBlob(handle));
    std::int32_t result = firstValue * 2;
    // The result goes back as the raw bytes of the declared type, here the four of an Integer: 5
    // times 2 gives 10.
    TByteBuffer bytes(4);
    std::memcpy(bytes.data(), &result, 4);
    return bytes;
  };
  TTestRecord record;
  record.Set("City", StrC("Paris"));
  auto column = Col("City", dt::String, 21);
  column->Source = reinterpret_cast<TSourceTable*>(&services);
  const std::string longText(600, 'm');
  // One argument for each way of passing: a plain number, a text of blanks, a column with a source
  // table, and a text of 600 characters that is too long to travel inside the record.
  auto call = Fn(op::CustomFunction, dt::Integer, Args(IntC(5), StrC("  "), std::move(column), StrC(longText)),
                 "discount");
  Eval(*call, &record, &services);
  EXPECT_FALSE(call->IsNull);
  EXPECT_EQ(ReadTokenInt32(*call), 10);
  EXPECT_EQ(calledName, "DISCOUNT");
  EXPECT_EQ(firstValue, 5);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "Param_1");
  EXPECT_EQ(types[0], dt::Integer);
  EXPECT_EQ(nullFlags[0], 1);
  EXPECT_EQ(nullFlags[1], 0) << "a text of blanks arrives as NULL";
  // A column's parameter is named from its table, its own name and its position counted from 1.
  // The constant in first place has no such names and becomes "Param_1".
  EXPECT_EQ(names[2], "customer_City_3");
  EXPECT_EQ(nullFlags[2], 1);
  EXPECT_EQ(types[3], dt::Blob) << "a long text arrives as a memo";
  EXPECT_EQ(memo, longText);
  EXPECT_TRUE(GetCustomFunctionBlob(4).empty()) << "a handle is valid only during the call";

  // A failing hook and a missing result both give NULL; an unknown name
  // leaves the token alone.
  services.OnCall = [](const TCustomFunctionCall&) -> std::optional<TByteBuffer> {
    throw std::runtime_error("host failure");
  };
  // The host's exception stops inside the evaluation and does not reach this test. The same token
  // held 10 before, so the NULL shows that the old result was cleared.
  Eval(*call, &record, &services);
  EXPECT_TRUE(call->IsNull);
  services.OnCall = nullptr;
  Eval(*call, &record, &services);
  EXPECT_TRUE(call->IsNull);
  call->Text = "unknown";
  EXPECT_NO_THROW(Eval(*call, &record, &services));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
