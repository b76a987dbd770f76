// Filter preparation: folded constants, prefix comparisons from wildcards
// and LIKE patterns, and the tree rewrites and tests.
#include "engine/expr/FilterPreparation.h"

#include <climits>

#include <gtest/gtest.h>

#include "EvalTestSupport.h"
#include "engine/expr/ExprTree.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Builds small expression trees by hand, runs them through PrepareExpression, and checks both the
// shape of the resulting tree and the answers it gives for sample records. Prepared takes a copy
// of the input first and compares it afterwards, so the tests that go through it also check that
// preparation leaves its argument unchanged. A null result is handed on to the caller, which is
// how a refused tree shows. Where the meaning must survive a rewrite, several tests evaluate the
// unprepared tree as well and demand the same answer. The folding of a single operand, the
// wildcard test, the tree rewrites and the tree searches are called directly.
TExpTokenPtr Prepared(const TExpToken& tree, TPrepareOptions options = {}) {
  TRecordReader reader;
  TExpTokenPtr copy = CopyExpression(&tree);
  TExpTokenPtr prepared = PrepareExpression(tree, ContextFor(nullptr, reader), options);
  EXPECT_TRUE(SameExpression(copy.get(), &tree)) << "the input tree was changed";
  return prepared;
}

// A null value leaves the column unset in the record, which the tests use as a NULL field. The
// value is moved into the record, so each call needs a new token.
bool Matches(TExpToken& tree, const std::string& column, TExpTokenPtr value) {
  TTestRecord record;
  if (value) record.Set(column, std::move(value));
  return EvalBool(tree, &record);
}

// Size 31 leaves room for 30 characters, just as size 6 stands for String(5) further down, so the
// short sample texts fit the column.
TExpTokenPtr NameEquals(const std::string& text, TOpcode opcode = op::Equal) {
  return Compare(opcode, Col("Name", dt::String, 31), StrC(text));
}

// Walks one filter, Name = 'Sm*', through the default options, the case-insensitive option and the
// option that turns prefix comparison off.
TEST(PrepareStringComparison, TrailingStarBecomesAPrefixComparison) {
  TExpTokenPtr prepared = Prepared(*NameEquals("Sm*"));
  ASSERT_EQ(prepared->Kind, tk::CompareOperator);
  // The length counts the characters before the star, so "Sm*" gives 2 and only the first two
  // characters of the field decide.
  EXPECT_EQ(prepared->CompareLength, 2);
  EXPECT_FALSE(prepared->IgnoreCase);
  EXPECT_EQ(TextValue(*prepared->Right()), "Sm");
  // The size includes the terminator: two characters of "Sm" plus one.
  EXPECT_EQ(prepared->Right()->Size(), 3);
  EXPECT_TRUE(Matches(*prepared, "Name", StrC("Smith")));
  EXPECT_TRUE(Matches(*prepared, "Name", StrC("Sm")));
  EXPECT_FALSE(Matches(*prepared, "Name", StrC("Sa")));
  EXPECT_FALSE(Matches(*prepared, "Name", StrC("SMITH")));
  EXPECT_FALSE(Matches(*prepared, "Name", nullptr));

  TExpTokenPtr caseless = Prepared(*NameEquals("Sm*"), {.CaseInsensitive = true});
  ASSERT_EQ(caseless->Kind, tk::CompareOperator);
  EXPECT_TRUE(caseless->IgnoreCase);
  EXPECT_TRUE(Matches(*caseless, "Name", StrC("SMITH")));

  // With partial comparison off, the star is an ordinary character. CompareLength 0 means the
  // whole text is compared, so only the literal text "Sm*" matches.
  TExpTokenPtr literal = Prepared(*NameEquals("Sm*"), {.NoPartialCompare = true});
  ASSERT_EQ(literal->Kind, tk::CompareOperator);
  EXPECT_EQ(literal->CompareLength, 0);
  EXPECT_TRUE(Matches(*literal, "Name", StrC("Sm*")));
  EXPECT_FALSE(Matches(*literal, "Name", StrC("Smith")));
}

// A lone star leaves an empty prefix, so the column no longer matters: the comparison is replaced
// by one between Boolean operands whose result is fixed. Equality then holds even for a NULL name,
// unlike LIKE '%' below.
TEST(PrepareStringComparison, AStarAloneDecidesTheComparison) {
  TExpTokenPtr all = Prepared(*NameEquals("*"));
  EXPECT_EQ(all->Kind, tk::BinaryOperator);
  EXPECT_EQ(all->Opcode, op::Equal);
  ASSERT_NE(all->Left(), nullptr);
  EXPECT_EQ(all->Left()->DataType, dt::Boolean);
  EXPECT_EQ(all->Right()->Kind, tk::ConstantValue);
  EXPECT_TRUE(Matches(*all, "Name", StrC("x")));
  EXPECT_TRUE(Matches(*all, "Name", nullptr));
  // NotEqual turns the fixed answer round, so it fails for a NULL name too.
  TExpTokenPtr none = Prepared(*NameEquals("*", op::NotEqual));
  EXPECT_FALSE(Matches(*none, "Name", StrC("x")));
  EXPECT_FALSE(Matches(*none, "Name", nullptr));
}

// Only a star at the end is a wildcard. With a star at the front, in the middle or absent, the
// operator stays binary and the constant keeps its full text, star included.
TEST(PrepareStringComparison, OtherStarsStayWholeTextComparisons) {
  for (const char* text : {"*Sm", "S*m", "Sm"}) {
    TExpTokenPtr prepared = Prepared(*NameEquals(text));
    EXPECT_EQ(prepared->Kind, tk::BinaryOperator) << text;
    EXPECT_EQ(TextValue(*prepared->Right()), text);
    EXPECT_TRUE(Matches(*prepared, "Name", StrC(text)));
  }
  // Case-insensitive filters make every string comparison a compare operator.
  TExpTokenPtr caseless = Prepared(*NameEquals("S*m"), {.CaseInsensitive = true});
  EXPECT_EQ(caseless->Kind, tk::CompareOperator);
  // Being a compare operator does not imply a prefix: length 0 still compares the whole text, with
  // the star in "S*m" taken literally.
  EXPECT_EQ(caseless->CompareLength, 0);
  EXPECT_TRUE(Matches(*caseless, "Name", StrC("s*M")));
}

// UPPER(Name) = UPPER('smith') has a right side without columns, which folds to 'SMITH'. The
// comparison itself must then ignore case, so that a stored 'Smith' still matches.
TEST(PrepareStringComparison, CaseFunctionsOnBothSidesIgnoreCase) {
  auto tree = Compare(op::Equal, Fn(op::Upper, dt::String, Args(Col("Name", dt::String, 31))),
                      Fn(op::Upper, dt::String, Args(StrC("smith"))));
  TExpTokenPtr prepared = Prepared(*tree);
  EXPECT_TRUE(prepared->IgnoreCase);
  ASSERT_EQ(prepared->Right()->Kind, tk::ConstantValue);
  EXPECT_EQ(TextValue(*prepared->Right()), "SMITH");
  EXPECT_TRUE(Matches(*prepared, "Name", StrC("Smith")));
}

// The arguments are the value, the pattern and, only when one is given, the escape text. A null
// escape gives a LIKE with two arguments, not one with an empty escape.
TExpTokenPtr LikeTree(const std::string& pattern, const char* escape = nullptr, TOpcode opcode = op::Like) {
  auto args = Args(Col("Name", dt::String, 31), StrC(pattern));
  if (escape != nullptr) args.push_back(StrC(escape));
  return Ext(opcode, std::move(args));
}

// A LIKE keeps its operands in the argument list, while a comparison uses Left and Right. The
// rewrite has to move them over, which is why the argument count drops to 0.
TEST(PrepareLike, TrailingPercentBecomesAPrefixComparison) {
  TExpTokenPtr prepared = Prepared(*LikeTree("Sm%"));
  ASSERT_EQ(prepared->Kind, tk::CompareOperator);
  EXPECT_EQ(prepared->Opcode, op::Equal);
  EXPECT_EQ(prepared->CompareLength, 2);
  EXPECT_EQ(prepared->ArgumentCount(), 0u);
  EXPECT_TRUE(Matches(*prepared, "Name", StrC("Smith")));
  EXPECT_FALSE(Matches(*prepared, "Name", StrC("Sa")));

  // NOT LIKE 'Sm%' becomes a NotEqual prefix comparison, which must still accept a NULL name.
  TExpTokenPtr notLike = Prepared(*LikeTree("Sm%", nullptr, op::NotLike));
  ASSERT_EQ(notLike->Kind, tk::CompareOperator);
  EXPECT_EQ(notLike->Opcode, op::NotEqual);
  EXPECT_TRUE(Matches(*notLike, "Name", nullptr)) << "a NULL name is NOT LIKE any pattern";

  // An underscore before the final percent, a percent elsewhere, or no percent at all cannot be
  // expressed as a plain prefix, so the LIKE operator stays.
  for (const char* pattern : {"S_m%", "%Sm", "S%m", "Sm"}) {
    TExpTokenPtr stays = Prepared(*LikeTree(pattern));
    EXPECT_EQ(stays->Kind, tk::ExtendedOperator) << pattern;
  }
}

TEST(PrepareLike, EscapedCharactersOfThePrefixAreUnescaped) {
  // The pattern text is ab\%% with a backslash as escape. The first percent is escaped and belongs
  // to the prefix, the second is the wildcard, which leaves "ab%".
  TExpTokenPtr trailing = Prepared(*LikeTree("ab\\%%", "\\"));
  ASSERT_EQ(trailing->Kind, tk::CompareOperator);
  EXPECT_EQ(TextValue(*trailing->Right()), "ab%");
  EXPECT_EQ(trailing->CompareLength, 3);

  TExpTokenPtr inner = Prepared(*LikeTree("a\\%b%", "\\"));
  ASSERT_EQ(inner->Kind, tk::CompareOperator);
  EXPECT_EQ(TextValue(*inner->Right()), "a%b");
  // The length is taken after the escape is removed: a\%b has four characters, but "a%b" has
  // three. Counting the raw text would compare one character too many.
  EXPECT_EQ(inner->CompareLength, 3);
  EXPECT_TRUE(Matches(*inner, "Name", StrC("a%bcd")));
  EXPECT_FALSE(Matches(*inner, "Name", StrC("a\\%bcd")));

  // An escaped percent alone is a literal: no wildcard, the LIKE stays.
  EXPECT_EQ(Prepared(*LikeTree("\\%", "\\"))->Kind, tk::ExtendedOperator);
}

// The prefix is empty here, yet the rewrite may not become a fixed answer as it does for Name =
// '*', because a NULL name has to be told apart from a text.
TEST(PrepareLike, APercentAloneKeepsTheMeaningOfLike) {
  // Name LIKE '%' holds for every text and for no NULL, as evaluated.
  TExpTokenPtr like = Prepared(*LikeTree("%"));
  EXPECT_NE(like->Kind, tk::ExtendedOperator);
  EXPECT_TRUE(Matches(*like, "Name", StrC("x")));
  EXPECT_FALSE(Matches(*like, "Name", nullptr));
  // A run of percents means the same as one, so "%%" is also an empty prefix. NOT LIKE then holds
  // for NULL alone.
  TExpTokenPtr notLike = Prepared(*LikeTree("%%", nullptr, op::NotLike));
  EXPECT_FALSE(Matches(*notLike, "Name", StrC("x")));
  EXPECT_TRUE(Matches(*notLike, "Name", nullptr));
}

// Calls the folding step directly, with the field giving the target type and the constant giving
// the value.
TEST(FoldConstantOperand, ClampsIntoTheFieldTypeAndMarksIt) {
  TRecordReader reader;
  const TEvaluationContext context = ContextFor(nullptr, reader);
  auto smallField = Col("S", dt::SmallInt);
  // 70000 lies above the SmallInt limit, so the value becomes 32767, and ConversionFailed records
  // that it is no longer the number the filter named.
  TExpTokenPtr clamped = FoldConstantOperand(*smallField, *IntC(70000), context);
  EXPECT_EQ(clamped->DataType, dt::SmallInt);
  EXPECT_EQ(ReadTokenInt16(*clamped), 32767);
  EXPECT_TRUE(clamped->ConversionFailed);
  auto intField = Col("I", dt::Integer);
  // 2.7 becomes 2 with the flag still clear. The flag alone therefore does not tell a caller that
  // a fraction was dropped.
  TExpTokenPtr truncated = FoldConstantOperand(*intField, *FloatC(2.7), context);
  EXPECT_EQ(ReadTokenInt32(*truncated), 2);
  EXPECT_FALSE(truncated->ConversionFailed);
  auto dateField = Col("D", dt::Date);
  TExpTokenPtr day = FoldConstantOperand(*dateField, *StampC(2004, 5, 6, 0), context);
  EXPECT_EQ(day->DataType, dt::Date);
  EXPECT_EQ(ReadTokenInt32(*day), DayOf(2004, 5, 6));
  auto stampField = Col("T", dt::Timestamp);
  // A date is a day number, and a timestamp is milliseconds held in a double, so the folded value
  // is the day number times MSecsPerDay, which is midnight.
  TExpTokenPtr midnight = FoldConstantOperand(*stampField, *DateC(2004, 5, 6), context);
  EXPECT_DOUBLE_EQ(ReadTokenDouble(*midnight), static_cast<double>(DayOf(2004, 5, 6)) * MSecsPerDay);
  // A text beside an integer field is not converted: the result keeps the String type.
  TExpTokenPtr text = FoldConstantOperand(*intField, *StrC("abc"), context);
  EXPECT_EQ(text->DataType, dt::String);
  EXPECT_EQ(text->Text, "") << "a folded constant has no source text";
}

// A comparison of a field with a constant its type cannot hold keeps the
// meaning it has when evaluated without preparation.
TEST(PrepareNumericComparison, KeepsTheMeaningOfInexactConstants) {
  // The constant is held as a function, because the table is const and the tree built for a case
  // must own its token.
  struct TCase {
    TEngineDataType FieldType;
    TOpcode Opcode;
    std::function<TExpTokenPtr()> Constant;
  };
  const auto f = [](double v) { return [v] { return FloatC(v); }; };
  const auto i = [](std::int32_t v) { return [v] { return IntC(v); }; };
  const auto l = [](std::int64_t v) { return [v] { return LargeC(v); }; };
  // The cases aim at boundaries where simple conversion changes the answer. Clamping 1e12 to
  // 2147483647 under Less, for example, would lose the field value 2147483647, and truncating 2.7
  // to 2 under Less would lose the value 2.
  const TCase cases[] = {
      {dt::Integer, op::Equal, f(2.7)},          {dt::Integer, op::NotEqual, f(2.7)},
      {dt::Integer, op::Less, f(2.7)},           {dt::Integer, op::LessOrEqual, f(2.7)},
      {dt::Integer, op::Greater, f(2.7)},        {dt::Integer, op::GreaterOrEqual, f(2.7)},
      {dt::Integer, op::Less, f(-2.7)},          {dt::Integer, op::Greater, f(-2.7)},
      {dt::Integer, op::Less, f(1e12)},          {dt::Integer, op::Greater, f(1e12)},
      {dt::Integer, op::Less, f(-1e12)},         {dt::Integer, op::GreaterOrEqual, f(-1e12)},
      {dt::SmallInt, op::Equal, i(70000)},       {dt::SmallInt, op::Less, i(70000)},
      {dt::SmallInt, op::Greater, i(70000)},     {dt::SmallInt, op::Greater, i(-70000)},
      {dt::SmallInt, op::LessOrEqual, i(-70000)}, {dt::Word, op::Less, i(-1)},
      {dt::Word, op::GreaterOrEqual, i(-1)},     {dt::Integer, op::Less, l(3000000000)},
      {dt::Integer, op::Equal, i(2)},            {dt::SmallInt, op::Less, f(2.0)},
  };
  // The values sit on both sides of 2.7 and -2.7 and at the type limits. 40000 fits a Word but not
  // a SmallInt.
  const std::int64_t values[] = {-40000, -32768, -3, -2, 0, 2, 3, 32767, 40000, 2147483647};
  for (const TCase& c : cases) {
    auto tree = Compare(c.Opcode, Col("x", c.FieldType), c.Constant());
    TExpTokenPtr prepared = Prepared(*tree);
    ASSERT_TRUE(prepared);
    for (const std::int64_t v : values) {
      // Makes a new token on each call, since Matches takes ownership and every value is evaluated
      // against two trees.
      const auto valueOf = [&]() -> TExpTokenPtr {
        switch (c.FieldType) {
          case dt::SmallInt: return SmallC(static_cast<std::int16_t>(v));
          case dt::Word: return WordC(static_cast<std::uint16_t>(v));
          default: return IntC(static_cast<std::int32_t>(v));
        }
      };
      // Values outside the field type are skipped before valueOf casts them. As a 16-bit signed
      // number 40000 would wrap to -25536 and test something else.
      if ((c.FieldType == dt::SmallInt && (v < -32768 || v > 32767)) ||
          (c.FieldType == dt::Word && (v < 0 || v > 65535))) {
        continue;
      }
      // The expected answer comes from evaluating the unprepared tree, not from a table of
      // results.
      EXPECT_EQ(Matches(*prepared, "x", valueOf()), Matches(*tree, "x", valueOf()))
          << "type " << int(c.FieldType) << " opcode " << int(c.Opcode) << " value " << v;
    }
    EXPECT_EQ(Matches(*prepared, "x", nullptr), Matches(*tree, "x", nullptr)) << "NULL, opcode " << int(c.Opcode);
  }
  // The documented outcomes.
  auto lessThan = Compare(op::Less, Col("x", dt::Integer), FloatC(2.7));
  // For integers, x < 2.7 and x <= 2 select the same values. Keeping Less with the truncated 2
  // would drop x = 2, so the operator has to change together with the constant.
  TExpTokenPtr rewritten = Prepared(*lessThan);
  EXPECT_EQ(rewritten->Opcode, op::LessOrEqual);
  EXPECT_EQ(rewritten->Right()->DataType, dt::Integer);
  EXPECT_EQ(ReadTokenInt32(*rewritten->Right()), 2);
  auto equalSmall = Compare(op::Equal, Col("x", dt::SmallInt), IntC(70000));
  // 70000 clamped to 32767 must not make the largest SmallInt equal to it.
  EXPECT_FALSE(Matches(*Prepared(*equalSmall), "x", SmallC(32767)));
}

// A date field can take over a timestamp constant unchanged only at midnight. Other times need
// care, because truncating them moves the boundary of an ordering comparison.
TEST(PrepareDateComparison, ATimeWithinTheDayKeepsItsMeaning) {
  auto midnight = Compare(op::Equal, Col("d", dt::Date), StampC(2004, 5, 6, 0));
  TExpTokenPtr folded = Prepared(*midnight);
  EXPECT_EQ(folded->Right()->DataType, dt::Date);
  EXPECT_TRUE(Matches(*folded, "d", DateC(2004, 5, 6)));
  for (TOpcode opcode : {op::Equal, op::Less, op::GreaterOrEqual, op::Greater}) {
    // 43200000 milliseconds are 12 hours. A date counts as midnight, so 6 May is less than noon of
    // 6 May. Cutting the constant to the date while keeping Less would lose that day.
    auto noon = Compare(opcode, Col("d", dt::Date), StampC(2004, 5, 6, 43200000));
    TExpTokenPtr prepared = Prepared(*noon);
    for (int day : {5, 6, 7}) {
      EXPECT_EQ(Matches(*prepared, "d", DateC(2004, 5, day)), Matches(*noon, "d", DateC(2004, 5, day)))
          << "opcode " << int(opcode) << " day " << day;
    }
  }
  auto stampField = Compare(op::Equal, Col("t", dt::Timestamp), DateC(2004, 5, 6));
  TExpTokenPtr toMidnight = Prepared(*stampField);
  EXPECT_EQ(toMidnight->Right()->DataType, dt::Timestamp);
  EXPECT_TRUE(Matches(*toMidnight, "t", StampC(2004, 5, 6, 0)));
  // An empty text beside a date is a NULL date.
  auto empty = Compare(op::Equal, Col("d", dt::Date), StrC(""));
  TExpTokenPtr nullDate = Prepared(*empty);
  EXPECT_TRUE(nullDate->Right()->IsNull);
  // Equality with a NULL constant holds for a NULL field and fails for a real date.
  EXPECT_TRUE(Matches(*nullDate, "d", nullptr));
  EXPECT_FALSE(Matches(*nullDate, "d", DateC(2004, 5, 6)));
}

TEST(PrepareExpression, FoldsPartsWithoutColumns) {
  auto notTree = Unary(op::Not, dt::Boolean, Compare(op::Equal, IntC(1), IntC(1)));
  TExpTokenPtr notFolded = Prepared(*notTree);
  EXPECT_EQ(notFolded->Kind, tk::ConstantValue);
  EXPECT_EQ(notFolded->DataType, dt::Boolean);
  // A Boolean constant is read as a word: NOT (1 = 1) gives 0.
  EXPECT_EQ(ReadTokenWord(*notFolded), 0);
  auto minus = Unary(op::Negate, dt::Integer, Binary(op::Add, dt::Integer, IntC(2), IntC(3)));
  // Folding works through nested operators: 2 + 3 gives 5, and the minus turns it into -5.
  TExpTokenPtr minusFolded = Prepared(*minus);
  EXPECT_EQ(minusFolded->Kind, tk::ConstantValue);
  EXPECT_EQ(ReadTokenInt32(*minusFolded), -5);
  // x + (2 * 3): the right operand becomes one constant.
  auto sum = Binary(op::Add, dt::Integer, Col("x", dt::Integer), Binary(op::Multiply, dt::Integer, IntC(2), IntC(3)));
  TExpTokenPtr sumPrepared = Prepared(*sum);
  EXPECT_EQ(sumPrepared->Right()->Kind, tk::ConstantValue);
  EXPECT_EQ(ReadTokenInt32(*sumPrepared->Right()), 6);
  TTestRecord record;
  record.Set("x", IntC(4));
  EXPECT_EQ(ReadTokenInt32(Eval(*sumPrepared, &record)), 10);
  // A compare operator is no input.
  auto kind3 = NameEquals("a");
  kind3->Kind = tk::CompareOperator;
  // A tree whose root is already a compare operator is refused with a null result, so a prepared
  // prefix comparison cannot be prepared again.
  EXPECT_EQ(Prepared(*kind3), nullptr);
}

TEST(PrepareExpression, CaseKeepsItsBranches) {
  // CASE WHEN x = 1 THEN 'a' ELSE 'b' END: the THEN list has no column but
  // is still a list of branches.
  const auto build = [] {
    // One condition stands against two results: the first belongs to the condition and the extra
    // one is the ELSE value.
    auto whens = Fn(op::CaseWhenList, dt::Unknown, Args(Compare(op::Equal, Col("x", dt::Integer), IntC(1))));
    auto thens = Fn(op::CaseThenList, dt::Unknown, Args(StrC("a"), StrC("b")));
    auto tree = Fn(op::Case, dt::String, Args(std::move(whens), std::move(thens)));
    tree->SetDataSize(2);
    return tree;
  };
  auto tree = build();
  TExpTokenPtr prepared = Prepared(*tree);
  ASSERT_EQ(prepared->ArgumentCount(), 2u);
  // Folding the THEN list to a single constant would lose the choice between 'a' and 'b', so the
  // list and both its arguments must survive.
  EXPECT_EQ(prepared->GetArgument(1)->Opcode, op::CaseThenList);
  EXPECT_EQ(prepared->GetArgument(1)->ArgumentCount(), 2u);
  TTestRecord one;
  one.Set("x", IntC(1));
  TTestRecord two;
  two.Set("x", IntC(2));
  EXPECT_EQ(TextValue(Eval(*prepared, &one)), "a");
  EXPECT_EQ(TextValue(Eval(*prepared, &two)), "b");
}

// Truncating the items would change the result: 2.7 would become 2 and match a field value it does
// not equal.
TEST(PrepareExpression, InListItemsKeepTheirMeaning) {
  auto tree = Ext(op::InList, Args(Col("x", dt::Integer), FloatC(2.7), IntC(5)));
  TExpTokenPtr prepared = Prepared(*tree);
  EXPECT_FALSE(Matches(*prepared, "x", IntC(2)));
  EXPECT_TRUE(Matches(*prepared, "x", IntC(5)));
  EXPECT_EQ(prepared->GetArgument(2)->DataType, dt::Integer);
  auto between = Ext(op::Between, Args(Col("x", dt::Integer), FloatC(1.5), FloatC(3.5)));
  TExpTokenPtr preparedBetween = Prepared(*between);
  // Truncating 1.5 to 1 would let the value 1 in. The whole numbers between 1.5 and 3.5 are 2 and
  // 3.
  for (int v : {1, 2, 3, 4}) {
    EXPECT_EQ(Matches(*preparedBetween, "x", IntC(v)), v == 2 || v == 3) << v;
  }
}

// A constant the compared column cannot hold exactly keeps its own value,
// so that the evaluator's answer stays right, and is marked, so that no
// index key is cut out of it.
TEST(PrepareExpression, ConstantsTheColumnCannotHoldAreMarked) {
  // Marked is the expected ConversionFailed flag of the inspected constant, after preparation.
  struct TCase {
    const char* Name;
    std::function<TExpTokenPtr()> Tree;
    // The argument (or, for -1, the right operand) that is looked at.
    int Item;
    bool Marked;
  };
  const auto name = [] { return Col("Name", dt::String, 6); };  // String(5)
  // Size 11 is not a count of characters for a wide column: 'Smith' fits below, while 'Smithson'
  // with 8 characters does not.
  const auto wide = [] { return Col("Name", dt::String, 11, st::WideString); };
  // Argument 0 is the column, so IN items and BETWEEN bounds start at 1. For a prefix, the length
  // without the wildcard counts: "Smith*" has 5 characters and fits String(5), "Smithso*" has 7
  // and does not. Each item is marked on its own, so one list can hold both kinds.
  const TCase cases[] = {
      {"longer text", [&] { return Compare(op::Equal, name(), StrC("Smithson")); }, -1, true},
      {"text that fits", [&] { return Compare(op::Equal, name(), StrC("Smith")); }, -1, false},
      {"ordering comparison", [&] { return Compare(op::Less, name(), StrC("Smithson")); }, -1, true},
      {"wide text", [&] { return Compare(op::Equal, wide(), StrC("Smithson")); }, -1, true},
      {"wide text that fits", [&] { return Compare(op::Equal, wide(), StrC("Smith")); }, -1, false},
      {"prefix that fits", [&] { return Compare(op::Equal, name(), StrC("Smith*")); }, -1, false},
      {"longer prefix", [&] { return Compare(op::Equal, name(), StrC("Smithso*")); }, -1, true},
      {"LIKE prefix that fits", [&] { return Ext(op::Like, Args(name(), StrC("Smi%"))); }, -1, false},
      {"longer LIKE prefix", [&] { return Ext(op::Like, Args(name(), StrC("Smithson%"))); }, -1, true},
      {"under UPPER",
       [&] { return Compare(op::Equal, Fn(op::Upper, dt::String, Args(name()), "UPPER"), StrC("SMITHSON")); }, -1,
       true},
      {"IN item that fits", [&] { return Ext(op::InList, Args(name(), StrC("Smith"), StrC("Smithson"))); }, 1, false},
      {"IN item too long", [&] { return Ext(op::InList, Args(name(), StrC("Smith"), StrC("Smithson"))); }, 2, true},
      {"BETWEEN bound", [&] { return Ext(op::Between, Args(name(), StrC("A"), StrC("Smithson"))); }, 2, true},
      {"IN fraction", [] { return Ext(op::InList, Args(Col("x", dt::Integer), FloatC(2.7), IntC(5))); }, 1, true},
      {"IN whole number", [] { return Ext(op::InList, Args(Col("x", dt::Integer), FloatC(2.7), IntC(5))); }, 2, false},
      {"BETWEEN low bound", [] { return Ext(op::Between, Args(Col("s", dt::SmallInt), IntC(1), IntC(70000))); }, 1,
       false},
      {"BETWEEN high bound", [] { return Ext(op::Between, Args(Col("s", dt::SmallInt), IntC(1), IntC(70000))); }, 2,
       true},
  };
  for (const TCase& c : cases) {
    TExpTokenPtr prepared = Prepared(*c.Tree());
    ASSERT_TRUE(prepared) << c.Name;
    // The LIKE cases use -1 as well, because preparation has turned them into comparisons with a
    // right operand.
    const TExpToken* item = c.Item < 0 ? prepared->Right() : prepared->GetArgument(static_cast<std::size_t>(c.Item));
    ASSERT_NE(item, nullptr) << c.Name;
    EXPECT_EQ(item->ConversionFailed, c.Marked) << c.Name;
  }

  // The values stay whole: no String(5) value equals 'Smithson', a SmallInt
  // holding 32767 is no 70000 and lies between 1 and 70000.
  TExpTokenPtr longer = Prepared(*Compare(op::Equal, name(), StrC("Smithson")));
  EXPECT_EQ(TextValue(*longer->Right()), "Smithson");
  // Cutting the constant to the five characters the column holds would leave 'Smith' and wrongly
  // match this value.
  EXPECT_FALSE(Matches(*longer, "Name", StrC("Smith")));
  TExpTokenPtr inList = Prepared(*Ext(op::InList, Args(Col("s", dt::SmallInt), IntC(70000))));
  EXPECT_FALSE(Matches(*inList, "s", SmallC(32767)));
  TExpTokenPtr between = Prepared(*Ext(op::Between, Args(Col("s", dt::SmallInt), IntC(1), IntC(70000))));
  EXPECT_TRUE(Matches(*between, "s", SmallC(32767)));
  // An equality the column can never meet is decided without the column.
  for (TExpTokenPtr (*constant)() : {+[] { return IntC(70000); }, +[] { return FloatC(2.7); }}) {
    // The constants come from captureless lambdas turned into function pointers by the unary plus,
    // which gives both the one type the list needs.
    TExpTokenPtr decided = Prepared(*Compare(op::Equal, Col("s", dt::SmallInt), constant()));
    EXPECT_FALSE(ContainsFieldReference(decided.get()));
    EXPECT_FALSE(Matches(*decided, "s", SmallC(2)));
  }
}

// Checks the pattern test alone, for a star as wildcard. Escape 0 means that the pattern has no
// escape character.
TEST(TrailingWildcardPattern, OneRunOfUnescapedWildcardsAtTheEnd) {
  struct TCase {
    const char* Pattern;
    char Escape;
    bool Expected;
  };
  // In ab\** the first star is escaped and the second is a wildcard, so the answer is true, while
  // ab\* ends in a literal star. S*m* fails because of its earlier star, and an empty pattern has
  // no wildcard at all. A pattern that ends in the escape character does not end in a wildcard.
  const TCase cases[] = {
      {"", 0, false},       {"*", 0, true},        {"**", 0, true},        {"Sm*", 0, true},
      {"Sm**", 0, true},    {"*Sm", 0, false},     {"S*m", 0, false},      {"S*m*", 0, false},
      {"Sm", 0, false},     {"ab\\**", '\\', true}, {"ab\\*", '\\', false}, {"a\\*b*", '\\', true},
      {"ab*\\", '\\', false}, {"\\", '\\', false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(IsTrailingWildcardPattern(c.Pattern, '*', c.Escape), c.Expected) << c.Pattern;
  }
}

TEST(TreeRewrites, TransposeAndAddConditions) {
  auto greater = Compare(op::Greater, Col("a", dt::Integer), Col("b", dt::Integer));
  TransposeComparison(*greater);
  // Swapping the operands mirrors the operator rather than negating it: a > b becomes b < a. Equal
  // is its own mirror.
  EXPECT_EQ(greater->Opcode, op::Less);
  EXPECT_EQ(greater->Left()->Name, "b");
  EXPECT_EQ(greater->Right()->Name, "a");
  // The rewrites move tokens between places, so the parent links must follow them.
  EXPECT_EQ(greater->Left()->Parent, greater.get());
  auto equal = Compare(op::Equal, Col("a", dt::Integer), Col("b", dt::Integer));
  TransposeComparison(*equal);
  EXPECT_EQ(equal->Opcode, op::Equal);
  EXPECT_EQ(equal->Left()->Name, "b");

  TExpTokenPtr condition;
  // An empty condition simply takes over the first token. Adding a second one puts a new AND above
  // the two, and the caller's pointer then holds that new root.
  AddAndCondition(condition, Col("p", dt::Boolean));
  EXPECT_EQ(condition->Name, "p");
  AddAndCondition(condition, Col("q", dt::Boolean));
  EXPECT_EQ(condition->Opcode, op::And);
  EXPECT_EQ(condition->Text, "AND");
  EXPECT_EQ(condition->DataType, dt::Boolean);
  EXPECT_EQ(condition->Left()->Name, "p");
  EXPECT_EQ(condition->Right()->Name, "q");
  EXPECT_EQ(condition->Right()->Parent, condition.get());
}

TEST(TreeRewrites, ExchangeTokens) {
  auto both = Binary(op::And, dt::Boolean, Col("a", dt::Boolean), Col("b", dt::Boolean));
  // Two operands of the same parent are the special case in which both places changed belong to
  // one token.
  ExchangeTokens(*both->Left(), *both->Right());
  EXPECT_EQ(both->Left()->Name, "b");
  EXPECT_EQ(both->Right()->Name, "a");

  auto first = Binary(op::And, dt::Boolean, Col("a", dt::Boolean), Col("b", dt::Boolean));
  auto second = Binary(op::And, dt::Boolean, Col("c", dt::Boolean), Col("d", dt::Boolean));
  // The raw pointers are taken before the trees are moved into the root. Moving passes on
  // ownership but leaves the tokens where they are, so the pointers stay valid.
  TExpToken* firstAnd = first.get();
  TExpToken* secondAnd = second.get();
  auto root = Binary(op::Or, dt::Boolean, std::move(first), std::move(second));
  TExpToken* b = firstAnd->Right();
  TExpToken* c = secondAnd->Left();
  ExchangeTokens(*b, *c);
  EXPECT_EQ(firstAnd->Right(), c);
  EXPECT_EQ(secondAnd->Left(), b);
  EXPECT_EQ(c->Parent, firstAnd);
  EXPECT_EQ(b->Parent, secondAnd);
  // A token and one of its own operands are not exchanged.
  ExchangeTokens(*firstAnd, *firstAnd->Left());
  // A token placed beneath its own operand would make the tree contain itself, so the call leaves
  // the tree as it was.
  EXPECT_EQ(root->Left(), firstAnd);
}

TEST(TreeTests, SearchTheRightParts) {
  auto notInside = Binary(op::And, dt::Boolean, Unary(op::Not, dt::Boolean, Col("a", dt::Boolean)), BoolC(true));
  EXPECT_TRUE(ContainsNotOperator(notInside.get()));
  EXPECT_TRUE(ContainsFieldReference(notInside.get()));
  EXPECT_TRUE(ContainsConstant(notInside.get()));
  // A NOT answers for itself: a NOT under a minus is not searched.
  auto minus = Unary(op::Negate, dt::Integer, Unary(op::Not, dt::Boolean, BoolC(true)));
  EXPECT_FALSE(ContainsNotOperator(minus.get()));
  auto aggregate = Fn(op::Sum, dt::Integer, Args(Col("x", dt::Integer)));
  // A column inside SUM does not count as a non-aggregate field, though it is still a field
  // reference. Adding y outside the SUM below changes the first answer.
  EXPECT_FALSE(ContainsNonAggregateField(aggregate.get()));
  EXPECT_TRUE(ContainsFieldReference(aggregate.get()));
  auto mixed = Binary(op::Add, dt::Integer, std::move(aggregate), Col("y", dt::Integer));
  EXPECT_TRUE(ContainsNonAggregateField(mixed.get()));
  auto search = Binary(op::Or, dt::Boolean, BoolC(false),
                       Fn(op::TextSearch, dt::Boolean, Args(StrC("a"), Col("n", dt::String, 10))));
  // The search reaches the function through the right side of the OR.
  EXPECT_TRUE(ContainsTextSearch(search.get()));
  EXPECT_FALSE(ContainsTextSearch(notInside.get()));
  // A null tree holds no field and is a valid argument.
  EXPECT_FALSE(ContainsFieldReference(nullptr));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
