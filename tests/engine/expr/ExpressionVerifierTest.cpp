#include "CustomFunctionSupport.h"
#include "engine/expr/ExpressionVerifier.h"

#include <cstring>
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "ParserTestSupport.h"
#include "engine/base/DateTime.h"
#include "engine/expr/ExprTree.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::Capture;
using testing::Dump;
using testing::TRaised;

// What ResolveColumn copies into a column token. For strings Size is one more than the number of
// characters, so 31 stands for 30 characters, just as the literal 'abc' has size 4 in the tests
// below. Scale matters for the BCD columns.
struct TColumn {
  TEngineDataType Type;
  TEngineSubType SubType;
  std::int32_t Size;
  std::uint8_t Scale;
};

// The columns of the customer table as a cursor would resolve them.
const std::map<std::string, TColumn>& Columns() {
  // Built once and kept for the whole run, so the returned reference stays valid. The map sorts by
  // name, and ResolveColumn derives field numbers from that order: adding a column shifts the
  // numbers of the names that sort after it.
  static const std::map<std::string, TColumn> columns = {
      {"Name", {dt::String, st::None, 31, 0}},       {"Code", {dt::String, st::FixedChar, 11, 0}},
      {"Wide", {dt::String, st::WideString, 21, 0}}, {"Notes", {dt::Blob, st::Memo, 8, 0}},
      {"Photo", {dt::Blob, st::Graphic, 8, 0}},      {"Data", {dt::Blob, st::None, 8, 0}},
      {"Paid", {dt::Boolean, st::None, 2, 0}},       {"Qty", {dt::Integer, st::None, 4, 0}},
      {"Small", {dt::SmallInt, st::None, 2, 0}},     {"Id", {dt::Integer, st::AutoInc, 4, 0}},
      {"Big", {dt::LargeInt, st::None, 8, 0}},       {"Price", {dt::Float, st::Money, 8, 0}},
      {"Rate", {dt::Float, st::None, 8, 0}},         {"Amount", {dt::BCD, st::None, 34, 2}},
      {"Exact", {dt::BCD, st::None, 34, 4}},         {"OrderDate", {dt::Date, st::None, 4, 0}},
      {"At", {dt::Time, st::None, 4, 0}},            {"Stamp", {dt::Timestamp, st::None, 8, 0}},
      {"Raw", {dt::Bytes, st::None, 16, 0}},         {"Units", {dt::Word, st::None, 2, 0}},
  };
  return columns;
}

// The field callback of the verifier. Returning false makes the verifier report "Expected column
// name", as the test with Unknown shows. The look-up is case-sensitive.
bool ResolveColumn(const TExprOwner&, TExpToken& column) {
  auto found = Columns().find(column.Name);
  if (found == Columns().end()) return false;
  // Field numbers start at 1, so 0 can mean that no field was resolved. In sorted order Amount
  // gets 1, At gets 2 and Big gets 3.
  column.FieldNumber = static_cast<std::int16_t>(std::distance(Columns().begin(), found) + 1);
  column.TableName.clear();
  column.DataType = found->second.Type;
  column.SubType = found->second.SubType;
  column.SetDataSize(found->second.Size);
  column.Scale = found->second.Scale;
  return true;
}

// The values set here reappear in the messages: the code selects "Filter error for the table
// 'customer'", and the context text closes the message as "in filter expression". The empty owner
// means that no query stands behind the expression.
void SetUpFilterVerifier(TExpressionVerifier& verifier) {
  verifier.ErrorCode = err::FilterError;
  verifier.TableName = "customer";
  verifier.ContextText = "filter expression";
  verifier.SetFieldCallback({}, ResolveColumn);
}

// The usual options for a filter. ConvertConditions turns a bare condition such as Paid into Paid
// = TRUE, and AllowNull lets a NULL literal stand as an operand.
constexpr TVerifyOptions kFilter{.ConvertConditions = true, .AllowNull = true};

// The flags go to the parser and the options to the verifier. Verify changes the tree in place, so
// the returned tree is the typed and possibly rewritten one, and it outlives the local verifier.
// Errors leave as exceptions.
TExpTokenPtr Check(const std::string& text, TVerifyOptions options = kFilter, std::uint8_t flags = pf::Predicates) {
  TExpTokenPtr tree = testing::ParseFilter(text, flags);
  TExpressionVerifier verifier;
  SetUpFilterVerifier(verifier);
  verifier.Verify(*tree, options);
  return tree;
}

// Message holds the text without prefix and position, while What holds the complete text with
// error number, table, line and column. The tree is dropped.
TRaised CheckError(const std::string& text, TVerifyOptions options = kFilter) {
  return Capture([&] { Check(text, options); });
}

// Checks that the children of a token point back to it, going down through both operands and
// arguments. Null children are skipped. The Parent of the starting token is not looked at, so a
// test that cares about the root checks it separately.
void ExpectParentsConsistent(const TExpToken* token) {
  if (token == nullptr) return;
  for (const TExpToken* child : {token->Left(), token->Right()}) {
    if (child == nullptr) continue;
    EXPECT_EQ(child->Parent, token) << Dump(child);
    ExpectParentsConsistent(child);
  }
  for (std::size_t i = 0; i < token->ArgumentCount(); ++i) {
    const TExpToken* child = token->GetArgument(i);
    if (child == nullptr) continue;
    EXPECT_EQ(child->Parent, token) << Dump(child);
    ExpectParentsConsistent(child);
  }
}

// The column type decides what is expected and the constant is at fault, so the position is that
// of the 5: "Name = " takes seven characters, which puts it in column 8.
TEST(ExpressionVerifier, StringColumnComparedWithANumber) {
  TRaised raised = CheckError("Name = 5");
  EXPECT_EQ(raised.Code, 10051);
  EXPECT_EQ(raised.Message,
            "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 5 in filter expression");
  EXPECT_EQ(raised.Line, 1);
  EXPECT_EQ(raised.Column, 8);
  EXPECT_EQ(raised.What,
            "Tarn Engine Error # 10051 Filter error for the table 'customer' - Expected NULL, FixedChar, GUID, String, "
            "Memo, or BLOB expression but instead found 5 in filter expression at line 1, column 8");
}

// The list in a message depends on the operator and on the operand already typed: SUBSTRING wants
// integers for its position, a minus sign wants numbers, and a date column wants a date or
// timestamp. The messages are compared without their positions.
TEST(ExpressionVerifier, TypeListsNameWhatIsAllowed) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"SUBSTRING(Name, 'a') = 'x'",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found 'a' in filter "
       "expression"},
      {"Paid AND Name", "Expected NULL, Boolean expression but instead found Name in filter expression"},
      {"UPPER(Qty) = 'A'", "Expected NULL, Memo expression but instead found Qty in filter expression"},
      {"Photo = 'x'", "Expected NULL expression but instead found 'x' in filter expression"},
      {"OrderDate = 1", "Expected NULL, Date, or Timestamp expression but instead found 1 in filter expression"},
      {"-Name = 1", "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression "
                    "but instead found Name in filter expression"},
      {"Unknown = 1", "Expected column name but instead found Unknown in filter expression"},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckError(c.text).Message, c.message) << c.text;
}

// A wide-string column is text like any other: it compares, matches and
// changes case with texts and other string columns.
TEST(ExpressionVerifier, WideStringsCompareAndMatchAsText) {
  for (const char* text : {"Wide = 'a'", "Wide <> Name", "Name = Wide", "Wide IN ('a', 'b')",
                           "Wide BETWEEN 'a' AND 'm'", "Wide LIKE 'a%'", "UPPER(Wide) = UPPER('a')", "Wide > 'a'"}) {
    TExpTokenPtr tree = Check(text);
    EXPECT_EQ(tree->DataType, dt::Boolean) << text;
  }
  TExpTokenPtr upper = Check("UPPER(Wide) = 'A'");
  // The function result takes over the sub-type of its argument, so the text stays wide after the
  // case change.
  EXPECT_EQ(upper->Left()->SubType, st::WideString);
}

// Equality reports the right operand, because a graphic column may still be compared with NULL.
// Ordering has no use for such a column at all, so there the left operand is already refused. In
// "Photo = 'x'" the literal starts in column 9, and in "Photo > 'x'" the column name starts in
// column 1.
TEST(ExpressionVerifier, GraphicBlobsFailOnTheSideTheOperatorChecks) {
  TRaised equal = CheckError("Photo = 'x'");
  EXPECT_EQ(equal.Column, 9) << "the right operand";
  EXPECT_NO_THROW(Check("Photo = NULL"));
  TRaised greater = CheckError("Photo > 'x'");
  EXPECT_EQ(greater.Column, 1) << "the left operand";
  // rfind with start position 0 can match only at the beginning, so this tests a prefix and leaves
  // the end of the message open.
  EXPECT_EQ(greater.Message.rfind("Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, "
                                  "Integer, LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, or BLOB",
                                  0),
            0u)
      << greater.Message;
}

// A text constant compared with a date, time or timestamp is converted in the tree itself: type,
// size and value bytes change. This works on either side of the operator and for the bounds of
// BETWEEN.
TEST(ExpressionVerifier, DateTextsBecomeDates) {
  TExpTokenPtr tree = Check("OrderDate > '2005-01-31'");
  const TExpToken* constant = tree->Right();
  EXPECT_EQ(constant->DataType, dt::Date);
  EXPECT_EQ(constant->Size(), 4);
  TDateTime expected = 0;
  ASSERT_TRUE(TryEncodeDate(2005, 1, 31, expected));
  std::int32_t day = 0;
  std::memcpy(&day, constant->Value(), 4);
  // The engine stores a date as a four-byte day number that is offset by DateDelta from the whole
  // days of a TDateTime. The value is held as raw bytes, hence the memcpy above.
  EXPECT_EQ(day, static_cast<std::int32_t>(expected) + DateDelta);

  TExpTokenPtr reversed = Check("'10:30' < At");
  EXPECT_EQ(reversed->Left()->DataType, dt::Time);
  std::int32_t ms = 0;
  std::memcpy(&ms, reversed->Left()->Value(), 4);
  // A time is stored as milliseconds since midnight: 10:30 is 630 minutes, or 37800000.
  EXPECT_EQ(ms, (10 * 60 + 30) * 60000);
  // Argument 0 is the tested value, 1 the lower bound and 2 the upper bound.
  EXPECT_EQ(Check("Stamp BETWEEN '2005-01-01 10:00' AND '2005-12-31 10:00'")->GetArgument(2)->DataType,
            dt::Timestamp);

  // 30 February is no date, so the text cannot be converted and is refused where it starts, in
  // column 13.
  TRaised raised = CheckError("OrderDate > '2005-02-30'");
  EXPECT_EQ(raised.Message,
            "Expected NULL, Date, Time, or Timestamp expression but instead found '2005-02-30' in filter expression");
  EXPECT_EQ(raised.Column, 13);
  EXPECT_NO_THROW(Check("OrderDate = ''")) << "an empty literal is NULL";
}

// A filter has to end in a Boolean comparison, so columns, constants, casts and function calls
// that stand as conditions are wrapped as =(x,TRUE). The rewrite reaches through AND, OR and NOT
// to their operands. A comparison is left as it is, and so is the first argument of IF, which the
// IF tests itself.
TEST(ExpressionVerifier, ConditionsBecomeComparisonsWithTrue) {
  struct Case {
    const char* text;
    const char* tree;
  };
  const Case cases[] = {
      {"Paid", "=(Paid,TRUE)"},
      {"NOT Paid", "NOT(=(Paid,TRUE))"},
      {"Qty", "=(Qty,TRUE)"},
      {"Paid AND Qty OR Big", "OR(AND(=(Paid,TRUE),=(Qty,TRUE)),=(Big,TRUE))"},
      {"UPPER(Name) = 'X'", "=(UPPER(Name),'X')"},
      {"Paid = FALSE", "=(Paid,FALSE)"},
      {"TRUE", "=(TRUE,TRUE)"},
      {"IF(Paid, 1, 2) = 1", "=(IF(Paid,1,2),1)"},
      {"CAST(Name AS BOOLEAN)", "=(CAST(Name),TRUE)"},
      {"TEXTSEARCH('x' IN Notes)", "=(TEXTSEARCH('x',Notes),TRUE)"},
  };
  for (const Case& c : cases) {
    TExpTokenPtr tree = Check(c.text);
    EXPECT_EQ(Dump(tree.get()), c.tree) << c.text;
    EXPECT_EQ(tree->DataType, dt::Boolean) << c.text;
    // The wrapping puts a new token between a condition and its former parent, so the links are
    // checked again for each case.
    ExpectParentsConsistent(tree.get());
  }
  // Without ConvertConditions the root keeps its own type and shape. Tests that look at the type
  // of a bare expression depend on this.
  TExpTokenPtr plain = Check("Paid", {.ConvertConditions = false, .AllowNull = true});
  EXPECT_EQ(Dump(plain.get()), "Paid");
  TExpTokenPtr rewritten = Check("Paid");
  // Verify receives a reference to the root and cannot exchange the token its owner holds. The
  // root object therefore becomes the = itself, and the column, with its field number, name and
  // type, moves to a new left child. The root must not keep the old name, as the last check of
  // this test shows.
  EXPECT_NE(rewritten->Left()->FieldNumber, 0);
  EXPECT_EQ(rewritten->Left()->Name, "Paid");
  EXPECT_EQ(rewritten->Left()->DataType, dt::Boolean);
  // A Boolean value takes two bytes, and TRUE has 1 in the first of them.
  EXPECT_EQ(rewritten->Right()->Size(), 2);
  EXPECT_EQ(rewritten->Right()->Value()[0], 1);
  EXPECT_TRUE(rewritten->Name.empty());
}

// Functions that return one of several arguments need a common type, size and scale for the
// result. NULL arguments fit any type but cannot supply one, so at least one result has to be
// something else.
TEST(ExpressionVerifier, UnifiedResults) {
  TRaised raised = CheckError("COALESCE(NULL, NULL) = 1");
  EXPECT_EQ(raised.Message,
            "At least one of the COALESCE expression arguments must be a non-NULL value in filter expression");
  // The error points at the first argument: "COALESCE(" fills nine columns.
  EXPECT_EQ(raised.Column, 10);
  TExpTokenPtr coalesce = Check("COALESCE(NULL, 1) = 1");
  EXPECT_EQ(coalesce->Left()->DataType, dt::Integer);
  EXPECT_EQ(coalesce->Left()->Size(), 4);
  TExpTokenPtr ifTree = Check("IF(Paid, NULL, 'abc') = 'x'");
  EXPECT_EQ(ifTree->Left()->DataType, dt::String);
  // Three characters of 'abc' plus one; the NULL branch adds nothing.
  EXPECT_EQ(ifTree->Left()->Size(), 4);
  // The larger of the two result sizes counts, 2 for 'a' and 11 for Code. Had Name been included,
  // the size would be 31.
  EXPECT_EQ(Check("IFNULL(Name, 'a', Code) = 'x'")->Left()->Size(), 11) << "the tested value is not a result";
  // The larger scale wins, 4 from Exact over 2 from Amount, so no decimals are lost.
  EXPECT_EQ(Check("COALESCE(Amount, Exact) > 1")->Left()->Scale, 4);
  // The first result, 1, sets the family to numbers and Booleans, and a later text does not fit
  // it. The next check is about the condition instead, which has to be Boolean or an integer.
  EXPECT_EQ(CheckError("IF(Paid, 1, 'a') = 1").Message,
            "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
            "instead found 'a' in filter expression");
  EXPECT_EQ(CheckError("IF(Name, 1, 2) = 1").Message,
            "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found Name "
            "in filter expression");
}

// The result type comes from the two written arguments. The token also carries a third argument of
// type Boolean, and this one must not take part in unifying the types, or the results here would
// no longer be String, Float, Date and Integer.
TEST(ExpressionVerifier, NullIfComparesItsTwoArgumentsOnly) {
  struct Case {
    const char* text;
    TEngineDataType type;
  };
  const Case cases[] = {{"NULLIF(Name, 'x') = 'y'", dt::String},
                        {"NULLIF(Rate, 1.5) = 1", dt::Float},
                        {"NULLIF(OrderDate, '2005-01-01') = OrderDate", dt::Date},
                        {"NULLIF(Qty, 0) = 1", dt::Integer}};
  for (const Case& c : cases) {
    TExpTokenPtr tree = Check(c.text);
    const TExpToken* nullIf = tree->Left();
    EXPECT_EQ(nullIf->DataType, c.type) << c.text;
    // An ASSERT, because the lines below read argument 2 and need it to exist.
    ASSERT_EQ(nullIf->ArgumentCount(), 3u) << c.text;
    EXPECT_EQ(nullIf->GetArgument(2)->DataType, dt::Boolean);
    EXPECT_EQ(nullIf->GetArgument(2)->Size(), 2);
  }
  // Wrapping the root moves the NULLIF to a new child, and its arguments have to move along. The
  // empty place after the second comma in the dump is the third argument, which has no text.
  TExpTokenPtr condition = Check("NULLIF(Paid, FALSE)");
  EXPECT_EQ(Dump(condition.get()), "=(NULLIF(Paid,FALSE,),TRUE)") << "the work token stays with the NULLIF";
  ExpectParentsConsistent(condition.get());
}

// Two texts joined need one terminator, not two: Name + Code is 31 + 11 - 1 = 41, and 'ab' + 'cd'
// is 3 + 3 - 1 = 5. Joining with a memo gives a memo by the same sum, 31 + 8 - 1 = 38. Money
// survives in a Float result from either side, and a BCD result takes the larger scale of its
// operands, so Amount + Exact has scale 4.
TEST(ExpressionVerifier, OperatorResultTypes) {
  struct Case {
    const char* text;
    TEngineDataType type;
    TEngineSubType subType;
    std::int32_t size;
    std::uint8_t scale;
  };
  const Case cases[] = {
      {"OrderDate - OrderDate", dt::Integer, st::None, 4, 0},
      {"Stamp - OrderDate", dt::Float, st::None, 8, 0},
      {"OrderDate + 1", dt::Date, st::None, 4, 0},
      {"1 + OrderDate", dt::Date, st::None, 4, 0},
      {"OrderDate - 1", dt::Date, st::None, 4, 0},
      {"At - At", dt::Integer, st::None, 4, 0},
      {"Stamp + 1", dt::Timestamp, st::None, 8, 0},
      {"Price * 2", dt::Float, st::Money, 8, 0},
      {"2 * Price", dt::Float, st::Money, 8, 0},
      {"Price + Rate", dt::Float, st::Money, 8, 0},
      {"Small + Small", dt::Integer, st::None, 4, 0},
      {"Qty + Big", dt::LargeInt, st::None, 8, 0},
      {"Qty / 2", dt::Float, st::None, 8, 0},
      {"Qty / Amount", dt::BCD, st::None, 34, 2},
      {"Amount + Exact", dt::BCD, st::None, 34, 4},
      {"Amount * Rate", dt::Float, st::None, 8, 0},
      {"Units + Small", dt::Integer, st::None, 4, 0},
      {"Qty MOD 3", dt::Integer, st::None, 4, 0},
      {"Big MOD Qty", dt::LargeInt, st::None, 8, 0},
      {"Name + Code", dt::String, st::None, 41, 0},
      {"'ab' + 'cd'", dt::String, st::None, 5, 0},
      {"Name + Notes", dt::Blob, st::Memo, 38, 0},
      {"Notes + Name", dt::Blob, st::Memo, 38, 0},
      {"-Price", dt::Float, st::Money, 8, 0},
      {"Name = 'x'", dt::Boolean, st::None, 2, 0},
      {"Name || 'x'", dt::String, st::None, 32, 0},
  };
  for (const Case& c : cases) {
    // With ConvertConditions on, an arithmetic root would be wrapped in a comparison and its type
    // would read as Boolean.
    TExpTokenPtr tree = Check(c.text, {.ConvertConditions = false, .AllowNull = true});
    EXPECT_EQ(tree->DataType, c.type) << c.text;
    EXPECT_EQ(tree->SubType, c.subType) << c.text;
    EXPECT_EQ(tree->Size(), c.size) << c.text;
    EXPECT_EQ(tree->Scale, c.scale) << c.text;
  }
}

// Every row of the arithmetic result table, with the exchanged look-up and
// the pairs no rule covers.
TEST(ExpressionVerifier, BinaryResultTypeTable) {
  // Calls BinaryResultType directly, without a tree. Unknown as the result means that the operator
  // does not apply to the pair, such as Date + Date. Comparisons and logical operators give
  // Boolean without regard to the operand types, as the row with Or and an Unknown operand shows.
  // Division of two integers gives Float, so 1 / 2 can keep its fraction, while MOD stays with
  // whole numbers.
  struct Case {
    TOpcode opcode;
    TEngineDataType left;
    TEngineDataType right;
    TEngineDataType result;
  };
  const Case cases[] = {
      {op::Add, dt::String, dt::String, dt::String},
      {op::Add, dt::String, dt::Blob, dt::Blob},
      {op::Add, dt::Blob, dt::String, dt::Blob},
      {op::Add, dt::Blob, dt::Blob, dt::Blob},
      {op::Add, dt::Date, dt::SmallInt, dt::Date},
      {op::Add, dt::Time, dt::Word, dt::Time},
      {op::Add, dt::Timestamp, dt::LargeInt, dt::Timestamp},
      {op::Add, dt::Integer, dt::Date, dt::Date},
      {op::Add, dt::SmallInt, dt::Word, dt::Integer},
      {op::Add, dt::Word, dt::Float, dt::Float},
      {op::Add, dt::Integer, dt::BCD, dt::BCD},
      {op::Add, dt::SmallInt, dt::Time, dt::Time},
      {op::Add, dt::Integer, dt::Timestamp, dt::Timestamp},
      {op::Add, dt::Word, dt::LargeInt, dt::LargeInt},
      {op::Add, dt::LargeInt, dt::Date, dt::Date},
      {op::Add, dt::LargeInt, dt::Integer, dt::LargeInt},
      {op::Add, dt::LargeInt, dt::LargeInt, dt::LargeInt},
      {op::Add, dt::LargeInt, dt::Float, dt::Float},
      {op::Add, dt::LargeInt, dt::BCD, dt::BCD},
      {op::Add, dt::LargeInt, dt::Time, dt::Time},
      {op::Add, dt::LargeInt, dt::Timestamp, dt::Timestamp},
      {op::Add, dt::Float, dt::BCD, dt::Float},
      {op::Add, dt::Float, dt::SmallInt, dt::Float},
      {op::Add, dt::BCD, dt::LargeInt, dt::BCD},
      {op::Add, dt::BCD, dt::BCD, dt::BCD},
      {op::Add, dt::BCD, dt::Float, dt::Float},
      {op::Add, dt::Date, dt::Float, dt::Unknown},
      {op::Add, dt::Date, dt::Date, dt::Unknown},
      {op::Add, dt::String, dt::Integer, dt::Unknown},
      {op::Add, dt::Boolean, dt::Integer, dt::Unknown},
      {op::Add, dt::Unknown, dt::String, dt::Unknown},
      {op::Subtract, dt::Date, dt::Date, dt::Integer},
      {op::Subtract, dt::Date, dt::Integer, dt::Date},
      {op::Subtract, dt::Time, dt::SmallInt, dt::Time},
      {op::Subtract, dt::Time, dt::Time, dt::Integer},
      {op::Subtract, dt::Timestamp, dt::Date, dt::Float},
      {op::Subtract, dt::Timestamp, dt::Time, dt::Float},
      {op::Subtract, dt::Timestamp, dt::Timestamp, dt::Float},
      {op::Subtract, dt::Timestamp, dt::Word, dt::Timestamp},
      {op::Subtract, dt::Integer, dt::Word, dt::Integer},
      {op::Subtract, dt::SmallInt, dt::Float, dt::Float},
      {op::Subtract, dt::Word, dt::BCD, dt::BCD},
      {op::Subtract, dt::Integer, dt::LargeInt, dt::LargeInt},
      {op::Subtract, dt::LargeInt, dt::SmallInt, dt::LargeInt},
      {op::Subtract, dt::LargeInt, dt::Float, dt::Float},
      {op::Subtract, dt::LargeInt, dt::BCD, dt::BCD},
      {op::Subtract, dt::Float, dt::Integer, dt::Float},
      {op::Subtract, dt::BCD, dt::Float, dt::Float},
      {op::Subtract, dt::BCD, dt::Integer, dt::BCD},
      {op::Subtract, dt::Integer, dt::Date, dt::Date},  // looked up again with the types exchanged
      {op::Subtract, dt::Date, dt::Time, dt::Unknown},
      {op::Multiply, dt::SmallInt, dt::Integer, dt::Integer},
      {op::Multiply, dt::Word, dt::LargeInt, dt::LargeInt},
      {op::Multiply, dt::Integer, dt::BCD, dt::BCD},
      {op::Multiply, dt::LargeInt, dt::Float, dt::Float},
      {op::Multiply, dt::Float, dt::SmallInt, dt::Float},
      {op::Multiply, dt::BCD, dt::Word, dt::BCD},
      {op::Multiply, dt::Date, dt::Integer, dt::Unknown},
      {op::Divide, dt::Integer, dt::Integer, dt::Float},
      {op::Divide, dt::SmallInt, dt::Word, dt::Float},
      {op::Divide, dt::LargeInt, dt::LargeInt, dt::Float},
      {op::Divide, dt::Integer, dt::Float, dt::Float},
      {op::Divide, dt::SmallInt, dt::BCD, dt::BCD},
      {op::Divide, dt::Float, dt::BCD, dt::Float},
      {op::Divide, dt::BCD, dt::Integer, dt::BCD},
      {op::Divide, dt::BCD, dt::Float, dt::Float},
      {op::Divide, dt::Time, dt::Integer, dt::Unknown},
      {op::Mod, dt::SmallInt, dt::Word, dt::Integer},
      {op::Mod, dt::Integer, dt::Integer, dt::Integer},
      {op::Mod, dt::Integer, dt::LargeInt, dt::LargeInt},
      {op::Mod, dt::LargeInt, dt::SmallInt, dt::LargeInt},
      {op::Mod, dt::Float, dt::Integer, dt::Unknown},
      {op::Equal, dt::String, dt::String, dt::Boolean},
      {op::LessOrEqual, dt::Date, dt::Timestamp, dt::Boolean},
      {op::And, dt::Boolean, dt::Boolean, dt::Boolean},
      {op::Or, dt::Unknown, dt::Boolean, dt::Boolean},
  };
  for (const Case& c : cases) {
    // The casts print the codes as numbers, so a failing row can be found from its output.
    EXPECT_EQ(BinaryResultType(c.opcode, c.left, c.right), c.result)
        << int(c.opcode) << " " << int(c.left) << " " << int(c.right);
  }

  // The sub-type follows its own rules. Memo wins when text meets a memo, and Money carries into a
  // Float result whichever operand has it. FixedChar is lost when joined with a plain string,
  // AutoInc does not pass on to a computed value, and a comparison has no sub-type even between
  // two Money operands.
  struct SubTypeCase {
    TOpcode opcode;
    TEngineDataType leftType;
    TEngineSubType leftSubType;
    TEngineDataType rightType;
    TEngineSubType rightSubType;
    TEngineSubType result;
  };
  const SubTypeCase subTypes[] = {
      {op::Add, dt::String, st::None, dt::Blob, st::Memo, st::Memo},
      {op::Add, dt::Blob, st::Memo, dt::String, st::FixedChar, st::Memo},
      {op::Add, dt::String, st::FixedChar, dt::String, st::None, st::None},
      {op::Add, dt::Float, st::Money, dt::Integer, st::None, st::Money},
      {op::Add, dt::Integer, st::AutoInc, dt::Float, st::Money, st::Money},
      {op::Add, dt::Date, st::None, dt::Integer, st::AutoInc, st::None},
      {op::Subtract, dt::Float, st::None, dt::Float, st::Money, st::Money},
      {op::Multiply, dt::Float, st::Money, dt::SmallInt, st::None, st::Money},
      {op::Divide, dt::BCD, st::None, dt::Float, st::Money, st::Money},
      {op::Mod, dt::Integer, st::AutoInc, dt::Integer, st::None, st::None},
      {op::Equal, dt::Float, st::Money, dt::Float, st::Money, st::None},
      {op::And, dt::Boolean, st::None, dt::Boolean, st::None, st::None},
  };
  for (const SubTypeCase& c : subTypes) {
    EXPECT_EQ(BinaryResultSubType(c.opcode, c.leftType, c.leftSubType, c.rightType, c.rightSubType), c.result)
        << int(c.opcode) << " " << int(c.leftType) << "/" << int(c.leftSubType) << " " << int(c.rightType) << "/"
        << int(c.rightSubType);
  }
}

// Two literals of 512 characters give 1024 characters plus one, or 1025. The token must also have
// that much room for its value, because a computed result is larger than either operand and a size
// without matching capacity would let a write run past the buffer.
TEST(ExpressionVerifier, ConcatenatedLongTextsHaveRoomForTheirSize) {
  const std::string text = "'" + std::string(512, 'a') + "' + '" + std::string(512, 'b') + "'";
  TExpTokenPtr tree = Check(text, {.ConvertConditions = false, .AllowNull = true});
  EXPECT_EQ(tree->Size(), 1025);
  EXPECT_GE(tree->ValueCapacity(), 1025);
}

// Sizes of text results follow from constant arguments where possible: REPEAT('ab', 3) is 2 * 3 +
// 1 = 7, and with a count of 0 just 1 remains. With a column as the count, REPEAT keeps the size
// of its text. CONCAT(Name, 'xyz') is 31 + 4 - 1 = 34. Casts to character types add one to the
// stated length, casts to BYTES and VARBYTES do not. SUM and AVG widen small integers to Integer
// and Integer to LargeInt, while MIN and MAX keep the type of their argument.
TEST(ExpressionVerifier, FunctionResultTypes) {
  struct Case {
    const char* text;
    TEngineDataType type;
    TEngineSubType subType;
    std::int32_t size;
  };
  const Case cases[] = {
      {"SUM(Qty)", dt::LargeInt, st::None, 8},      {"SUM(Small)", dt::Integer, st::None, 4},
      {"AVG(Small)", dt::Integer, st::None, 4},     {"AVG(Rate)", dt::Float, st::None, 8},
      {"SUM(Price)", dt::Float, st::Money, 8},      {"MIN(Id)", dt::Integer, st::None, 4},
      {"MAX(Name)", dt::String, st::None, 31},      {"COUNT(*)", dt::Integer, st::None, 4},
      {"STDDEV(Qty)", dt::Float, st::None, 8},      {"SUM(NULL)", dt::Float, st::None, 8},
      {"UPPER(Notes)", dt::Blob, st::Memo, 8},      {"LOWER(Code)", dt::String, st::FixedChar, 11},
      {"LEFT(Name, 3)", dt::String, st::None, 31},  {"SUBSTRING(Name FROM 2)", dt::String, st::None, 31},
      {"REPLACE('a', 'b', Notes)", dt::Blob, st::Memo, 8},
      {"TRIM(LEADING '0' FROM Code)", dt::String, st::FixedChar, 11},
      {"LENGTH(Notes)", dt::Integer, st::None, 4},  {"POS('a', Name)", dt::Integer, st::None, 4},
      {"REPEAT('ab', 3)", dt::String, st::None, 7}, {"REPEAT('ab', 0)", dt::String, st::None, 1},
      {"REPEAT(Name, Qty)", dt::String, st::None, 31},
      {"CONCAT(Name, 'xyz')", dt::String, st::None, 34},
      {"CAST(Qty AS VARCHAR(20))", dt::String, st::None, 21},
      {"CAST(Name AS WIDECHAR(10))", dt::String, st::WideString, 11},
      {"CAST(Name AS GUID)", dt::String, st::Guid, 39},
      {"CAST(Qty AS SMALLINT)", dt::SmallInt, st::None, 2},
      {"CAST(NULL AS DATE)", dt::Date, st::None, 4},
      {"CAST(Raw AS VARBYTES(40))", dt::VarBytes, st::None, 40},
      {"CAST(Notes AS MEMO)", dt::Blob, st::Memo, 8},
      {"EXTRACT(YEAR FROM OrderDate)", dt::Integer, st::None, 4},
      {"YEARSFROMMSECS(Big)", dt::Integer, st::None, 4},
      {"ABS(Price)", dt::Float, st::Money, 8},      {"ROUND(Amount, 1)", dt::BCD, st::None, 34},
      {"MOD(Small, Units)", dt::Integer, st::None, 4},
      {"MOD(Big, 2)", dt::LargeInt, st::None, 8},   {"SQRT(Qty)", dt::Float, st::None, 8},
      {"POWER(2, Qty)", dt::Float, st::None, 8},    {"FLOOR(Rate)", dt::LargeInt, st::None, 8},
      {"SIGN(Rate)", dt::Integer, st::None, 4},     {"RAND(10)", dt::Float, st::None, 8},
      {"PI", dt::Float, st::None, 8},               {"TEXTOCCURS('a', Notes)", dt::Integer, st::None, 4},
      {"CURRENT_DATE", dt::Date, st::None, 4},      {"CASE Qty WHEN 1 THEN 'a' END", dt::String, st::None, 2},
      {"CASE WHEN Paid THEN Amount ELSE Exact END", dt::BCD, st::None, 34},
      {"RUNSUM(Units)", dt::Integer, st::None, 4},  {"AVG(Qty)", dt::LargeInt, st::None, 8},
      {"AVG(OrderDate)", dt::Date, st::None, 4},    {"SUM(Amount)", dt::BCD, st::None, 34},
      {"MIN(OrderDate)", dt::Date, st::None, 4},    {"MAX(Price)", dt::Float, st::Money, 8},
      {"COUNT(Name)", dt::Integer, st::None, 4},    {"STDDEV(Amount)", dt::Float, st::None, 8},
      {"UPPER(Name)", dt::String, st::None, 31},    {"ALLTRIM(Notes)", dt::Blob, st::Memo, 8},
      {"TRIM(BOTH ' ' FROM Name)", dt::String, st::None, 31},
      {"REPLACE('a', 'b', Name)", dt::String, st::None, 31},
      {"OCCURS('a', Notes)", dt::Integer, st::None, 4}, {"LENGTH(Name)", dt::Integer, st::None, 4},
      {"RIGHT(Code, 2)", dt::String, st::FixedChar, 11},
      {"EXTRACT(DAYOFWEEK FROM Stamp)", dt::Integer, st::None, 4},
      {"MSECSFROMMSECS(Qty)", dt::Integer, st::None, 4},
      {"ACOS(Rate)", dt::Float, st::None, 8},       {"ATAN2(Qty, Rate)", dt::Float, st::None, 8},
      {"CEILING(Amount)", dt::LargeInt, st::None, 8}, {"TRUNCATE(Amount, 1)", dt::BCD, st::None, 34},
      {"ABS(Small)", dt::SmallInt, st::None, 2},
      {"IF(Paid, Qty, Big)", dt::LargeInt, st::None, 8},
      {"IFNULL(Name, Code, 'abc')", dt::String, st::FixedChar, 11},
      {"COALESCE(Code, Name)", dt::String, st::None, 31},
      {"NULLIF(Name, 'x')", dt::String, st::None, 31},
      {"LASTAUTOINC('customer')", dt::Integer, st::None, 4},
      {"TEXTSEARCH('a' IN Notes)", dt::Boolean, st::None, 2},
      {"CURRENT_TIME", dt::Time, st::None, 4},      {"CURRENT_TIMESTAMP", dt::Timestamp, st::None, 8},
      {"CURRENT_GUID", dt::String, st::None, 39},   {"CAST(Rate AS MONEY)", dt::Float, st::Money, 8},
      {"CAST(Qty AS BYTES(4))", dt::Bytes, st::None, 4},
      {"CAST(Name AS CHAR(5))", dt::String, st::FixedChar, 6},
      {"CAST(Name AS TIMESTAMP)", dt::Timestamp, st::None, 8},
      {"CAST(Qty AS BOOLEAN)", dt::Boolean, st::None, 2},
      {"CAST(Qty AS LARGEINT)", dt::LargeInt, st::None, 8},
      {"CAST(Qty AS WORD)", dt::Word, st::None, 2}, {"CAST(Stamp AS TIME)", dt::Time, st::None, 4},
      {"CAST(Amount AS FLOAT)", dt::Float, st::None, 8},
      {"CAST(Qty AS AUTOINC)", dt::Integer, st::AutoInc, 4},
      {"CAST(Name AS VARCHAR(5)) + Notes", dt::Blob, st::Memo, 13},
  };
  for (const Case& c : cases) {
    // Conversion is off so that the root is still the function itself and its own type can be
    // read.
    TExpTokenPtr tree = Check(c.text, {.ConvertConditions = false, .AllowNull = true}, 39);
    EXPECT_EQ(tree->DataType, c.type) << c.text;
    EXPECT_EQ(tree->SubType, c.subType) << c.text;
    EXPECT_EQ(tree->Size(), c.size) << c.text;
  }
  // The second number of DECIMAL becomes the scale. Default options leave the CAST at the root, so
  // Scale can be read there directly.
  TExpTokenPtr decimal = Check("CAST(Rate AS DECIMAL(10, 3))", {}, 0);
  EXPECT_EQ(decimal->Scale, 3);
  // Two characters times 2000000000 would be 4000000000, which is more than a signed 32-bit size
  // can hold. The result is cut to 1048575 instead.
  EXPECT_EQ(Check("REPEAT('ab', 2000000000)", {}, 0)->Size(), (1 << 20) - 1)
      << "a huge constant count is bounded instead of overflowing";
}

// EXTRACT has no second operand to tell the type of a text constant, so the form of the text
// decides: a date alone, a time alone, or both together as a timestamp. A text that reads as none
// of these stays a string and is refused. Argument 0 is the value that the part is taken from.
TEST(ExpressionVerifier, ExtractReadsDateAndTimeTexts) {
  EXPECT_EQ(Check("EXTRACT(YEAR FROM '2005-01-31') = 2005")->Left()->GetArgument(0)->DataType, dt::Date);
  EXPECT_EQ(Check("EXTRACT(HOUR FROM '10:30') = 10")->Left()->GetArgument(0)->DataType, dt::Time);
  EXPECT_EQ(Check("EXTRACT(HOUR FROM '2005-01-31 10:30') = 10")->Left()->GetArgument(0)->DataType, dt::Timestamp);
  EXPECT_EQ(CheckError("EXTRACT(YEAR FROM 'soon') = 1").Message,
            "Expected NULL, Date, Time, or Timestamp expression but instead found 'soon' in filter expression");
  EXPECT_EQ(CheckError("EXTRACT(YEAR FROM Qty) = 1").Message,
            "Expected NULL, Date, Time, or Timestamp expression but instead found Qty in filter expression");
  // A text column is not retyped as a date.
  EXPECT_EQ(CheckError("EXTRACT(YEAR FROM Name) = 1").Message,
            "Expected NULL, Date, Time, or Timestamp expression but instead found Name in filter expression");
}

// The size of 2 belongs to the Boolean root, so the two accepting checks show that a constant
// passes and the tree is typed. A column is refused in the same places even when it is a string,
// because its value would differ from row to row.
TEST(ExpressionVerifier, EscapeAndTrimCharactersMustBeConstants) {
  EXPECT_EQ(Check("Name LIKE 'a!%%' ESCAPE '!'")->Size(), 2);
  EXPECT_EQ(CheckError("Name LIKE 'a%' ESCAPE Code").Message,
            "Expected constant value but instead found Code in filter expression");
  EXPECT_EQ(Check("TRIM(LEADING '0' FROM Code) = '1'")->Size(), 2);
  EXPECT_EQ(CheckError("TRIM(LEADING Code FROM Name) = 'x'").Message,
            "Expected constant value but instead found Code in filter expression");
}

// A wrong length is reported at the CAST itself, in column 1, while a wrong scale or an argument
// of the wrong kind is reported where that argument stands. In the DECIMAL case the 5 is in column
// 26, and in CHAR(Qty) the column name is in column 19.
TEST(ExpressionVerifier, CastLengthsAndScales) {
  struct Case {
    const char* text;
    const char* message;
    int column;
  };
  const char* length = "Length argument must be greater than 0 and less than or equal to 512 in filter expression";
  // The limit of 512 behaves as one on bytes: a wide character counts twice, so WIDECHAR(257)
  // would need 514 and fails although CHAR(257) would be within it. The huge length is the largest
  // signed 64-bit number, which would overflow if it were doubled before being compared, and it
  // has to end in the ordinary length error.
  const Case cases[] = {
      {"CAST(Name AS CHAR(0)) = 'a'", length, 1},
      {"CAST(Name AS CHAR(513)) = 'a'", length, 1},
      {"CAST(Name AS WIDECHAR(257)) = 'a'", length, 1},
      {"CAST(Name AS WIDECHAR(9223372036854775807)) = 'a'", length, 1},
      {"CAST(Name AS CHAR((-1))) = 'a'", length, 1},
      {"CAST(Raw AS BYTES(600)) = Raw", length, 1},
      {"CAST(Rate AS DECIMAL(10, 5)) = 1",
       "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 in filter expression",
       26},
      {"CAST(Name AS CHAR(Qty)) = 'a'",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found Qty in filter "
       "expression",
       19},
      {"CAST(Notes AS DATE) = OrderDate",
       "Expected NULL, FixedChar, String, Bytes, VarBytes, Date, or Timestamp expression but instead found Notes in "
       "filter expression",
       6},
  };
  for (const Case& c : cases) {
    TRaised raised = CheckError(c.text);
    EXPECT_EQ(raised.Message, c.message) << c.text;
    EXPECT_EQ(raised.Column, c.column) << c.text;
  }
  // The limits themselves are accepted. Size counts characters plus one for wide strings too, so
  // 256 wide characters give 257 and not 513.
  EXPECT_EQ(Check("CAST(Name AS CHAR(512)) = 'a'")->Left()->Size(), 513);
  EXPECT_EQ(Check("CAST(Name AS WIDECHAR(256))", {})->Size(), 257);
}

// The predicates give a Boolean of size 2 and check their arguments against the tested value. For
// IN the first argument sets the family, so a text among numbers fails, while date texts next to a
// date column are converted.
TEST(ExpressionVerifier, PredicatesCheckTheirArguments) {
  EXPECT_EQ(Check("Name LIKE 'a%'")->DataType, dt::Boolean);
  // The doubled backslash is C++ escaping; the parser sees a single one between the quotes.
  EXPECT_EQ(Check("Notes NOT LIKE 'a%' ESCAPE '\\'")->Size(), 2);
  EXPECT_EQ(CheckError("Qty LIKE 'a%'").Message, "Expected NULL, Memo expression but instead found Qty in filter "
                                                 "expression");
  EXPECT_EQ(CheckError("Qty IN (1, 'a')").Message,
            "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression "
            "but instead found 'a' in filter expression");
  TExpTokenPtr dates = Check("OrderDate IN ('2005-01-01', '2005-01-02')");
  // Argument 0 is the tested column, so 2 is the second item of the list and shows that the
  // conversion does not stop after the first.
  EXPECT_EQ(dates->GetArgument(2)->DataType, dt::Date);
  EXPECT_EQ(Check("Qty BETWEEN 1 AND 10")->DataType, dt::Boolean);
  // IS NULL has no opcode of its own here; it is an Equal with a NULL operand. That is why
  // switching AllowNull off makes it fail below. The NULL operand made for it has no text, which
  // leaves two spaces in that message after "found".
  EXPECT_EQ(Check("Name IS NULL")->Opcode, op::Equal);
  EXPECT_EQ(CheckError("Name IS NULL", {.ConvertConditions = true, .AllowNull = false}).Message,
            "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found  in filter expression");
}

// x IN (SELECT ...) as the parser builds it: the holder of the sub-query is a
// column token whose owner is the sub-query and whose text is its SQL text.
TExpTokenPtr InSubQuery(TOpcode opcode, IExprQuery* subQuery) {
  auto in = std::make_unique<TExpToken>();
  in->Kind = tk::ExtendedOperator;
  in->Opcode = opcode;
  in->Text = "IN";
  // The token is typed in advance, as the test below expects it to stay an extended operator and
  // not be taken for an untyped condition to rewrite.
  in->DataType = dt::Boolean;
  in->Line = 1;
  // The positions are those of "Qty IN (SELECT ...": Qty in column 1, IN in column 5 and the
  // sub-query in column 9. The error test below depends on the last one.
  in->Column = 5;
  auto value = std::make_unique<TExpToken>();
  value->Kind = tk::ColumnName;
  value->Name = value->Text = "Qty";
  value->Line = 1;
  value->Column = 1;
  auto holder = std::make_unique<TExpToken>();
  holder->Kind = tk::ColumnName;
  // A plain pointer: the tree does not own the sub-query, which has to outlive it. The field
  // callback recognises the holder by this owner.
  holder->Owner = subQuery;
  holder->Text = "SELECT Code FROM t";
  holder->Line = 1;
  holder->Column = 9;
  // The order matters, since the tested value is argument 0 and the holder argument 1. Both
  // pointers are empty after the moves.
  in->AddArgument(std::move(value));
  in->AddArgument(std::move(holder));
  return in;
}

TEST(ExpressionVerifier, SubQueryHoldersAreResolvedAndComparedAsEqual) {
  // Its members do nothing, because the test needs just an object whose address marks the holder.
  class TSubQuery : public IExprQuery {
   public:
    void AddSubQuery(std::unique_ptr<IExprQuery>) override {}
    void SetSubQueryRole(std::uint8_t) override {}
    void SetRequestLive(bool) override {}
    void Parse(TExpressionParser&, IExprQuery*) override {}
    std::string GetSQLText() const override { return {}; }
    TSourceTable* AddFunctionTable(const std::string&) override { return nullptr; }
  } subQuery;
  TEngineDataType resultType = dt::SmallInt;
  int holdersResolved = 0;
  TExpressionVerifier verifier;
  verifier.ErrorCode = err::SqlParseError;
  verifier.ContextText = "SQL statement";
  // Looks at the owner first: a column that belongs to the sub-query gets the type of the
  // sub-query's result, others go to the column table. resultType is captured by reference, so
  // changing it further down changes what the same verifier sees next.
  verifier.SetFieldCallback({}, [&](const TExprOwner& userObject, TExpToken& column) {
    if (OwnerQuery(column.Owner) != &subQuery) return ResolveColumn(userObject, column);
    ++holdersResolved;
    column.DataType = resultType;
    column.SetDataSize(2);
    return true;
  });
  // One verifier serves both trees, so state left from the first run must not disturb the second.
  for (TOpcode opcode : {op::InSubQuery, op::NotInSubQuery}) {
    TExpTokenPtr tree = InSubQuery(opcode, &subQuery);
    verifier.Verify(*tree, kFilter);
    EXPECT_EQ(tree->Kind, tk::ExtendedOperator) << "a typed IN is no column to rewrite";
    EXPECT_EQ(tree->DataType, dt::Boolean);
    EXPECT_EQ(tree->Size(), 2);
    EXPECT_EQ(tree->GetArgument(1)->Kind, tk::ColumnName) << "the holder is compared, not rewritten";
    EXPECT_EQ(tree->GetArgument(1)->Parent, tree.get());
  }
  // One resolution for each of the two trees: the holder is not resolved twice within a run.
  EXPECT_EQ(holdersResolved, 2);
  // An integer column is now compared with a text result. The error has to name the holder by its
  // SQL text and point at column 9, not at the IN or the tested value.
  resultType = dt::String;
  TExpTokenPtr mismatch = InSubQuery(op::InSubQuery, &subQuery);
  TRaised raised = Capture([&] { verifier.Verify(*mismatch, kFilter); });
  EXPECT_EQ(raised.What,
            "Tarn Engine Error # 11949 SQL parsing error - Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, "
            "LargeInt, Currency, Float, or BCD expression but instead found SELECT Code FROM t in SQL statement at "
            "line 1, column 9");
}

// WHEN items are checked like the condition of IF, and THEN items are unified like the arguments
// of COALESCE, so a CASE whose results are all NULL has no type to take and fails.
TEST(ExpressionVerifier, CaseListsAreCheckedItemByItem) {
  EXPECT_EQ(CheckError("CASE WHEN Name THEN 1 END = 1").Message,
            "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found Name in "
            "filter expression");
  EXPECT_EQ(CheckError("CASE WHEN Paid THEN NULL END = 1").Message,
            "At least one of the CASE..THEN expression arguments must be a non-NULL value in filter expression");
  TExpTokenPtr tree = Check("CASE WHEN Qty THEN Paid END");
  // The NULL at the end of the THEN list stands for the ELSE that was not written. Qty and Paid
  // remain bare columns inside their lists, although the options ask for conversion.
  EXPECT_EQ(Dump(tree.get()), "CASE(WHEN(Qty),THEN(Paid,NULL))") << "list items are not conditions of the filter";
}

// These checks look at the kind of a token and not at its type, so they work on a tree that was
// not verified. The x is no column of the table, but nothing tries to resolve it here.
TEST(ExpressionVerifier, KindChecksNameTheKinds) {
  TExpTokenPtr function = testing::ParseFilter("UPPER(x)");
  TExpressionVerifier verifier;
  SetUpFilterVerifier(verifier);
  EXPECT_EQ(Capture([&] { verifier.CheckColumnOrConstant(*function); }).Message,
            "Expected column name, or constant value but instead found UPPER in filter expression");
  EXPECT_EQ(Capture([&] { verifier.CheckConstantValue(*function); }).Message,
            "Expected constant value but instead found UPPER in filter expression");
  EXPECT_EQ(CheckError("TEXTSEARCH('x' IN 'y')").Message,
            "Expected column name but instead found 'y' in filter expression");
  // The caller passes the bare text. Prefix, table name, context and position are added around it
  // from the verifier's settings and the given line and column.
  EXPECT_EQ(Capture([&] { verifier.RaiseErrorAt(3, 4, "Bad thing"); }).What,
            "Tarn Engine Error # 10051 Filter error for the table 'customer' - Bad thing in filter expression at line "
            "3, column 4");
}

// A query that records the names for which a source table is requested, so a test can count the
// requests and check their order.
class TQuery : public IExprQuery {
 public:
  void AddSubQuery(std::unique_ptr<IExprQuery>) override {}
  void SetSubQueryRole(std::uint8_t) override {}
  void SetRequestLive(bool) override {}
  void Parse(TExpressionParser&, IExprQuery*) override {}
  std::string GetSQLText() const override { return {}; }
  TSourceTable* AddFunctionTable(const std::string& name) override {
    Names.push_back(name);
    // The query's own address serves as a marker for the table. It may be compared but must not be
    // dereferenced, because no TSourceTable lives there.
    return reinterpret_cast<TSourceTable*>(this);
  }
  std::vector<std::string> Names;
};

// Inside a query, each of the two calls gets its source table through the owner passed to
// SetFieldCallback, and the pointer is kept in the Source of the token.
TEST(ExpressionVerifier, LastAutoIncCreatesOneSourceTableInAQuery) {
  TQuery query;
  TExpTokenPtr tree = testing::ParseFilter("LASTAUTOINC('customer') + IDENT_CURRENT('orders')", 0);
  TExpressionVerifier verifier;
  verifier.ErrorCode = err::SqlParseError;
  verifier.ContextText = "SQL statement";
  verifier.SetFieldCallback(&query, ResolveColumn);
  verifier.Verify(*tree, {});
  // Verifying again must find the tables already set. Without that check Names would hold four
  // entries. The names arrive in source order and with their quotes.
  verifier.Verify(*tree, {});
  EXPECT_EQ(query.Names, (std::vector<std::string>{"'customer'", "'orders'"}));
  // Source is a variant, and std::get throws if it holds something else, so this also checks the
  // kind of source.
  EXPECT_EQ(std::get<TSourceTable*>(tree->Left()->Source), reinterpret_cast<TSourceTable*>(&query));
  EXPECT_EQ(tree->DataType, dt::Integer);
  // The table name has to be a constant, so a column is refused at its own position, column 13,
  // after the twelve characters of "LASTAUTOINC(".
  TRaised raised = Capture([&] {
    TExpTokenPtr bad = testing::ParseFilter("LASTAUTOINC(Name)", 0);
    verifier.Verify(*bad, {});
  });
  EXPECT_EQ(raised.What, "Tarn Engine Error # 11949 SQL parsing error - Expected constant value but instead found "
                         "Name in SQL statement at line 1, column 13");
}

// Knows a single function, Discount, which takes an integer and a string and returns a Boolean.
// The returned pointer leads into the catalogue itself, so the catalogue has to outlive its users.
class TCatalog : public ICustomFunctionCatalog {
 public:
  const TCustomFunctionDecl* FindCustomFunction(const std::string& name) const override {
    return name == "Discount" ? &Declaration : nullptr;
  }
  TCustomFunctionDecl Declaration =
      testing::MakeCustomFunction("Discount", dt::Boolean, st::None, {{dt::Integer, st::None}, {dt::String, st::None}});
};

TEST(ExpressionVerifier, CustomFunctionArgumentsMatchTheirDeclaration) {
  TCatalog catalog;
  // Repeats the steps of Check by hand, because the parser and the verifier both have to be given
  // the catalogue before they run.
  auto check = [&](const std::string& text) {
    TExpressionParser parser;
    testing::SetUpFilterParser(parser);
    parser.CustomFunctions = &catalog;
    TExpTokenPtr tree = testing::ParseText(parser, text, pf::Predicates);
    TExpressionVerifier verifier;
    SetUpFilterVerifier(verifier);
    verifier.CustomFunctions = &catalog;
    verifier.Verify(*tree, kFilter);
    return tree;
  };
  // The declared result type is Boolean, and the call stands as a condition, so it is wrapped like
  // a built-in function.
  EXPECT_EQ(Dump(check("Discount(Qty, Name)").get()), "=(Discount(Qty,Name),TRUE)");
  TRaised raised = Capture([&] { check("Discount(Name, Name)"); });
  // The declaration asks for Integer, but the list names the whole family of numbers and Booleans:
  // arguments are matched by family and not by exact type. The first Name is at fault, in column
  // 10 after "Discount(", and the second one fits its String parameter.
  EXPECT_EQ(raised.Message,
            "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
            "instead found Name in filter expression");
  EXPECT_EQ(raised.Column, 10);
}

// Puts several rewrites into one tree: a negated column, a column and a function call under OR,
// and an IN that needs no wrapping. The root must still have no parent afterwards.
TEST(ExpressionVerifier, ParentsFollowEveryRewrite) {
  TExpTokenPtr tree = Check("NOT Paid AND (Qty OR TEXTSEARCH('a' IN Notes)) AND Name IN ('a', 'b')");
  EXPECT_EQ(tree->Parent, nullptr);
  ExpectParentsConsistent(tree.get());
  TExpTokenPtr copy = CopyExpression(tree.get());
  // The links in the copy have to lead to tokens of the copy, not back into the original.
  ExpectParentsConsistent(copy.get());
  EXPECT_TRUE(SameExpression(tree.get(), copy.get()));
  // The original is freed before the copy is read, so a copy that shared tokens or texts with it
  // would fail here, most plainly when run with a memory checker.
  FreeExpression(tree);
  EXPECT_EQ(Dump(copy.get()),
            "AND(AND(NOT(=(Paid,TRUE)),OR(=(Qty,TRUE),=(TEXTSEARCH('a',Notes),TRUE))),IN(Name,'a','b'))");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// Joins random words into short texts and sends them through parser, verifier and copy. Most of
// what can go wrong has no listed case, so the test asserts rules that hold for whatever comes
// out: an engine error with the filter code, or a tree with consistent links, an equal copy and
// enough room for its value.
TEST(ExpressionVerifier, RandomTextsEndInEngineErrorsOrTypedTrees) {
  static const char* const kWords[] = {
      "Name", "Code", "Notes", "Photo", "Paid", "Qty", "Small", "Id", "Big", "Price", "Amount", "OrderDate", "At",
      "Stamp", "Raw", "Units", "Unknown", "1", "2147483648", "1.5", "'a'", "''", "'2005-01-31'", "'10:30'", "#65",
      "NULL", "TRUE", "?", "*", "(", ")", ",", "+", "-", "/", "=", "<", ">", "||", "AND", "OR", "NOT", "IS", "IN",
      "LIKE", "BETWEEN", "ESCAPE", "MOD", "CASE", "WHEN", "THEN", "ELSE", "END", "CAST", "AS", "CHAR", "DECIMAL",
      "INTEGER", "DATE", "UPPER", "SUBSTRING", "FROM", "FOR", "TRIM", "LEADING", "EXTRACT", "YEAR", "IF", "IFNULL",
      "NULLIF", "COALESCE", "SUM", "COUNT", "MIN", "REPEAT", "CONCAT", "ROUND", "TEXTSEARCH", "LASTAUTOINC",
      "POWER", "RAND", "CURRENT_DATE", "c", "."};
  // A fixed seed repeats the same texts on each run. The output of mt19937 is laid down by the
  // standard, and the remainders taken below avoid the library distributions, whose results may
  // differ between platforms.
  std::mt19937 random(7);
  int typed = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Between 1 and 14 words.
    const int length = 1 + static_cast<int>(random() % 14);
    for (int i = 0; i < length; ++i) {
      text += kWords[random() % std::size(kWords)];
      text += ' ';
    }
    // Values from 0 to 63, so the parser is tried with many combinations of its flags, and the
    // options below vary independently of them. Changing the number or order of these random calls
    // changes the texts of the later rounds.
    const auto flags = static_cast<std::uint8_t>(random() % 64);
    const TVerifyOptions options{.ConvertConditions = random() % 2 == 0, .AllowNull = random() % 2 == 0};
    try {
      // Parser and verifier are new in each round, so an error in one text cannot affect the next.
      TExpressionParser parser;
      testing::SetUpFilterParser(parser);
      parser.SetText(text, 1, 1);
      // Loads the first token, which ParseExpression expects to be present.
      parser.NextToken();
      TExpTokenPtr tree = parser.ParseExpression(flags);
      TExpressionVerifier verifier;
      SetUpFilterVerifier(verifier);
      verifier.Verify(*tree, options);
      ExpectParentsConsistent(tree.get());
      TExpTokenPtr copy = CopyExpression(tree.get());
      EXPECT_TRUE(SameExpression(tree.get(), copy.get())) << text;
      // Size and room are compared on the root, the same rule that the test with long texts checks
      // for one case.
      EXPECT_GE(tree->ValueCapacity(), tree->Size()) << text;
      ++typed;
    } catch (const ETarnEngineError& e) {
      // 10051 is the code set by SetUpFilterVerifier. An exception of another type is not caught
      // here and fails the test.
      EXPECT_EQ(e.ErrorCode, 10051) << text;
    }
  }
  // Guards against a test that passes because nothing parses: more than 100 of the 20000 texts
  // must reach the end of the try block.
  EXPECT_GT(typed, 100) << "the vocabulary builds valid expressions too";
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
