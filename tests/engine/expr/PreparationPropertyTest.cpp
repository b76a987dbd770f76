// Property: a random well-typed condition gives the same answer on random
// records whether it is evaluated as given or after preparation.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "EvalTestSupport.h"
#include "engine/expr/ExprTree.h"
#include "engine/expr/ExpressionToText.h"
#include "engine/expr/FilterPreparation.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Builds random typed expression trees, prepares a copy of each one and checks that both give the
// same answer on random records. TTreeGenerator draws trees and records from one random sequence,
// so adding, removing or reordering a draw changes what follows it. The columns its trees name are
// the ones FillRecord sets, and the two have to stay in step. Answer reduces an evaluation to 0, 1
// or 2, which makes raising an error part of what must agree.
struct TColumnInfo {
  const char* Name;
  TEngineDataType Type;
  std::int32_t Size;
};

// Numeric and Condition index this table with Pick(6), so that number must change with the rows.
// Each type must also match the value FillRecord stores under the name.
const TColumnInfo kNumericColumns[] = {
    {"a", dt::Integer, 4}, {"b", dt::SmallInt, 2}, {"w", dt::Word, 2},
    {"l", dt::LargeInt, 8}, {"f", dt::Float, 8}, {"c", dt::BCD, 34},
};

class TTreeGenerator {
 public:
  // The fixed seed lets the same build reach a failing tree again by its number.
  explicit TTreeGenerator(std::uint32_t seed) : FRandom(seed) {}

  // Gives 0 to n - 1, so n must be at least 1.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }
  bool Chance(int percent) { return Pick(100) < percent; }

  // Mixes values near zero, where equal operands are likely, with values at or beyond the limits
  // of the narrower types. For example, 70000 fits neither SmallInt nor Word.
  TExpTokenPtr NumericConstant() {
    switch (Pick(8)) {
      // The steps are quarters: a pick of 30 gives 10 * 2500 = 25000, which is 2.5.
      case 7: return BcdC((Pick(41) - 20) * 2500, 2);
      case 0: return IntC(Pick(9) - 4);
      case 1: return IntC(Chance(50) ? 70000 : -70000);
      // Eighths have an exact binary form, so these constants carry no rounding of their own.
      case 2: return FloatC((Pick(81) - 40) / 8.0);
      case 3: return FloatC(Chance(50) ? 1e12 : -3e9);
      case 4: return LargeC(Chance(50) ? 3000000000LL : -5);
      case 5: return SmallC(static_cast<std::int16_t>(Pick(7) - 3));
      default: return WordC(static_cast<std::uint16_t>(Chance(50) ? 65535 : Pick(5)));
    }
  }

  // The first type found in the order Float, BCD, LargeInt decides. Narrower pairs such as
  // SmallInt and Word give Integer.
  static TEngineDataType SumType(TEngineDataType x, TEngineDataType y) {
    if (x == dt::Float || y == dt::Float) return dt::Float;
    if (x == dt::BCD || y == dt::BCD) return dt::BCD;
    if (x == dt::LargeInt || y == dt::LargeInt) return dt::LargeInt;
    return dt::Integer;
  }

  TExpTokenPtr Numeric(int depth) {
    // At depth 0 or below only a column or a constant can be drawn, which ends the recursion.
    // Callers may therefore pass depth - 1 without checking it.
    const int choice = depth <= 0 ? Pick(2) : Pick(6);
    switch (choice) {
      case 0: {
        const TColumnInfo& c = kNumericColumns[Pick(6)];
        return Col(c.Name, c.Type, c.Size);
      }
      case 1: return NumericConstant();
      case 2:
      case 3: {
        TExpTokenPtr left = Numeric(depth - 1);
        TExpTokenPtr right = Numeric(depth - 1);
        const TEngineDataType type = SumType(left->DataType, right->DataType);
        // Choice 2 is addition; choice 3 is split evenly between subtraction and multiplication.
        const TOpcode opcode = choice == 2 ? op::Add : (Chance(50) ? op::Subtract : op::Multiply);
        auto token = Binary(opcode, type, std::move(left), std::move(right), type == dt::BCD ? 2 : 0);
        token->SetDataSize(static_cast<std::int32_t>(GetMaxValueSize(type, st::None)));
        return token;
      }
      case 4: {
        TExpTokenPtr operand = Numeric(depth - 1);
        // The type is read before the operand is moved into the new token, because the pointer is
        // empty afterwards.
        const TEngineDataType type = operand->DataType;
        auto token = Unary(op::Negate, type, std::move(operand));
        token->SetDataSize(static_cast<std::int32_t>(GetMaxValueSize(type, st::None)));
        return token;
      }
      default: {
        TExpTokenPtr operand = Numeric(depth - 1);
        const TEngineDataType type = operand->DataType;
        auto token = Fn(op::Abs, type, Args(std::move(operand)), "ABS");
        if (type == dt::BCD) token->Scale = 2;
        return token;
      }
    }
  }

  std::string Word(const char* alphabet, int maxLength) {
    std::string text;
    // The length runs from 0 to maxLength, so empty texts and empty patterns occur too.
    const int length = Pick(maxLength + 1);
    const std::string letters(alphabet);
    for (int i = 0; i < length; ++i) text += letters[static_cast<std::size_t>(Pick(static_cast<int>(letters.size())))];
    return text;
  }

  TExpTokenPtr Text(int depth) {
    switch (depth <= 0 ? Pick(2) : Pick(4)) {
      case 0: return Col("s", dt::String, 11);
      case 1: return StrC(Word("abAB*", 4));
      case 2: return Fn(Chance(50) ? op::Upper : op::Lower, dt::String, Args(Text(depth - 1)));
      // Start and length both run from 0 to 3, which covers a start of 0, an empty result and a
      // start past the end of a short text.
      default: return Fn(op::Substring, dt::String, Args(Text(depth - 1), IntC(Pick(4)), IntC(Pick(4))));
    }
  }

  TExpTokenPtr DateConstant() {
    return Chance(50) ? DateC(2004, 5, 5 + Pick(3)) : StampC(2004, 5, 5 + Pick(3), Chance(50) ? 0 : 43200000);
  }

  // Relies on the six comparison opcodes having consecutive values that begin at op::Equal.
  TOpcode ComparisonOpcode() { return static_cast<TOpcode>(op::Equal + Pick(6)); }

  TExpTokenPtr Condition(int depth) {
    // The first six choices hold no inner condition, so at depth 0 the tree ends there; the other
    // five nest conditions or are only drawn higher up.
    switch (depth <= 0 ? Pick(6) : Pick(11)) {
      case 0: return Compare(ComparisonOpcode(), Numeric(depth - 1), Numeric(depth - 1));
      case 1: return Compare(ComparisonOpcode(), Text(depth - 1), Text(depth - 1));
      case 2: {
        auto column = Chance(50) ? Col("d", dt::Date, 4) : Col("t", dt::Timestamp, 8);
        return Compare(ComparisonOpcode(), std::move(column), DateConstant());
      }
      case 3: {
        // The pattern letters include both wildcards and "!", which acts as the escape character
        // only when the third argument is added.
        auto args = Args(Chance(70) ? Col("s", dt::String, 11) : Text(depth - 1), StrC(Word("ab%_!", 5)));
        if (Chance(40)) args.push_back(StrC("!"));
        return Ext(Chance(70) ? op::Like : op::NotLike, std::move(args));
      }
      case 4: {
        auto args = Args(Numeric(depth - 1));
        const int items = 1 + Pick(3);
        // About one item in five is NULL, so lists with and without a NULL are both drawn.
        for (int i = 0; i < items; ++i) args.push_back(Chance(20) ? NullC() : NumericConstant());
        return Ext(Chance(70) ? op::InList : op::NotInList, std::move(args));
      }
      case 5: {
        const TColumnInfo& c = kNumericColumns[Pick(6)];
        return Compare(Chance(50) ? op::Equal : op::NotEqual, Col(c.Name, c.Type, c.Size), NullC());
      }
      // The bounds are drawn independently, so the lower one can exceed the upper one.
      case 6: return Ext(Chance(70) ? op::Between : op::NotBetween,
                         Args(Numeric(depth - 1), NumericConstant(), NumericConstant()));
      case 7: return Unary(op::Not, dt::Boolean, Condition(depth - 1));
      case 8:
      case 9:
        return Binary(Chance(50) ? op::And : op::Or, dt::Boolean, Condition(depth - 1), Condition(depth - 1));
      default: {
        auto whens = Fn(op::CaseWhenList, dt::Unknown, Args(Condition(depth - 1)));
        // There is one condition and two values, the second being for the case where the condition
        // does not hold.
        auto thens = Fn(op::CaseThenList, dt::Unknown, Args(Numeric(depth - 1), Numeric(depth - 1)));
        auto choice = Fn(op::Case, dt::Float, Args(std::move(whens), std::move(thens)));
        return Compare(ComparisonOpcode(), std::move(choice), NumericConstant());
      }
    }
  }

  void FillRecord(TTestRecord& record) {
    const auto maybe = [this](TTestRecord& r, const char* name, TExpTokenPtr value) {
      // About 15 in 100 values are left unset, so the trees also meet columns without a value.
      if (!Chance(15)) r.Set(name, std::move(value));
    };
    // The limits of the type appear often enough for sums and negations to overflow in the
    // original and the prepared tree alike.
    maybe(record, "a", IntC(Chance(20) ? (Chance(50) ? INT32_MAX : INT32_MIN) : Pick(11) - 5));
    maybe(record, "b", SmallC(static_cast<std::int16_t>(Chance(20) ? (Chance(50) ? 32767 : -32768) : Pick(11) - 5)));
    maybe(record, "w", WordC(static_cast<std::uint16_t>(Chance(20) ? 65535 : Pick(6))));
    maybe(record, "l", LargeC(Chance(20) ? 3000000000LL : Pick(11) - 5));
    maybe(record, "f", FloatC((Pick(41) - 20) / 4.0));
    maybe(record, "c", BcdC((Pick(41) - 20) * 1250, 2));
    maybe(record, "s", StrC(Word("abAB*", 4)));
    maybe(record, "d", DateC(2004, 5, 5 + Pick(3)));
    // DateConstant uses exact noon, so these values fall one millisecond before it, on it or one
    // after it.
    maybe(record, "t", StampC(2004, 5, 5 + Pick(3), Chance(50) ? 0 : 43200000 + Pick(3) - 1));
  }

 private:
  std::mt19937 FRandom;
};

// The answer of a condition: 0 or 1, or 2 when the evaluation raised.
int Answer(TExpToken& tree, const TTestRecord& record) {
  try {
    // Each evaluation gets its own reader, so nothing read for one tree or record can carry over
    // to the next.
    TRecordReader reader;
    EvaluateExpression(tree, ContextFor(&record, reader));
    return ReadTokenWord(tree) != 0 ? 1 : 0;
  } catch (const std::exception&) {
    return 2;
  }
}

TEST(PreparationProperty, PreparedTreesAnswerAsTheTreesTheyCameFrom) {
  TTreeGenerator generator(20261212);
  for (int tree = 0; tree < 2000; ++tree) {
    TExpTokenPtr original = generator.Condition(3);
    const TPrepareOptions options{.CaseInsensitive = false, .NoPartialCompare = true};
    TRecordReader constants;
    // Without a record, preparation has only the tree itself to work from, so the copy must hold
    // for the 25 records that follow.
    TExpTokenPtr prepared = PrepareExpression(*original, ContextFor(nullptr, constants), options);
    ASSERT_TRUE(prepared);
    for (int r = 0; r < 25; ++r) {
      TTestRecord record;
      generator.FillRecord(record);
      const int expected = Answer(*original, record);
      const int actual = Answer(*prepared, record);
      // The first mismatch stops the test and prints both trees as text, which shows what
      // preparation changed.
      ASSERT_EQ(actual, expected) << "tree " << tree << ": " << ExpressionToText(original.get())
                                  << "\nprepared: " << ExpressionToText(prepared.get());
    }
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
