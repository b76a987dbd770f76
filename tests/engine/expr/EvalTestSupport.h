// Helpers shared by the evaluator, function, preparation and SQL-text tests:
// typed tokens built directly, a record of named column values with its
// field callback, and a recording services double.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/Bcd.h"
#include "engine/base/DateTime.h"
#include "engine/expr/Evaluator.h"
#include "engine/expr/ExpToken.h"
#include "engine/expr/TokenValues.h"
#include "engine/storage/FieldDescriptor.h"

namespace tarn::testing {

// TryEncodeDate yields a TDateTime whose whole part is the day; the cast drops any fraction and
// DateDelta shifts the count to the engine's own day numbers. A date that cannot be encoded is a
// non-fatal test failure, so the caller still goes on with a number.
inline std::int32_t DayOf(int year, int month, int day) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDate(year, month, day, value));
  return static_cast<std::int32_t>(value) + DateDelta;
}

// Sets the kind and the type only. Each typed helper below writes the value afterwards, in the
// storage form that belongs to its type.
inline TExpTokenPtr Constant(TEngineDataType type) {
  auto token = std::make_unique<TExpToken>();
  token->Kind = tk::ConstantValue;
  token->DataType = type;
  return token;
}

inline TExpTokenPtr IntC(std::int32_t v) {
  auto t = Constant(dt::Integer);
  WriteTokenInt32(*t, v);
  return t;
}
inline TExpTokenPtr SmallC(std::int16_t v) {
  auto t = Constant(dt::SmallInt);
  WriteTokenInt16(*t, v);
  return t;
}
inline TExpTokenPtr WordC(std::uint16_t v) {
  auto t = Constant(dt::Word);
  // Word shares the 16-bit writer with SmallInt. 65535 and -1 have the same 16 bits, so the
  // token's DataType is what tells them apart.
  WriteTokenInt16(*t, v);
  return t;
}
inline TExpTokenPtr LargeC(std::int64_t v) {
  auto t = Constant(dt::LargeInt);
  WriteTokenInt64(*t, v);
  return t;
}
inline TExpTokenPtr FloatC(double v) {
  auto t = Constant(dt::Float);
  WriteTokenDouble(*t, v);
  return t;
}
inline TExpTokenPtr BoolC(bool v) {
  auto t = Constant(dt::Boolean);
  WriteTokenBoolean(*t, v);
  return t;
}
// A decimal with Scale places holding the currency value (amount * 10,000).
inline TExpTokenPtr BcdC(TCurrency currency, std::uint8_t scale) {
  auto t = Constant(dt::BCD);
  // The scale does not change the factor of the currency value: BcdC(12500, 2) is 1.25 with two
  // places.
  t->Scale = scale;
  WriteTokenCurrency(*t, currency);
  return t;
}
inline TExpTokenPtr StrC(const std::string& text) {
  auto t = Constant(dt::String);
  SetTokenText(*t, text);
  // An empty text is built as a NULL, so StrC("") cannot stand for a non-null empty string.
  if (text.empty()) t->IsNull = true;
  return t;
}
inline TExpTokenPtr DateC(int year, int month, int day) {
  auto t = Constant(dt::Date);
  // A date is held as a 32-bit day number, and a time, below, as 32-bit milliseconds.
  WriteTokenInt32(*t, DayOf(year, month, day));
  return t;
}
inline TExpTokenPtr TimeC(std::int32_t ms) {
  auto t = Constant(dt::Time);
  WriteTokenInt32(*t, ms);
  return t;
}
inline TExpTokenPtr StampC(int year, int month, int day, std::int32_t ms) {
  auto t = Constant(dt::Timestamp);
  // The day number becomes a double before the multiplication. Milliseconds outgrow a signed
  // 32-bit integer after 24 days, while a double still holds such whole numbers exactly.
  WriteTokenDouble(*t, static_cast<double>(DayOf(year, month, day)) * MSecsPerDay + ms);
  return t;
}
// A NULL of a type (type 0: the untyped NULL literal).
inline TExpTokenPtr NullC(TEngineDataType type = dt::Unknown, std::int32_t size = 0) {
  auto t = Constant(type);
  // With size 0 the token keeps the size and buffer it was created with.
  if (size > 0) t->SetDataSize(size);
  t->IsNull = true;
  return t;
}

inline TExpTokenPtr Col(const std::string& name, TEngineDataType type, std::int32_t size = 0,
                        TEngineSubType subType = st::None) {
  auto t = std::make_unique<TExpToken>();
  t->Kind = tk::ColumnName;
  t->Name = name;
  t->Text = name;
  t->DataType = type;
  t->SubType = subType;
  // Without an explicit size the column gets the largest size of its type. Text columns usually
  // pass their own, one byte more than the longest text they must hold: 3001 for 3,000 characters.
  if (size == 0) size = static_cast<std::int32_t>(GetMaxValueSize(type, subType));
  t->SetDataSize(size);
  return t;
}

inline TExpTokenPtr Unary(TOpcode opcode, TEngineDataType type, TExpTokenPtr operand) {
  auto t = std::make_unique<TExpToken>();
  t->Kind = tk::UnaryOperator;
  t->Opcode = opcode;
  t->Text = opcode == op::Not ? "NOT" : opcode == op::Negate ? "-" : "+";
  t->DataType = type;
  // The scale has to be read before SetLeft takes the operand, because the move leaves the pointer
  // empty. A BCD result keeps the scale of its operand.
  if (type == dt::BCD) t->Scale = operand->Scale;
  t->SetLeft(std::move(operand));
  return t;
}

// Leaves Text and the data size unset. A result longer than a new token's buffer therefore depends
// on the evaluator to make room for it.
inline TExpTokenPtr Binary(TOpcode opcode, TEngineDataType type, TExpTokenPtr left, TExpTokenPtr right,
                           std::uint8_t scale = 0) {
  auto t = std::make_unique<TExpToken>();
  t->Kind = tk::BinaryOperator;
  t->Opcode = opcode;
  t->DataType = type;
  t->Scale = scale;
  t->SetLeft(std::move(left));
  t->SetRight(std::move(right));
  return t;
}

inline TExpTokenPtr Compare(TOpcode opcode, TExpTokenPtr left, TExpTokenPtr right) {
  // The kind stays BinaryOperator; a test that needs a CompareOperator changes Kind on the
  // returned token.
  return Binary(opcode, dt::Boolean, std::move(left), std::move(right));
}

inline TExpTokenPtr Node(TTokenKind kind, TOpcode opcode, TEngineDataType type, std::vector<TExpTokenPtr> args,
                         const std::string& text = {}) {
  auto t = std::make_unique<TExpToken>();
  t->Kind = kind;
  t->Opcode = opcode;
  t->DataType = type;
  t->Text = text;
  // An Unknown type has no size to look up, so such a node keeps its initial one.
  if (type != dt::Unknown) t->SetDataSize(static_cast<std::int32_t>(GetMaxValueSize(type, st::None)));
  for (auto& a : args) t->AddArgument(std::move(a));
  return t;
}

inline std::vector<TExpTokenPtr> Args() { return {}; }
// Token pointers are move-only, and a braced list would have to copy them. The arguments are moved
// in one by one instead, in the order written.
template <typename... T>
std::vector<TExpTokenPtr> Args(TExpTokenPtr first, T... rest) {
  std::vector<TExpTokenPtr> list;
  list.push_back(std::move(first));
  (list.push_back(std::move(rest)), ...);
  return list;
}

inline TExpTokenPtr Fn(TOpcode opcode, TEngineDataType type, std::vector<TExpTokenPtr> args,
                       const std::string& text = {}) {
  return Node(tk::FunctionName, opcode, type, std::move(args), text);
}
inline TExpTokenPtr Ext(TOpcode opcode, std::vector<TExpTokenPtr> args) {
  // The result type is fixed to Boolean, which suits predicates such as LIKE, IN and BETWEEN.
  return Node(tk::ExtendedOperator, opcode, dt::Boolean, std::move(args));
}

// Named column values of one record; a missing name reads as NULL.
class TTestRecord {
 public:
  // The record takes ownership of the token and a second Set of the same name replaces the first.
  // Returning the record lets calls be chained.
  TTestRecord& Set(const std::string& name, TExpTokenPtr value) {
    FValues[name] = std::move(value);
    return *this;
  }
  // Names are matched with their exact case. The pointer stays owned by the record and dangles
  // once that name is set again.
  const TExpToken* Get(const std::string& name) const {
    auto it = FValues.find(name);
    return it == FValues.end() ? nullptr : it->second.get();
  }

 private:
  std::map<std::string, TExpTokenPtr> FValues;
};

// A field callback over TTestRecord that also counts the reads per column.
struct TRecordReader {
  // Looking up a column that was not read adds it with 0, so a test can check for zero reads
  // directly.
  std::map<std::string, int> Reads;

  // The callback captures this reader by address, so the reader must outlive every context that
  // holds the callback.
  TFieldCallback Callback() {
    return [this](const TExprOwner&, const void* record, TExpToken& column) {
      // The read is counted before the lookup, so a column that turns out to be missing counts
      // too.
      ++Reads[column.Name];
      // The record arrives as an untyped pointer, so a context using this callback must hold a
      // TTestRecord or null. With null, every column reads as NULL.
      const auto* values = static_cast<const TTestRecord*>(record);
      const TExpToken* value = values != nullptr ? values->Get(column.Name) : nullptr;
      if (value == nullptr) {
        // A NULL whose buffer still holds an old value: the evaluator must
        // never show it.
        std::memset(column.Value(), 'x', static_cast<std::size_t>(std::min(column.Size(), column.ValueCapacity())));
        column.IsNull = true;
        return;
      }
      // AssignValue also copies the data type of the value. The column's declared type is saved
      // and put back, but the bytes are not converted, so the stored value must already have the
      // column's layout. A column of type Unknown takes the type of the value.
      const TEngineDataType type = column.DataType;
      column.AssignValue(*value);
      if (type != dt::Unknown) column.DataType = type;
    };
  }
};

// Keeps only pointers to the record, the reader and the services; all of them must live until the
// evaluation is over.
inline TEvaluationContext ContextFor(const TTestRecord* record, TRecordReader& reader,
                                     IExprEvaluationServices* services = nullptr) {
  TEvaluationContext context;
  context.RecordBuffer = record;
  context.FieldCallback = reader.Callback();
  context.Services = services;
  return context;
}

// Evaluates a tree over a record (or none) and returns the root.
inline const TExpToken& Eval(TExpToken& tree, const TTestRecord* record = nullptr,
                             IExprEvaluationServices* services = nullptr) {
  // This reader and its counts are gone on return; a test that checks reads builds its own. The
  // result is written into the tree itself, so the returned reference lives as long as the tree.
  TRecordReader reader;
  EvaluateExpression(tree, ContextFor(record, reader, services));
  return tree;
}

inline bool EvalBool(TExpToken& tree, const TTestRecord* record = nullptr) {
  const TExpToken& result = Eval(tree, record);
  EXPECT_EQ(result.DataType, dt::Boolean);
  const std::uint16_t raw = ReadTokenWord(result);
  // Checks the stored word itself, so a result left as, say, 65535 fails even though it would
  // count as true.
  EXPECT_TRUE(raw == 0 || raw == 1) << "boolean left as " << raw;
  return raw != 0;
}

// Services of the layers above, answering from fields the test sets.
class TServicesDouble : public IExprEvaluationServices {
 public:
  std::int64_t SubQueryCount = 0;
  // Lets a test see whether a repeated evaluation asks again or reuses an earlier count.
  int SubQueryCalls = 0;
  std::optional<bool> SearchAnswer;
  std::optional<std::int32_t> OccursAnswer;
  // Written by both TextSearch and TextOccurs, so it holds the text of whichever ran last.
  std::string LastSearchText;
  std::int64_t AutoIncValue = 0;
  std::string SourceName;
  std::vector<TCustomFunctionDecl> Functions;
  std::function<std::optional<TByteBuffer>(const TCustomFunctionCall&)> OnCall;

  std::int64_t CountSubQueryRecords(IExprQuery*, TExpToken&) override {
    ++SubQueryCalls;
    return SubQueryCount;
  }
  std::optional<bool> TextSearch(const TExpToken&, std::string_view text) override {
    LastSearchText = std::string(text);
    return SearchAnswer;
  }
  std::optional<std::int32_t> TextOccurs(const TExpToken&, std::string_view text) override {
    LastSearchText = std::string(text);
    return OccursAnswer;
  }
  std::int64_t GetLastAutoIncValue(TSourceTable*) override { return AutoIncValue; }
  std::string GetSourceName(const TTokenSource& source) override {
    return std::holds_alternative<std::monostate>(source) ? std::string() : SourceName;
  }
  const TCustomFunctionDecl* FindCustomFunction(const std::string& name) override {
    for (const auto& f : Functions) {
      const std::string declared = f.GetName();
      // The lengths are compared first because std::equal takes the length from the declared name
      // alone and would read past the end of a shorter one. Letters match in either case.
      if (declared.size() == name.size() &&
          std::equal(declared.begin(), declared.end(), name.begin(),
                     [](char a, char b) { return AnsiUpperChar(a) == AnsiUpperChar(b); })) {
        // Points into Functions, so adding or removing declarations can invalidate it.
        return &f;
      }
    }
    return nullptr;
  }
  std::optional<TByteBuffer> CallCustomFunction(const TCustomFunctionCall& call) override {
    // Without a handler the call reports no result instead of invoking an empty std::function,
    // which would throw.
    return OnCall ? OnCall(call) : std::nullopt;
  }
};

// Returns a copy, so the text stays valid after the token changes or is destroyed.
inline std::string TextValue(const TExpToken& token) { return std::string(TokenText(token)); }

}  // namespace tarn::testing
