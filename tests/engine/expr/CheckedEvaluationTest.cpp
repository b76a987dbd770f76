// Filter texts the way a cursor runs them: parsed, type-checked, prepared
// and evaluated record by record; the prepared tree answers as the checked
// tree does.
#include <gtest/gtest.h>

#include "EvalTestSupport.h"
#include "ParserTestSupport.h"
#include "engine/expr/ExprText.h"
#include "engine/expr/ExprTree.h"
#include "engine/expr/ExpressionVerifier.h"
#include "engine/expr/FilterPreparation.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// One column as the filters see it. Its place in kSchema matters as much as its members, since
// ResolveColumn takes the field number from there.
struct TSchemaColumn {
  const char* Name;
  TEngineDataType Type;
  std::int32_t Size;
  std::uint8_t Scale;
};

// Order counts: a row inserted in the middle renumbers the columns after it. Due, the fourth row,
// is field 4.
const TSchemaColumn kSchema[] = {
    {"Name", dt::String, 31, 0}, {"Amount", dt::Integer, 4, 0}, {"Small", dt::SmallInt, 2, 0},
    {"Due", dt::Date, 4, 0},     {"Stamp", dt::Timestamp, 8, 0}, {"Flag", dt::Boolean, 2, 0},
};

// Called by the verifier for a column it meets. A known name, matched without regard to case, has
// its token filled in place; an unknown one returns false with the token untouched.
bool ResolveColumn(const TExprOwner&, TExpToken& column) {
  for (std::size_t i = 0; i < std::size(kSchema); ++i) {
    if (!SameTextIgnoringCase(column.Name, kSchema[i].Name)) continue;
    // Field numbers start at 1, so the index is moved up by one: Amount at index 1 becomes field
    // 2.
    column.FieldNumber = static_cast<std::int16_t>(i + 1);
    column.DataType = kSchema[i].Type;
    column.SubType = st::None;
    column.SetDataSize(kSchema[i].Size);
    column.Scale = kSchema[i].Scale;
    return true;
  }
  return false;
}

// Verifies the parsed tree in place and hands over that same tree. A text that cannot be converted
// surfaces as an exception from here, which the last check on date lists relies on.
TExpTokenPtr Checked(const std::string& text) {
  TExpTokenPtr tree = ParseFilter(text);
  TExpressionVerifier verifier;
  verifier.ErrorCode = err::FilterError;
  verifier.TableName = "customer";
  verifier.ContextText = "filter expression";
  // The callback must be in place before Verify, which resolves the columns through it.
  verifier.SetFieldCallback({}, ResolveColumn);
  verifier.Verify(*tree, {.ConvertConditions = true, .AllowNull = true});
  return tree;
}

// Runs a filter over a record both as checked and as prepared; the two
// answers must agree.
class TFilter {
 public:
  // FChecked is built first because the prepared tree is made from it in the body. The default
  // options turn partial comparison off; a test that passes its own options replaces that default
  // altogether.
  explicit TFilter(const std::string& text, TPrepareOptions options = {.NoPartialCompare = true})
      : FText(text), FChecked(Checked(text)) {
    TRecordReader reader;
    // Preparation runs with no record and a reader that ends with the constructor, so the context
    // serves this call only. Records come in later, through Accepts.
    FPrepared = PrepareExpression(*FChecked, ContextFor(nullptr, reader), options);
  }

  bool Accepts(const TTestRecord& record) {
    const bool checked = EvalBool(*FChecked, &record);
    const bool prepared = EvalBool(*FPrepared, &record);
    // A mismatch is recorded without stopping, and the prepared answer is still returned for the
    // caller's own check.
    EXPECT_EQ(checked, prepared) << FText;
    return prepared;
  }
  // For filters with options of their own: those reach PrepareExpression only, so the checked tree
  // may rightly answer differently and is not asked.
  bool PreparedAccepts(const TTestRecord& record) { return EvalBool(*FPrepared, &record); }
  const TExpToken& Prepared() const { return *FPrepared; }

 private:
  std::string FText;
  TExpTokenPtr FChecked;
  TExpTokenPtr FPrepared;
};

// Only Amount is set. The other columns stay null, as the tests with an empty TTestRecord show.
TTestRecord WithAmount(std::int32_t amount) {
  TTestRecord record;
  record.Set("Amount", IntC(amount));
  return record;
}

TEST(CheckedFilters, IntegerFieldsAgainstConstantsTheirTypeCannotHold) {
  // Neither 2 nor 3 may match, so the constant must be neither truncated nor rounded to the
  // column's type.
  TFilter equal("Amount = 2.7");
  EXPECT_FALSE(equal.Accepts(WithAmount(2)));
  EXPECT_FALSE(equal.Accepts(WithAmount(3)));
  TFilter less("Amount < 2.7");
  // The strict comparison is restated with an inclusive one: below 2.7 means at most 2 for an
  // integer, so 2 passes and 3 fails.
  EXPECT_EQ(less.Prepared().Opcode, op::LessOrEqual);
  EXPECT_TRUE(less.Accepts(WithAmount(2)));
  EXPECT_FALSE(less.Accepts(WithAmount(3)));
  TFilter greater("Amount > 2.7");
  EXPECT_FALSE(greater.Accepts(WithAmount(2)));
  EXPECT_TRUE(greater.Accepts(WithAmount(3)));
  TFilter small("Small = 70000");
  TTestRecord top;
  // The largest SmallInt is the telling value: clamping 70000 to 32767 and keeping the equality
  // would wrongly accept it.
  top.Set("Small", SmallC(32767));
  EXPECT_FALSE(small.Accepts(top));
  TFilter smallLess("Small < 70000");
  EXPECT_TRUE(smallLess.Accepts(top));
  // Every SmallInt is below 70000, yet a null is still refused.
  EXPECT_FALSE(smallLess.Accepts(TTestRecord{}));
}

TEST(CheckedFilters, ArithmeticWrapsAndNullsFollowTheRules) {
  // The sum stays in 32 bits: 1 + 2147483647 wraps to -2147483648 and is negative, while 0 leaves
  // 2147483647.
  TFilter wrap("Amount + 2147483647 < 0");
  EXPECT_TRUE(wrap.Accepts(WithAmount(1)));
  EXPECT_FALSE(wrap.Accepts(WithAmount(0)));
  // Equality with NULL is a plain test for null here, not an unknown result as in standard SQL;
  // the IN list below follows the same rule.
  TFilter nulls("Amount = NULL");
  EXPECT_TRUE(nulls.Accepts(TTestRecord{}));
  EXPECT_FALSE(nulls.Accepts(WithAmount(5)));
  // With Amount 7 the first test is false, so the filter passes only because a division by zero
  // yields null.
  TFilter isNull("Amount IS NULL OR Amount / 0 IS NULL");
  EXPECT_TRUE(isNull.Accepts(WithAmount(7)));
  TFilter in("Amount IN (1, NULL)");
  EXPECT_TRUE(in.Accepts(TTestRecord{}));
  EXPECT_TRUE(in.Accepts(WithAmount(1)));
  EXPECT_FALSE(in.Accepts(WithAmount(2)));
  TFilter between("Amount BETWEEN 1 AND 9");
  EXPECT_TRUE(between.Accepts(WithAmount(5)));
  EXPECT_FALSE(between.Accepts(TTestRecord{}));
}

TEST(CheckedFilters, DatesAndEmptyTexts) {
  TTestRecord may6;
  // The timestamp lies one millisecond after midnight, just enough for Stamp > Due, where the date
  // counts as its midnight.
  may6.Set("Due", DateC(2004, 5, 6)).Set("Stamp", StampC(2004, 5, 6, 1));
  TTestRecord none;
  TFilter date("Due = '2004-05-06'");
  EXPECT_TRUE(date.Accepts(may6));
  TFilter arithmetic("Due - 1 = '2004-05-05' AND Stamp > Due");
  EXPECT_TRUE(arithmetic.Accepts(may6));
  TFilter empty("Due = ''");
  EXPECT_FALSE(empty.Accepts(may6));
  EXPECT_TRUE(empty.Accepts(none));
  TFilter stamp("Due < CAST('2004-05-06 12:00' AS TIMESTAMP)");
  EXPECT_TRUE(stamp.Accepts(may6));
  // The same day is not enough for equality: Due stands for 00:00 and the constant for 12:00.
  TFilter stampEqual("Due = CAST('2004-05-06 12:00' AS TIMESTAMP)");
  EXPECT_FALSE(stampEqual.Accepts(may6));
}

// A text constant before a DATE or TIMESTAMP item of BETWEEN or an IN list
// is a date too: the texts before that item compare as dates with it.
TEST(CheckedFilters, TextsBeforeADateItemCompareAsDates) {
  // The two records lie on either side of the constants: '2024-01-02' is before the first Due and
  // after the second. The first Stamp is exactly that midnight, the second is noon of the day
  // before.
  TTestRecord leapDay;
  leapDay.Set("Due", DateC(2024, 2, 29)).Set("Stamp", StampC(2024, 1, 2, 0));
  TTestRecord newYear;
  newYear.Set("Due", DateC(2024, 1, 1)).Set("Stamp", StampC(2024, 1, 1, 12 * 3600 * 1000));
  struct TCase {
    const char* Filter;
    bool LeapDay;
    bool NewYear;
  };
  const TCase cases[] = {
      {"'2024-01-02' BETWEEN '2024-01-01' AND Due", true, false},
      {"'2024-01-02' NOT BETWEEN '2024-01-01' AND Due", false, true},
      {"'2024-01-02' IN ('2024-01-02', Due)", true, true},
      {"'2024-01-01' IN ('2024-01-02', Due)", false, true},
      {"'2024-01-01' NOT IN ('2024-01-02', Due)", true, false},
      {"'2024-02-29' IN ('2024-01-02', '2024-01-03', Due, '2024-01-04')", true, false},
      // A date against a timestamp: its midnight.
      {"'2024-01-02' BETWEEN '2024-01-01' AND Stamp", true, false},
      {"'2024-01-02' IN ('2024-01-03', Stamp)", true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filter);
    TFilter filter(c.Filter);
    EXPECT_EQ(filter.Accepts(leapDay), c.LeapDay);
    EXPECT_EQ(filter.Accepts(newYear), c.NewYear);
  }
  // A text that is no date is refused wherever it stands in the list.
  EXPECT_THROW(Checked("'2024-01-02' IN ('abc', Due)"), std::exception);
}

TEST(CheckedFilters, TextsWithWildcardsAndPatterns) {
  TTestRecord smith;
  smith.Set("Name", StrC("Smith"));
  TTestRecord odd;
  odd.Set("Name", StrC("a%bc"));
  // Empty options drop the NoPartialCompare default, so the trailing star stands for any ending
  // and Smith matches.
  TFilter partial("Name = 'Sm*'", {});
  EXPECT_EQ(partial.Prepared().Kind, tk::CompareOperator);
  EXPECT_TRUE(partial.PreparedAccepts(smith));
  TFilter caseless("Name = 'sm*'", {.CaseInsensitive = true});
  EXPECT_TRUE(caseless.PreparedAccepts(smith));
  TFilter like("Name LIKE 'Sm%'");
  // A pattern whose only wildcard is a trailing percent sign ends up as a comparison node.
  EXPECT_EQ(like.Prepared().Kind, tk::CompareOperator);
  EXPECT_TRUE(like.Accepts(smith));
  EXPECT_FALSE(like.Accepts(odd));
  // After C++ unescaping the pattern is a\%b% with a backslash as escape: a literal percent sign
  // after the a, then b, then any ending. That fits a%bc.
  TFilter escaped("Name LIKE 'a\\%b%' ESCAPE '\\'");
  EXPECT_TRUE(escaped.Accepts(odd));
  EXPECT_FALSE(escaped.Accepts(smith));
  TFilter upper("UPPER(Name) = UPPER('smith')");
  // UPPER on both sides becomes a caseless comparison, marked on the root node.
  EXPECT_TRUE(upper.Prepared().IgnoreCase);
  EXPECT_TRUE(upper.Accepts(smith));
}

TEST(CheckedFilters, ConditionalFunctionsTestTheWholeValue) {
  // 65536 has its low 16 bits all zero, so a test of those bits alone would take the ELSE branch.
  TFilter ifWide("IF(65536 THEN 'y' ELSE 'n') = 'y'");
  EXPECT_TRUE(ifWide.Accepts(TTestRecord{}));
  TFilter caseBranches("CASE WHEN Amount = 1 THEN 'a' ELSE 'b' END = 'b'");
  EXPECT_FALSE(caseBranches.Accepts(WithAmount(1)));
  EXPECT_TRUE(caseBranches.Accepts(WithAmount(2)));
  // 3 * 1000000000.5 is 3000000001.5, rounded up to 3000000002. That is beyond a 32-bit integer,
  // so the result must not be narrowed.
  TFilter ceiling("CEILING(Amount * 1000000000.5) = 3000000002");
  EXPECT_TRUE(ceiling.Accepts(WithAmount(3)));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
