// The evaluator: computes an expression tree for one record or one row, in
// place. Every token's value and null flag are written into the token
// itself and the result is left in the root. Column values come in through
// the caller's field callback; sub-queries, text searches, auto-increment
// values and custom functions through the services of the layers above.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/Compression.h"
#include "engine/base/LocaleText.h"
#include "engine/expr/ExpToken.h"
#include "engine/expr/ExprServices.h"

namespace tarn {

struct TFieldDescriptor;

// Writes a column's value, size and null flag into the column token: the
// cursor reads the field from a record image, the SQL engine from its row.
using TFieldCallback = std::function<void(const TExprOwner& owner, const void* recordBuffer, TExpToken& column)>;

// One call of a custom function as the host program's hook receives it. The
// argument record holds per argument a null-flag byte (1 = a value) and the
// value at the descriptor's offset. A memo or BLOB argument holds its 32-bit
// length followed by a 64-bit handle; during the call the hook turns the
// handle into the bytes with GetCustomFunctionBlob.
struct TCustomFunctionCall {
  std::string Name;  // upper case
  std::uint16_t ParamCount = 0;
  const TFieldDescriptor* const* ParamDescs = nullptr;
  const std::uint8_t* ArgRecord = nullptr;
  TEngineDataType ResultType = dt::Unknown;
};

// The bytes of a memo or BLOB argument of the custom-function call running
// in this thread, by the handle its slot holds; empty for an unknown handle
// or outside a call. Valid until the hook returns.
std::string_view GetCustomFunctionBlob(std::uint64_t handle);

// What the evaluator asks of the cursor, the SQL engine and the engine
// object. Each has a neutral answer when no services are given.
class IExprEvaluationServices {
 public:
  virtual ~IExprEvaluationServices() = default;

  // IN (sub-query): sets up or refreshes the sub-query's filter for the
  // current outer row (InToken is the IN token) and answers the record
  // count of its result.
  virtual std::int64_t CountSubQueryRecords(IExprQuery* subQuery, TExpToken& inToken) = 0;
  // TEXTSEARCH and TEXTOCCURS over the column's source (the cursor it was
  // resolved against, or a query source table's cursor); nothing when the
  // column has no source.
  virtual std::optional<bool> TextSearch(const TExpToken& column, std::string_view searchText) = 0;
  virtual std::optional<std::int32_t> TextOccurs(const TExpToken& column, std::string_view searchText) = 0;
  // The last auto-increment value of a query source table's cursor.
  virtual std::int64_t GetLastAutoIncValue(TSourceTable* table) = 0;
  // The name a token's source goes by (a query source table's name, a
  // cursor's table name); empty for none.
  virtual std::string GetSourceName(const TTokenSource& source) = 0;
  // The custom-function declarations and the call of the engine's hook. A
  // result of nothing means NULL.
  virtual const TCustomFunctionDecl* FindCustomFunction(const std::string& name) = 0;
  virtual std::optional<TByteBuffer> CallCustomFunction(const TCustomFunctionCall& call) = 0;
};

// Everything one evaluation works with besides the tree.
struct TEvaluationContext {
  // Opaque to the evaluator: handed to the field callback. Nil while
  // constant parts are computed (filter preparation).
  const void* RecordBuffer = nullptr;
  TExprOwner Owner;
  TFieldCallback FieldCallback;
  // The table locale under which texts compare, change case and match.
  TLocaleId Locale = 0;
  IExprEvaluationServices* Services = nullptr;
};

// Evaluates the tree under Token in place. Raises the engine's error 11949
// for a column without a field callback; errors of the callback, of the
// services and of the functions pass through.
void EvaluateExpression(TExpToken& token, const TEvaluationContext& context);

}  // namespace tarn
