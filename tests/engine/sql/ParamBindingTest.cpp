// Binding parameter values into a statement's "?" markers: values by
// position, null flags, BLOB slots that refer to a list of values, and the
// refusal of every entry that does not fit the buffer or the list.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/sql/ParamBinding.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/sql/ParamBuffer.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

std::string TokenBytes(const TExpToken& token) {
  return std::string(reinterpret_cast<const char*>(token.Value()), static_cast<std::size_t>(token.Size()));
}

class ParamBindingTest : public ::testing::Test {
 protected:
  // Three markers in text order.
  ParamBindingTest() : Statement(Db.NewStatement()) {
    Tree = ParseCondition(*Statement, *Statement->RootQuery, "CustomerID = ? AND Name = ? AND Notes = ?");
  }

  TExpToken& Marker(std::size_t i) { return *Statement->Params.at(i); }
  void Bind(const TParamValues& values) { TParamBinder(*Statement).BindParams(values); }

  TSqlTestDatabase Db;
  std::unique_ptr<TQueryStatement> Statement;
  TExpTokenPtr Tree;
};

TEST_F(ParamBindingTest, ValuesBindByPositionWithTheirTypesAndBytes) {
  ASSERT_EQ(Statement->Params.size(), 3u);
  TParamBuffer values;
  values.AddInteger(42);
  values.AddString("Smith");
  values.AddBlob(st::Memo, 5, values.AddBlobValue("hello"));
  Bind(values.Values());

  EXPECT_EQ(Marker(0).DataType, dt::Integer);
  EXPECT_FALSE(Marker(0).IsNull);
  EXPECT_EQ(Marker(0).Size(), 4);
  EXPECT_EQ(Marker(0).GetIntegerValue(), 42);
  EXPECT_EQ(Marker(1).DataType, dt::String);
  EXPECT_EQ(Marker(1).Size(), 6);
  EXPECT_EQ(Marker(1).GetStringValue(), "Smith");
  // A memo carries a terminating zero beyond its length.
  EXPECT_EQ(Marker(2).DataType, dt::Blob);
  EXPECT_EQ(Marker(2).SubType, st::Memo);
  EXPECT_EQ(Marker(2).Size(), 6);
  EXPECT_EQ(TokenBytes(Marker(2)), std::string("hello\0", 6));
}

TEST_F(ParamBindingTest, BlobSlotsNullsAndScales) {
  TParamBuffer values;
  TFieldDescriptor& bcd = values.Add(dt::BCD, st::None, std::vector<std::uint8_t>(34, 0));
  bcd.PhysicalScale = 4;
  values.AddBlob(st::Memo, 0, values.AddBlobValue(""));
  // A binary BLOB takes the slot's length of its value, no zero after it.
  values.AddBlob(st::Graphic, 3, values.AddBlobValue(std::string("\x01\x00\x02\xFF", 4)));
  Bind(values.Values());
  EXPECT_EQ(Marker(0).Scale, 4);
  EXPECT_EQ(Marker(0).Size(), 34);
  // An empty memo is an empty value of size 1.
  EXPECT_FALSE(Marker(1).IsNull);
  EXPECT_EQ(Marker(1).Size(), 1);
  EXPECT_EQ(Marker(1).Value()[0], 0);
  EXPECT_EQ(Marker(2).SubType, st::Graphic);
  EXPECT_EQ(Marker(2).Scale, 0);
  EXPECT_EQ(TokenBytes(Marker(2)), std::string("\x01\x00\x02", 3));

  // Null flags: the handle of a null BLOB is never looked at.
  TParamBuffer nulls;
  nulls.Add(dt::Integer, st::None, {1, 0, 0, 0}, true);
  nulls.Add(dt::String, st::None, {'a', 0}, true);
  nulls.AddBlob(st::Memo, 99, 12345, true);
  Bind(nulls.Values());
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(Marker(i).IsNull) << i;
  EXPECT_EQ(Marker(2).Size(), 1);
}

TEST_F(ParamBindingTest, CountsDecideWhichMarkersAreBound) {
  // Fewer values than markers: the rest stay as they were, null at first.
  TParamBuffer first;
  first.AddInteger(7);
  Bind(first.Values());
  EXPECT_EQ(Marker(0).GetIntegerValue(), 7);
  EXPECT_TRUE(Marker(1).IsNull);
  EXPECT_EQ(Marker(1).DataType, dt::Unknown);

  TParamBuffer more;
  more.AddInteger(1);
  more.AddString("x");
  more.AddString("y");
  more.AddString("ignored");
  Bind(more.Values());
  EXPECT_EQ(Marker(2).GetStringValue(), "y");

  TParamBuffer again;
  again.AddInteger(2);
  Bind(again.Values());
  EXPECT_EQ(Marker(0).GetIntegerValue(), 2);
  EXPECT_EQ(Marker(1).GetStringValue(), "x");

  // A count of zero binds nothing.
  TParamValues none = again.Values();
  none.Count = 0;
  Bind(none);
  EXPECT_EQ(Marker(0).GetIntegerValue(), 2);
}

TEST_F(ParamBindingTest, EntriesOutsideTheBufferOrTheBlobListAreRefused) {
  struct TCase {
    const char* Name;
    std::function<void(TParamBuffer&, TParamValues&)> Spoil;
    const char* Message;
  };
  const std::vector<TCase> cases = {
      {"flag past the end", [](TParamBuffer& b, TParamValues&) { b.Descriptors[1].Offset = 4000; },
       "Parameter 2 lies outside the parameter buffer"},
      {"value past the end", [](TParamBuffer& b, TParamValues& v) { v.Buffer = v.Buffer.first(b.Buffer.size() - 14); },
       "Parameter 2 lies outside the parameter buffer"},
      {"integer of two bytes", [](TParamBuffer& b, TParamValues&) { b.Descriptors[0].PhysicalSize = 2; },
       "Parameter 1 has an invalid size"},
      {"string of no bytes", [](TParamBuffer& b, TParamValues&) { b.Descriptors[1].PhysicalSize = 0; },
       "Parameter 2 has an invalid size"},
      {"string past the largest value", [](TParamBuffer& b, TParamValues&) { b.Descriptors[1].PhysicalSize = 514; },
       "Parameter 2 has an invalid size"},
      {"no type", [](TParamBuffer& b, TParamValues&) { b.Descriptors[0].DataType = dt::Unknown; },
       "Parameter 1 has no valid data type"},
      {"BLOB slot cut short", [](TParamBuffer& b, TParamValues& v) { v.Buffer = v.Buffer.first(b.Buffer.size() - 1); },
       "Parameter 3 lies outside the parameter buffer"},
      {"handle 0", [](TParamBuffer& b, TParamValues&) { WriteU64LE(&b.Buffer[b.Descriptors[2].Offset + 5], 0); },
       "Parameter 3 refers to no BLOB value"},
      {"handle past the list",
       [](TParamBuffer& b, TParamValues&) { WriteU64LE(&b.Buffer[b.Descriptors[2].Offset + 5], 2); },
       "Parameter 3 refers to no BLOB value"},
      {"huge handle", [](TParamBuffer& b, TParamValues&) { WriteU64LE(&b.Buffer[b.Descriptors[2].Offset + 5], ~0ull); },
       "Parameter 3 refers to no BLOB value"},
      {"length past the value",
       [](TParamBuffer& b, TParamValues&) { WriteU32LE(&b.Buffer[b.Descriptors[2].Offset + 1], 6); },
       "Parameter 3 is longer than its BLOB value"},
      {"more values than descriptors", [](TParamBuffer&, TParamValues& v) { v.Count = 4; },
       "4 parameter values were given with only 3 descriptors"},
  };
  for (const TCase& c : cases) {
    TParamBuffer buffer;
    buffer.AddInteger(5);
    buffer.AddString("abcdefghijklm");
    buffer.AddBlob(st::Memo, 5, buffer.AddBlobValue("hello"));
    TParamValues values = buffer.Values();
    c.Spoil(buffer, values);
    values.Descriptors = buffer.Descriptors;
    const std::string message = MessageOf([&] { Bind(values); });
    EXPECT_EQ(message, std::string("Tarn Engine Error # 11950 SQL execution error - ") + c.Message) << c.Name;
    EXPECT_EQ(ErrorCodeOf([&] { Bind(values); }), err::SqlExecutionError) << c.Name;
  }
}

// A parse that fails after a "?" frees the partial tree that held the
// marker's token; the statement must not bind into it afterwards.
TEST_F(ParamBindingTest, AStatementWhosePreparationFailedBindsNothing) {
  auto statement = Db.NewStatement();
  EXPECT_EQ(ErrorCodeOf([&] { ParseCondition(*statement, *statement->RootQuery, "CustomerID = ? AND ("); }),
            err::SqlParseError);
  ASSERT_EQ(statement->Params.size(), 1u);
  TParamBinder::DiscardParams(*statement);
  EXPECT_TRUE(statement->Params.empty());
  EXPECT_EQ(statement->ParamCount, 0);
  EXPECT_TRUE(statement->PrepareFailed);

  TParamBuffer values;
  values.AddInteger(1);
  const std::string refusal =
      "Tarn Engine Error # 11950 SQL execution error - Parameters cannot be bound to a statement whose preparation "
      "failed";
  EXPECT_EQ(MessageOf([&] { TParamBinder(*statement).BindParams(values.Values()); }), refusal);
  // Without values too: an execution never runs such a statement.
  EXPECT_EQ(MessageOf([&] { TParamBinder(*statement).BindParams({}); }), refusal);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing
