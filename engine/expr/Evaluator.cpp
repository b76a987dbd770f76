#include "engine/expr/Evaluator.h"

#include "engine/base/EngineError.h"
#include "engine/expr/Functions.h"
#include "engine/base/LikeMatcher.h"
#include "engine/expr/Operators.h"
#include "engine/expr/TokenValues.h"
#include "engine/expr/ValueConversion.h"

namespace tarn {

namespace {

void NormalizeBooleanResult(TExpToken& token) {
  if (token.DataType == dt::Boolean) WriteTokenBoolean(token, TokenTruth(token));
}

void EvaluateOperand(TExpToken* operand, const TEvaluationContext& context) {
  if (operand != nullptr) EvaluateExpression(*operand, context);
}

// A missing operand evaluates as an untyped NULL.
const TExpToken& OperandOrNull(const TExpToken* operand) {
  static const TExpToken* const kNull = [] {
    auto* token = new TExpToken();
    token->IsNull = true;
    return token;
  }();
  return operand != nullptr ? *operand : *kNull;
}

void EvaluateBinary(TExpToken& token, const TEvaluationContext& context) {
  token.IsNull = false;
  TExpToken* left = token.Left();
  TExpToken* right = token.Right();
  if (token.Opcode == op::And || token.Opcode == op::Or) {
    // The right operand decides first; the left one is read only when it
    // can still change the outcome.
    EvaluateOperand(right, context);
    const bool rightTrue = right != nullptr && TokenTruth(*right);
    const bool decided = token.Opcode == op::And ? !rightTrue : rightTrue;
    if (decided) {
      WriteTokenBoolean(token, rightTrue);
      return;
    }
    EvaluateOperand(left, context);
    ApplyBinaryOperator(token.Opcode, OperandOrNull(left), OperandOrNull(right), token, context.Locale);
    return;
  }
  EvaluateOperand(left, context);
  EvaluateOperand(right, context);
  if (token.Opcode == op::Add && left != nullptr && right != nullptr && IsTextType(left->DataType) &&
      IsTextType(right->DataType)) {
    token.Scale = 0;
  }
  ApplyBinaryOperator(token.Opcode, OperandOrNull(left), OperandOrNull(right), token, context.Locale);
}

void EvaluateCompare(TExpToken& token, const TEvaluationContext& context) {
  token.IsNull = false;
  EvaluateOperand(token.Left(), context);
  EvaluateOperand(token.Right(), context);
  const TExpToken& left = OperandOrNull(token.Left());
  const TExpToken& right = OperandOrNull(token.Right());
  if (IsTextType(left.DataType)) {
    ComparePartialText(token.Opcode, token.CompareLength, token.IgnoreCase, left, right, token, context.Locale);
  } else {
    ApplyBinaryOperator(token.Opcode, left, right, token, context.Locale);
  }
}

// The escape character is a constant written after ESCAPE; anything else
// is evaluated first so that no stale value is read.
char EscapeCharacter(TExpToken& token, const TEvaluationContext& context) {
  TExpToken* escape = token.GetArgument(2);
  if (escape == nullptr) return 0;
  if (escape->Kind != tk::ConstantValue) EvaluateExpression(*escape, context);
  const std::string_view text = TokenText(*escape);
  return text.empty() ? 0 : text.front();
}

void EvaluateLike(TExpToken& token, const TEvaluationContext& context) {
  TExpToken* value = token.GetArgument(0);
  TExpToken* pattern = token.GetArgument(1);
  EvaluateOperand(value, context);
  EvaluateOperand(pattern, context);
  const char escape = EscapeCharacter(token, context);
  bool matched = false;
  if (value != nullptr && pattern != nullptr && !value->IsNull && !pattern->IsNull) {
    const TTerminatedText text(*value);
    const TTerminatedText mask(*pattern);
    matched = MatchLikePattern(context.Locale, text.c_str(), mask.c_str(), escape);
  }
  WriteTokenBoolean(token, token.Opcode == op::NotLike ? !matched : matched);
}

void EvaluateInList(TExpToken& token, const TEvaluationContext& context) {
  TExpToken* value = token.GetArgument(0);
  EvaluateOperand(value, context);
  bool found = false;
  for (std::size_t i = 1; i < token.ArgumentCount() && !found; ++i) {
    TExpToken* item = token.GetArgument(i);
    EvaluateOperand(item, context);
    ApplyBinaryOperator(op::Equal, OperandOrNull(value), OperandOrNull(item), token, context.Locale);
    found = TokenTruth(token);
  }
  WriteTokenBoolean(token, token.Opcode == op::NotInList ? !found : found);
}

void EvaluateInSubQuery(TExpToken& token, const TEvaluationContext& context) {
  std::int64_t count = 0;
  const TExpToken* holder = token.GetArgument(1);
  if (holder != nullptr && context.Services != nullptr) {
    if (IExprQuery* subQuery = OwnerQuery(holder->Owner)) {
      count = context.Services->CountSubQueryRecords(subQuery, token);
    }
  }
  WriteTokenBoolean(token, token.Opcode == op::NotInSubQuery ? count == 0 : count > 0);
}

void EvaluateBetween(TExpToken& token, const TEvaluationContext& context) {
  for (std::size_t i = 0; i < 3; ++i) EvaluateOperand(token.GetArgument(i), context);
  const TExpToken& value = OperandOrNull(token.GetArgument(0));
  ApplyBinaryOperator(op::GreaterOrEqual, value, OperandOrNull(token.GetArgument(1)), token, context.Locale);
  if (TokenTruth(token)) {
    ApplyBinaryOperator(op::LessOrEqual, value, OperandOrNull(token.GetArgument(2)), token, context.Locale);
  }
  const bool inside = TokenTruth(token);
  WriteTokenBoolean(token, token.Opcode == op::NotBetween ? !inside : inside);
}

void EvaluateExtended(TExpToken& token, const TEvaluationContext& context) {
  token.IsNull = false;
  switch (token.Opcode) {
    case op::Like:
    case op::NotLike: EvaluateLike(token, context); break;
    case op::InList:
    case op::NotInList: EvaluateInList(token, context); break;
    case op::InSubQuery:
    case op::NotInSubQuery: EvaluateInSubQuery(token, context); break;
    case op::Between:
    case op::NotBetween: EvaluateBetween(token, context); break;
    default: break;
  }
  NormalizeBooleanResult(token);
}

void EvaluateColumn(TExpToken& token, const TEvaluationContext& context) {
  token.IsNull = false;
  if (!context.FieldCallback) {
    RaiseError(err::SqlParseError,
               {.Message = "Internal error: Column \"" + token.Name + "\" specified illegally", .Line = 0, .Column = 0});
  }
  context.FieldCallback(context.Owner, context.RecordBuffer, token);
  // A NULL value never shows what the buffer held before.
  if (token.IsNull) ZeroTokenValue(token);
}

}  // namespace

void EvaluateExpression(TExpToken& token, const TEvaluationContext& context) {
  token.ConversionFailed = false;
  switch (token.Kind) {
    case tk::UnaryOperator:
      token.IsNull = false;
      EvaluateOperand(token.Left(), context);
      ApplyUnaryOperator(token.Opcode, OperandOrNull(token.Left()), token);
      break;
    case tk::BinaryOperator: EvaluateBinary(token, context); break;
    case tk::CompareOperator: EvaluateCompare(token, context); break;
    case tk::ExtendedOperator: EvaluateExtended(token, context); break;
    case tk::ColumnName: EvaluateColumn(token, context); break;
    case tk::FunctionName:
      token.IsNull = false;
      EvaluateFunction(token, context);
      break;
    default: break;
  }
}

}  // namespace tarn
