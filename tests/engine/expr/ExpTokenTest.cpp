/*
 * Checks the expression token on its own and the functions that work on whole trees of tokens. The
 * token tests cover how the value buffer follows the data size, how arguments and parent links are
 * kept, what the two kinds of assignment copy, and how a value is handed to a custom function. The
 * tree tests build small expressions by hand, then copy, compare, free and search them. Ownership
 * runs from parent to child, while the Parent link is a plain pointer back.
 */
#include "engine/expr/ExpToken.h"

#include <cstring>

#include <gtest/gtest.h>

#include "engine/expr/ExprTree.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// Gives the token no data type and no position; tests that depend on either set it themselves.
TExpTokenPtr Column(const std::string& name) {
  auto token = std::make_unique<TExpToken>();
  token->Kind = tk::ColumnName;
  token->Name = name;
  token->Text = name;
  return token;
}

TExpTokenPtr StringConstant(const std::string& value) {
  auto token = std::make_unique<TExpToken>();
  token->Kind = tk::ConstantValue;
  token->DataType = dt::String;
  token->SetStringValue(value);
  // The text has the quotes of the SQL source, while the value is stored without them.
  token->Text = "'" + value + "'";
  return token;
}

// Looks at the whole capacity, not just the data size. A token without a buffer passes.
bool AllZero(const TExpToken& token) {
  for (std::int32_t i = 0; i < token.ValueCapacity(); ++i) {
    if (token.Value()[i] != 0) return false;
  }
  return true;
}

// Sizes up to 1,016 share one standard buffer size and larger ones get what they ask for. Going
// from 2000 to 1500 keeps the larger buffer, 8 returns to the standard one, and 0 after a real
// size releases it.
TEST(ExpToken, ValueBufferFollowsTheCapacityRule) {
  TExpToken token;
  EXPECT_EQ(token.ValueCapacity(), 1016);
  EXPECT_TRUE(AllZero(token));
  token.SetDataSize(4);
  EXPECT_EQ(token.ValueCapacity(), 1016);
  token.SetDataSize(2000);
  EXPECT_EQ(token.ValueCapacity(), 2000);
  EXPECT_EQ(token.Size(), 2000);
  token.SetDataSize(1500);
  EXPECT_EQ(token.ValueCapacity(), 2000) << "a large buffer never shrinks to another large size";
  token.SetDataSize(8);
  EXPECT_EQ(token.ValueCapacity(), 1016);
  token.SetDataSize(0);
  EXPECT_EQ(token.ValueCapacity(), 0);
  EXPECT_EQ(token.Value(), nullptr);
  EXPECT_EQ(token.Size(), 0);
}

// Unlike the zero at the end of the previous test, this one follows no earlier size, and the
// buffer stays.
TEST(ExpToken, SizeZeroOnAnEmptyTokenKeepsTheBuffer) {
  TExpToken token;
  token.SetDataSize(0);
  EXPECT_EQ(token.ValueCapacity(), 1016);
}

TEST(ExpToken, EverySizeHasRoomInTheBuffer) {
  // The + of two 513-byte strings is 1,025 bytes long.
  TExpToken token;
  // Each size includes a terminating byte and the joined text needs only one, hence the 1 taken
  // off.
  token.SetDataSize(513 + 513 - 1);
  // Stops the test here if the buffer is too small, because the memset below would write past its
  // end.
  ASSERT_GE(token.ValueCapacity(), 1025);
  std::memset(token.Value(), 'x', 1025);
  // A negative size is taken as 0.
  token.SetDataSize(-5);
  EXPECT_EQ(token.Size(), 0);
}

TEST(ExpToken, ArgumentsGrowWithNilEntries) {
  TExpToken token;
  token.AddArgument(Column("a"));
  token.AddArgument(Column("b"));
  // An index past the end gives null rather than an error.
  EXPECT_EQ(token.GetArgument(3), nullptr);
  TExpToken other;
  // Setting index 3 of an empty list creates entries 0 to 2 as null, so code that walks the
  // arguments must expect null entries.
  other.SetArgument(3, Column("c"));
  ASSERT_EQ(other.ArgumentCount(), 4u);
  EXPECT_EQ(other.GetArgument(0), nullptr);
  EXPECT_EQ(other.GetArgument(2), nullptr);
  EXPECT_EQ(other.GetArgument(3)->Name, "c");
  EXPECT_EQ(other.GetArgument(3)->Parent, &other);
}

TEST(ExpToken, AssignCopiesFieldsButNotLinksOrPosition) {
  TExpToken source;
  source.Kind = tk::BinaryOperator;
  source.Opcode = op::Equal;
  source.Text = "=";
  source.DataType = dt::Boolean;
  source.SetBooleanValue(true);
  source.Line = 4;
  source.Column = 9;
  source.SetLeft(Column("a"));
  TExpToken copy;
  // The target has a position of its own beforehand, so a copied position would be noticed.
  copy.Line = 1;
  copy.Column = 2;
  copy.Assign(source);
  EXPECT_EQ(copy.Text, "=");
  EXPECT_EQ(copy.Opcode, op::Equal);
  // A boolean takes two bytes, with the 1 in the first.
  EXPECT_EQ(copy.Size(), 2);
  EXPECT_EQ(copy.Value()[0], 1);
  EXPECT_EQ(copy.Line, 1);
  EXPECT_EQ(copy.Column, 2);
  EXPECT_EQ(copy.Left(), nullptr);
  EXPECT_EQ(copy.Parent, nullptr);
  EXPECT_NE(source.Left(), nullptr);

  // A copy belongs to no tree, whatever either token belonged to before.
  TExpToken oldParent;
  TExpToken sourceParent;
  // Only the back links are set here; neither parent holds the token as a child. Assign must clear
  // the link of the target and leave that of the source.
  copy.Parent = &oldParent;
  source.Parent = &sourceParent;
  copy.Assign(source);
  EXPECT_EQ(copy.Parent, nullptr);
  EXPECT_EQ(source.Parent, &sourceParent);
}

TEST(ExpToken, AssignValueCopiesOnlyTheValue) {
  TExpToken source;
  source.Kind = tk::ConstantValue;
  source.Text = "'x'";
  source.DataType = dt::String;
  source.SubType = st::FixedChar;
  source.SetStringValue(std::string(1500, 'x'));
  source.ConversionFailed = true;
  TExpToken target;
  target.Kind = tk::FunctionName;
  target.Text = "UPPER";
  // Set beforehand to show that AssignValue replaces the null flag too, along with type, subtype,
  // size and conversion flag.
  target.IsNull = true;
  target.AssignValue(source);
  EXPECT_EQ(target.Kind, tk::FunctionName);
  EXPECT_EQ(target.Text, "UPPER");
  EXPECT_EQ(target.DataType, dt::String);
  EXPECT_EQ(target.SubType, st::FixedChar);
  // 1,500 characters and the terminating byte. The target's buffer has to grow past its initial
  // 1,016 bytes to take them.
  EXPECT_EQ(target.Size(), 1501);
  EXPECT_GE(target.ValueCapacity(), 1501);
  EXPECT_EQ(target.GetStringValue(), std::string(1500, 'x'));
  EXPECT_FALSE(target.IsNull);
  EXPECT_TRUE(target.ConversionFailed);
  EXPECT_NE(target.Value(), source.Value()) << "the value is copied, not shared";
}

// Case matters in string values but not in column names. The source text is ignored, so x and [x]
// are the same column, but a different data type makes them differ.
TEST(ExpToken, SameTokenComparesValuesNamesAndTypes) {
  EXPECT_FALSE(StringConstant("ab")->SameToken(*StringConstant("AB")));
  EXPECT_TRUE(StringConstant("ab")->SameToken(*StringConstant("ab")));
  EXPECT_TRUE(Column("NAME")->SameToken(*Column("name")));
  auto a = Column("x");
  auto b = Column("x");
  b->Text = "[x]";
  EXPECT_TRUE(a->SameToken(*b));
  b->DataType = dt::Integer;
  EXPECT_FALSE(a->SameToken(*b));
}

// Up to 512 characters a string is passed as it is; from 513 on, the function gets a length and an
// address instead.
TEST(ExpToken, LongStringsReachCustomFunctionsAsMemoReferences) {
  auto long_text = StringConstant(std::string(513, 'a'));
  EXPECT_EQ(long_text->ParamDataType(), dt::Blob);
  EXPECT_EQ(long_text->ParamSubType(), st::Memo);
  EXPECT_EQ(long_text->ParamDataSize(), TExpToken::BlobReferenceSize);
  std::uint8_t record[16] = {};
  long_text->CopyParamValue(record);
  // The length fills the first four bytes, lowest byte first: 513 is stored as 1, 2, 0, 0 because
  // 1 + 2 * 256 = 513.
  EXPECT_EQ(record[0] | record[1] << 8 | record[2] << 16 | record[3] << 24, 513);
  const std::uint8_t* address = nullptr;
  // Copied bytewise because offset 4 need not be aligned for a pointer.
  std::memcpy(&address, record + 4, sizeof(address));
  // The reference points into the token's own buffer, so the token must stay alive and unchanged
  // while the function uses it.
  EXPECT_EQ(address, long_text->Value());

  auto short_text = StringConstant(std::string(512, 'a'));
  EXPECT_EQ(short_text->ParamDataType(), dt::String);
  EXPECT_EQ(short_text->ParamDataSize(), 513);
}

TEST(ExprTree, CopiesAreEqualAndOwnTheirParents) {
  auto root = std::make_unique<TExpToken>();
  root->Kind = tk::FunctionName;
  root->Opcode = op::Substring;
  root->AddArgument(Column("name"));
  root->AddArgument(StringConstant("1"));
  root->AddArgument(StringConstant("2"));
  TExpTokenPtr copy = CopyExpression(root.get());
  EXPECT_TRUE(SameExpression(root.get(), copy.get()));
  EXPECT_EQ(copy->GetArgument(0)->Parent, copy.get());
  EXPECT_EQ(copy->Parent, nullptr);
  // Takes away a different argument each time, so a comparison that skipped one position would
  // fail for that index.
  for (std::size_t i = 0; i < 3; ++i) {
    TExpTokenPtr shorter = CopyExpression(root.get());
    shorter->TakeArgument(i);
    EXPECT_FALSE(SameExpression(root.get(), shorter.get())) << "argument " << i;
  }
  // Freeing the original also sets the pointer to null. The copy is read afterwards to show that
  // it shares no tokens with it.
  FreeExpression(root);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(copy->GetArgument(0)->Name, "name");
}

TEST(ExprTree, FindsFieldsAndTheLastToken) {
  // a = b + c, with positions as written on one line.
  auto plus = std::make_unique<TExpToken>();
  plus->Kind = tk::BinaryOperator;
  plus->Opcode = op::Add;
  plus->Column = 7;
  auto b = Column("b");
  b->Column = 5;
  auto c = Column("c");
  c->Column = 9;
  // The raw pointer is taken before the move, as c is empty once the tree owns the token.
  TExpToken* cPtr = c.get();
  plus->SetLeft(std::move(b));
  plus->SetRight(std::move(c));
  auto equal = std::make_unique<TExpToken>();
  equal->Kind = tk::BinaryOperator;
  equal->Opcode = op::Equal;
  equal->Column = 3;
  auto a = Column("a");
  a->Column = 1;
  TExpToken* aPtr = a.get();
  equal->SetLeft(std::move(a));
  equal->SetRight(std::move(plus));
  // The last token is the one furthest along in the source: c at column 9, not the root at column
  // 3. The field search returns a, the leftmost column.
  EXPECT_EQ(FindLastToken(equal.get()), cPtr);
  EXPECT_EQ(FindFieldToken(equal.get()), aPtr);

  auto function = std::make_unique<TExpToken>();
  function->Kind = tk::FunctionName;
  function->AddArgument(Column("x"));
  // Neither token has been given a position, and the function itself is returned rather than its
  // argument.
  EXPECT_EQ(FindLastToken(function.get()), function.get());
  EXPECT_EQ(FindFieldToken(StringConstant("x").get()), nullptr);
}

// Names match in any case, and a name that is no aggregate gives None.
TEST(ExprTree, AggregateNames) {
  EXPECT_EQ(AggregateOpcode("count"), op::Count);
  EXPECT_EQ(AggregateOpcode("StdDev"), op::StdDev);
  EXPECT_EQ(AggregateOpcode("TOTAL"), op::None);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
