// The operators over pairs of data types: comparisons with their NULL
// rules, arithmetic with wrap-around, decimals and dates, the unary
// operators and the prefix comparison of texts.
#include "engine/expr/Operators.h"

#include <climits>

#include <gtest/gtest.h>

#include "EvalTestSupport.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Runs ApplyBinaryOperator, ApplyUnaryOperator and ComparePartialText directly on constant tokens
// and reads the answer back from the result token. Comparisons go through Compared, which supplies
// a Boolean result and insists on a non-NULL 0 or 1. Arithmetic goes through Arith, which sizes a
// result of the type the test asks for and fills it with junk, so a value that was not written
// shows up. The unary and prefix tests reuse one result token over several calls, so its DataType,
// Scale and IsNull have to be set before the call that depends on them.
bool Compared(TOpcode opcode, const TExpToken& left, const TExpToken& right) {
  TExpToken result;
  result.DataType = dt::Boolean;
  ApplyBinaryOperator(opcode, left, right, result, 0);
  EXPECT_FALSE(result.IsNull);
  const std::uint16_t raw = ReadTokenWord(result);
  EXPECT_TRUE(raw == 0 || raw == 1);
  return raw == 1;
}

TEST(ComparisonNullRules, FollowTheFixedTable) {
  struct TCase {
    TOpcode Opcode;
    bool LeftNull;
    bool RightNull;
    bool Expected;
  };
  // Two NULLs count as equal, so the operators that include equality hold. With a single NULL,
  // NotEqual is the one operator in the table that holds.
  const TCase cases[] = {
      {op::Equal, true, true, true},           {op::NotEqual, true, true, false},
      {op::GreaterOrEqual, true, true, true},  {op::LessOrEqual, true, true, true},
      {op::Greater, true, true, false},        {op::Less, true, true, false},
      {op::Equal, false, true, false},         {op::NotEqual, false, true, true},
      {op::Greater, false, true, false},       {op::GreaterOrEqual, true, false, false},
      {op::Less, true, false, false},          {op::NotEqual, true, false, true},
  };
  for (const TCase& c : cases) {
    // A side that is not NULL holds 5 in each case, so the NULL flags alone decide the answer and
    // not a difference in values.
    auto left = c.LeftNull ? NullC(dt::Integer, 4) : IntC(5);
    auto right = c.RightNull ? NullC(dt::Integer, 4) : IntC(5);
    EXPECT_EQ(Compared(c.Opcode, *left, *right), c.Expected)
        << "opcode " << int(c.Opcode) << " nulls " << c.LeftNull << c.RightNull;
  }
  // The untyped NULL literal.
  EXPECT_FALSE(Compared(op::Equal, *IntC(5), *NullC()));
  // The untyped NULL has to follow the same rules as the typed one: unequal to a value, equal to
  // another NULL.
  EXPECT_TRUE(Compared(op::NotEqual, *IntC(5), *NullC()));
  EXPECT_TRUE(Compared(op::Equal, *NullC(), *NullC()));
}

TEST(ComparisonNullRules, ANullTextOrdersAsTheEmptyText) {
  auto nullText = NullC(dt::String, 10);
  // Integers give false for Less with a NULL on the left, but a NULL text is ordered as "", and ""
  // comes before "a".
  EXPECT_TRUE(Compared(op::Less, *nullText, *StrC("a")));
  EXPECT_FALSE(Compared(op::Greater, *nullText, *StrC("a")));
  // Here the NULL is untyped, yet the text on the other side brings in the text rule: "a" >= "" is
  // true.
  EXPECT_TRUE(Compared(op::GreaterOrEqual, *StrC("a"), *NullC()));
}

TEST(Comparison, ComparesEachListedPairByItsValues) {
  // Word 65535 is not SmallInt -1; truth values of booleans and integers.
  EXPECT_FALSE(Compared(op::Equal, *WordC(65535), *SmallC(-1)));
  // Both values have the same 16 bits. The answer is right only if Word widens without a sign and
  // SmallInt with one, giving 65535 > -1.
  EXPECT_TRUE(Compared(op::Greater, *WordC(65535), *SmallC(-1)));
  EXPECT_TRUE(Compared(op::Equal, *IntC(1), *BoolC(true)));
  // Against a boolean an integer counts by its truth value, so 2 equals true just as 1 does, and 7
  // below differs from false.
  EXPECT_TRUE(Compared(op::Equal, *IntC(2), *BoolC(true)));
  EXPECT_FALSE(Compared(op::Equal, *BoolC(false), *LargeC(7)));
  // Dates against timestamps at midnight.
  EXPECT_TRUE(Compared(op::Equal, *DateC(2004, 1, 1), *StampC(2004, 1, 1, 0)));
  // One millisecond past midnight is enough to make the timestamp differ from the date, and the
  // date is then the smaller one.
  EXPECT_FALSE(Compared(op::Equal, *DateC(2004, 1, 1), *StampC(2004, 1, 1, 1)));
  EXPECT_TRUE(Compared(op::Less, *DateC(2004, 1, 1), *StampC(2004, 1, 1, 1)));
  EXPECT_TRUE(Compared(op::Greater, *StampC(2004, 1, 2, 0), *DateC(2004, 1, 1)));
  // Numbers of mixed types, exactly.
  EXPECT_TRUE(Compared(op::Equal, *BcdC(25000, 2), *FloatC(2.5)));
  // BcdC takes its value in ten-thousandths, followed by the number of places: 25000 is 2.5, which
  // is above 2.
  EXPECT_TRUE(Compared(op::Less, *IntC(2), *BcdC(25000, 2)));
  EXPECT_TRUE(Compared(op::Equal, *LargeC(3), *BcdC(30000, 0)));
  // INT64_MAX is about 9.223e18, so it exceeds 9.2e18 by far more than the rounding of a double at
  // that size.
  EXPECT_TRUE(Compared(op::Greater, *LargeC(INT64_MAX), *FloatC(9.2e18)));
  EXPECT_TRUE(Compared(op::Less, *StrC("abc"), *StrC("abd")));
  EXPECT_TRUE(Compared(op::Equal, *TimeC(1000), *TimeC(1000)));
  // Only the low 7 bits of the opcode count.
  EXPECT_TRUE(Compared(static_cast<TOpcode>(op::Equal | 0x80), *IntC(4), *IntC(4)));
  // With the high bit dropped this is 4 > 4, which is false. Together with the line above it shows
  // that the flagged opcode still selects its own operator.
  EXPECT_FALSE(Compared(static_cast<TOpcode>(op::Greater | 0x80), *IntC(4), *IntC(4)));
}

TEST(Comparison, APairNotListedIsFalseWhateverTheResultHeldBefore) {
  // The two byte values differ only in the last byte, 4 against 5, so ordering them by content
  // would make Less and LessOrEqual true.
  auto a = Constant(dt::Bytes);
  a->SetDataSize(4);
  std::memcpy(a->Value(), "\x01\x02\x03\x04", 4);
  auto b = Constant(dt::Bytes);
  b->SetDataSize(4);
  std::memcpy(b->Value(), "\x01\x02\x03\x05", 4);
  TExpToken result;
  result.DataType = dt::Boolean;
  for (TOpcode opcode : {op::Greater, op::Less, op::GreaterOrEqual, op::LessOrEqual}) {
    // Storing true first means that a 0 afterwards was written by the call and is not left over
    // from an earlier opcode.
    WriteTokenBoolean(result, true);
    ApplyBinaryOperator(opcode, *a, *b, result, 0);
    EXPECT_EQ(ReadTokenWord(result), 0) << int(opcode);
  }
  // Equality is still answered for the pair that has no ordering: the last bytes differ, so
  // NotEqual holds.
  EXPECT_TRUE(Compared(op::NotEqual, *a, *b));
  EXPECT_FALSE(Compared(op::Equal, *a, *b));
  // Boolean ordering and a time against a date are not comparable either.
  EXPECT_FALSE(Compared(op::Greater, *BoolC(true), *BoolC(false)));
  EXPECT_FALSE(Compared(op::Equal, *TimeC(0), *DateC(2004, 1, 1)));
}

// Applies an arithmetic operator into a result token of the given type.
TExpTokenPtr Arith(TOpcode opcode, TEngineDataType resultType, const TExpToken& left, const TExpToken& right,
                   std::uint8_t scale = 0) {
  auto result = Constant(resultType);
  result->Kind = tk::BinaryOperator;
  // The scale must be in place before the operator runs, because decimal results are reduced to
  // it.
  result->Scale = scale;
  // Sizing comes before the fill below, which covers Size() bytes of the value.
  result->SetDataSize(static_cast<std::int32_t>(GetMaxValueSize(resultType, st::None)));
  // A previous value that a NULL result must not show.
  std::memset(result->Value(), 0x5A, static_cast<std::size_t>(result->Size()));
  ApplyBinaryOperator(opcode, left, right, *result, 0);
  return result;
}

TEST(Arithmetic, IntegersWrapAndWidenByTheResultType) {
  // INT32_MAX + 1 does not fit in 32 bits and comes out as INT32_MIN; no error is raised and the
  // result is not NULL.
  EXPECT_EQ(ReadTokenInt32(*Arith(op::Add, dt::Integer, *IntC(INT32_MAX), *IntC(1))), INT32_MIN);
  // 60000 is outside the SmallInt range, so both operands must be widened to the result type
  // before they are added.
  EXPECT_EQ(ReadTokenInt32(*Arith(op::Add, dt::Integer, *SmallC(30000), *SmallC(30000))), 60000);
  EXPECT_EQ(ReadTokenInt32(*Arith(op::Subtract, dt::Integer, *IntC(INT32_MIN), *IntC(1))), INT32_MAX);
  EXPECT_EQ(ReadTokenInt64(*Arith(op::Add, dt::LargeInt, *LargeC(INT64_MAX), *IntC(1))), INT64_MIN);
  // The true product is 2^63, one more than INT64_MAX, so it wraps back to INT64_MIN.
  EXPECT_EQ(ReadTokenInt64(*Arith(op::Multiply, dt::LargeInt, *LargeC(INT64_MIN), *IntC(-1))), INT64_MIN);
  // 65536 * 65536 is 2^32, whose low 32 bits are all zero.
  EXPECT_EQ(ReadTokenInt32(*Arith(op::Multiply, dt::Integer, *IntC(65536), *IntC(65536))), 0);
  EXPECT_EQ(ReadTokenInt32(*Arith(op::Add, dt::Integer, *WordC(65535), *SmallC(-1))), 65534);
  EXPECT_EQ(ReadTokenInt32(*Arith(op::Add, dt::Integer, *WordC(65535), *WordC(1))), 65536);
  // Word keeps its unsigned value and SmallInt its sign: -1 * 65535 is -65535. Reading the Word as
  // signed would give 1.
  EXPECT_EQ(ReadTokenInt32(*Arith(op::Multiply, dt::Integer, *SmallC(-1), *WordC(65535))), -65535);
}

TEST(Arithmetic, DivisionGivesFloatAndNullForAZeroDivisor) {
  auto half = Arith(op::Divide, dt::Float, *IntC(7), *IntC(2));
  EXPECT_DOUBLE_EQ(ReadTokenDouble(*half), 3.5);
  // The zero is tried in four types, as each one reaches the division as a different pair with the
  // Integer 7.
  for (const TExpTokenPtr& zero : {IntC(0), FloatC(0.0), LargeC(0), BcdC(0, 2)}) {
    auto result = Arith(op::Divide, dt::Float, *IntC(7), *zero);
    EXPECT_TRUE(result->IsNull);
    // The eight bytes are read as an integer to show that the 0x5A fill from Arith has been
    // cleared as well as the NULL flag set.
    EXPECT_EQ(ReadTokenInt64(*result), 0) << "a NULL result is zeroed";
  }
  // As integers this quotient would overflow 32 bits; computed as Float it is exactly 2147483648.
  EXPECT_DOUBLE_EQ(ReadTokenDouble(*Arith(op::Divide, dt::Float, *IntC(INT32_MIN), *IntC(-1))), 2147483648.0);
}

TEST(Arithmetic, ModFollowsTheDividendAndNeverTraps) {
  // The remainder takes the sign of the dividend: -7 is -2 * 3 - 1, and 7 with divisor -3 leaves
  // 1.
  EXPECT_EQ(ReadTokenInt32(*Arith(op::Mod, dt::Integer, *IntC(-7), *IntC(3))), -1);
  EXPECT_EQ(ReadTokenInt32(*Arith(op::Mod, dt::Integer, *IntC(7), *IntC(-3))), 1);
  EXPECT_TRUE(Arith(op::Mod, dt::Integer, *IntC(7), *IntC(0))->IsNull);
  // Only the low 7 bits of the opcode count.
  EXPECT_EQ(ReadTokenInt32(*Arith(static_cast<TOpcode>(op::Mod | 0x80), dt::Integer, *IntC(7), *IntC(4))), 3);
  // In C++ INT32_MIN % -1 is undefined and can stop the process, so this pair needs its own path.
  // The answer is a real 0, unlike the NULL for a zero divisor.
  auto minMod = Arith(op::Mod, dt::Integer, *IntC(INT32_MIN), *IntC(-1));
  EXPECT_FALSE(minMod->IsNull);
  EXPECT_EQ(ReadTokenInt32(*minMod), 0);
  EXPECT_EQ(ReadTokenInt64(*Arith(op::Mod, dt::LargeInt, *LargeC(INT64_MIN), *LargeC(-1))), 0);
  // The dividend does not fit in 32 bits, so the Integer divisor has to be widened and not the
  // dividend cut.
  EXPECT_EQ(ReadTokenInt64(*Arith(op::Mod, dt::LargeInt, *LargeC(10000000000), *IntC(7))), 10000000000 % 7);
}

TEST(Arithmetic, ANullOperandGivesAZeroedNull) {
  auto result = Arith(op::Add, dt::Integer, *IntC(5), *NullC(dt::Integer, 4));
  EXPECT_TRUE(result->IsNull);
  EXPECT_EQ(ReadTokenInt32(*result), 0);
}

TEST(Arithmetic, DecimalsComputeInCurrencyAndTakeTheResultScale) {
  // 10 / 3 is 3.3333, held as 33333 ten-thousandths. Scale 2 leaves 33300, while scale 4 on the
  // next division keeps all four places.
  auto third = Arith(op::Divide, dt::BCD, *BcdC(100000, 2), *IntC(3), 2);
  EXPECT_EQ(ReadTokenCurrency(*third), 33300);  // 3.33 at the result's two places
  EXPECT_EQ(ReadTokenCurrency(*Arith(op::Divide, dt::BCD, *BcdC(100000, 4), *IntC(3), 4)), 33333);
  // 1.5 * 2.5 is 3.75. Multiplying the raw values gives 375000000, which has to be divided by
  // 10000 once to reach 37500.
  EXPECT_EQ(ReadTokenCurrency(*Arith(op::Multiply, dt::BCD, *BcdC(15000, 1), *BcdC(25000, 1), 2)), 37500);
  // 1.25 + 0.0001 keeps the fourth place of the result, not the left's two.
  EXPECT_EQ(ReadTokenCurrency(*Arith(op::Add, dt::BCD, *BcdC(12500, 2), *BcdC(1, 4), 4)), 12501);
  EXPECT_EQ(ReadTokenCurrency(*Arith(op::Add, dt::BCD, *IntC(2), *BcdC(5000, 1), 1)), 25000);
  EXPECT_DOUBLE_EQ(ReadTokenDouble(*Arith(op::Add, dt::Float, *FloatC(0.25), *BcdC(10000, 2))), 1.25);
  EXPECT_EQ(ReadTokenCurrency(*Arith(op::Divide, dt::BCD, *IntC(1), *BcdC(40000, 2), 2)), 2500);
  // Integer products wrap, but a decimal product beyond the 64-bit range raises EExprMathError.
  EXPECT_THROW(Arith(op::Multiply, dt::BCD, *BcdC(INT64_MAX / 2, 0), *IntC(4), 0), EExprMathError);
}

TEST(Arithmetic, DatesAndTimes) {
  // February 2004 has 29 days, and the other dates around it also cross the leap day.
  EXPECT_EQ(ReadTokenInt32(*Arith(op::Subtract, dt::Integer, *DateC(2004, 3, 1), *DateC(2004, 2, 1))), 29);
  EXPECT_EQ(ReadTokenInt32(*Arith(op::Add, dt::Date, *DateC(2004, 2, 28), *IntC(2))), DayOf(2004, 3, 1));
  // For addition the date may stand on either side of the day count.
  EXPECT_EQ(ReadTokenInt32(*Arith(op::Add, dt::Date, *IntC(1), *DateC(2004, 12, 31))), DayOf(2005, 1, 1));
  EXPECT_EQ(ReadTokenInt32(*Arith(op::Subtract, dt::Date, *DateC(2004, 3, 1), *LargeC(1))), DayOf(2004, 2, 29));
  // A LargeInt count of days is taken by its low 32 bits.
  EXPECT_EQ(ReadTokenInt32(*Arith(op::Add, dt::Date, *DateC(2004, 2, 28), *LargeC(0x100000001))),
            DayOf(2004, 2, 29));
  // 0x100000001 has 1 in its low 32 bits, so a single day is taken off March 1.
  EXPECT_EQ(ReadTokenInt32(*Arith(op::Subtract, dt::Date, *DateC(2004, 3, 1), *LargeC(0x100000001))),
            DayOf(2004, 2, 29));
  EXPECT_EQ(ReadTokenInt32(*Arith(op::Subtract, dt::Integer, *TimeC(5000), *TimeC(7000))), -2000);
  EXPECT_EQ(ReadTokenInt32(*Arith(op::Add, dt::Time, *TimeC(5000), *SmallC(250))), 5250);
  auto stamp = StampC(2004, 5, 6, 1000);
  EXPECT_DOUBLE_EQ(ReadTokenDouble(*Arith(op::Subtract, dt::Float, *stamp, *stamp)), 0.0);
  // The date counts as midnight of its day, so only the stamp's 1000 milliseconds remain.
  EXPECT_DOUBLE_EQ(ReadTokenDouble(*Arith(op::Subtract, dt::Float, *stamp, *DateC(2004, 5, 6))), 1000.0);
  // A timestamp is the day number times MSecsPerDay plus the time of day: 1000 - 400 leaves 600 on
  // the same day.
  EXPECT_DOUBLE_EQ(ReadTokenDouble(*Arith(op::Subtract, dt::Float, *stamp, *TimeC(400))),
                   static_cast<double>(DayOf(2004, 5, 6)) * MSecsPerDay + 600);
  // An integer added to a timestamp counts milliseconds, not days as it does for a date, so -1000
  // brings the stamp back to midnight.
  EXPECT_DOUBLE_EQ(ReadTokenDouble(*Arith(op::Add, dt::Timestamp, *stamp, *IntC(-1000))),
                   static_cast<double>(DayOf(2004, 5, 6)) * MSecsPerDay);
}

TEST(Arithmetic, TextsJoinWithoutLookingAtNullFlags) {
  auto joined = Constant(dt::String);
  ApplyBinaryOperator(op::Add, *StrC("ab"), *StrC("cd"), *joined, 0);
  EXPECT_EQ(TextValue(*joined), "abcd");
  // The NULL text joins as an empty one and the result is not NULL, the opposite of numeric
  // addition. The shorter "ab" must also replace the "abcd" held before.
  ApplyBinaryOperator(op::Add, *StrC("ab"), *NullC(dt::String, 5), *joined, 0);
  EXPECT_EQ(TextValue(*joined), "ab");
  EXPECT_FALSE(joined->IsNull);
}

TEST(Arithmetic, APairNotListedGivesNull) {
  // A number minus a date, a time plus a date.
  EXPECT_TRUE(Arith(op::Subtract, dt::Integer, *IntC(3), *DateC(2004, 1, 1))->IsNull);
  EXPECT_TRUE(Arith(op::Add, dt::Date, *TimeC(1), *DateC(2004, 1, 1))->IsNull);
  // Mod has no pair for a Float dividend, so 7.5 gives NULL even though the divisor is not zero.
  EXPECT_TRUE(Arith(op::Mod, dt::Integer, *FloatC(7.5), *IntC(2))->IsNull);
}

TEST(UnaryOperators, NegateByWidthAndKeepNull) {
  TExpToken result;
  result.DataType = dt::SmallInt;
  // 32768 does not fit in 16 bits, so the negated value wraps back to -32768. INT32_MIN does the
  // same at its width below.
  ApplyUnaryOperator(op::Negate, *SmallC(-32768), result);
  EXPECT_EQ(ReadTokenInt16(result), -32768);
  result.DataType = dt::Integer;
  ApplyUnaryOperator(op::Negate, *IntC(INT32_MIN), result);
  EXPECT_EQ(ReadTokenInt32(result), INT32_MIN);
  result.DataType = dt::LargeInt;
  ApplyUnaryOperator(op::Negate, *LargeC(5), result);
  EXPECT_EQ(ReadTokenInt64(result), -5);
  result.DataType = dt::Float;
  ApplyUnaryOperator(op::Negate, *FloatC(2.5), result);
  EXPECT_DOUBLE_EQ(ReadTokenDouble(result), -2.5);
  result.DataType = dt::BCD;
  result.Scale = 2;
  ApplyUnaryOperator(op::Negate, *BcdC(12500, 2), result);
  EXPECT_EQ(ReadTokenCurrency(result), -12500);
  result.DataType = dt::Integer;
  // The flag is cleared first, so a NULL found afterwards must come from the call.
  result.IsNull = false;
  ApplyUnaryOperator(op::Negate, *NullC(dt::Integer, 4), result);
  EXPECT_TRUE(result.IsNull);
  // A type that cannot be negated: NULL, not the old value.
  result.IsNull = false;
  result.DataType = dt::String;
  ApplyUnaryOperator(op::Negate, *StrC("ab"), result);
  EXPECT_TRUE(result.IsNull);
}

TEST(UnaryOperators, PlusCopiesNumbersInTheResultType) {
  TExpToken result;
  result.DataType = dt::BCD;
  // Four places are needed here, or 1.2345 would lose its last digits when it is copied.
  result.Scale = 4;
  ApplyUnaryOperator(op::UnaryPlus, *BcdC(12345, 4), result);
  EXPECT_EQ(ReadTokenCurrency(result), 12345);
  result.DataType = dt::Word;
  ApplyUnaryOperator(op::UnaryPlus, *WordC(65535), result);
  EXPECT_EQ(ReadTokenWord(result), 65535);
  // The result still has type Word from the call before; only the operand is new.
  ApplyUnaryOperator(op::UnaryPlus, *NullC(dt::Word, 2), result);
  EXPECT_TRUE(result.IsNull);
}

TEST(UnaryOperators, NotReadsTheStoredValueOfANull) {
  TExpToken result;
  result.DataType = dt::Boolean;
  auto nullTrue = BoolC(true);
  // The token is marked NULL but still stores true. Not looks at the stored value alone and gives
  // 0, while the NULL below gives 1.
  nullTrue->IsNull = true;
  ApplyUnaryOperator(op::Not, *nullTrue, result);
  EXPECT_EQ(ReadTokenWord(result), 0);
  ApplyUnaryOperator(op::Not, *NullC(dt::Boolean, 2), result);
  EXPECT_EQ(ReadTokenWord(result), 1);
}

TEST(PartialTextComparison, ComparesTheLeadingCharacters) {
  struct TCase {
    const char* Left;
    const char* Right;
    std::int32_t Length;
    bool IgnoreCase;
    bool Equal;
  };
  // "ab" is too short to match three characters. A length of 0 compares the whole texts, so "abcd"
  // and "abc" differ although one begins with the other.
  const TCase cases[] = {
      {"abcdef", "abc", 3, false, true}, {"ab", "abc", 3, false, false},  {"ABCdef", "abc", 3, true, true},
      {"ABCdef", "abc", 3, false, false}, {"abc", "abc", 0, false, true}, {"abcd", "abc", 0, false, false},
  };
  for (const TCase& c : cases) {
    TExpToken result;
    result.DataType = dt::Boolean;
    ComparePartialText(op::Equal, c.Length, c.IgnoreCase, *StrC(c.Left), *StrC(c.Right), result, 0);
    EXPECT_EQ(ReadTokenWord(result) == 1, c.Equal) << c.Left << " " << c.Right;
    // NotEqual must be the exact opposite for each row, so a pair that fails the prefix test
    // cannot end as false for both operators.
    ComparePartialText(op::NotEqual, c.Length, c.IgnoreCase, *StrC(c.Left), *StrC(c.Right), result, 0);
    EXPECT_EQ(ReadTokenWord(result) == 1, !c.Equal) << c.Left << " " << c.Right;
  }
  TExpToken result;
  result.DataType = dt::Boolean;
  // A NULL text does not match a prefix, and the answer is a plain 0 or 1, not NULL.
  ComparePartialText(op::Equal, 2, false, *NullC(dt::String, 5), *StrC("ab"), result, 0);
  EXPECT_EQ(ReadTokenWord(result), 0);
  ComparePartialText(op::NotEqual, 2, false, *NullC(dt::String, 5), *StrC("ab"), result, 0);
  EXPECT_EQ(ReadTokenWord(result), 1);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
