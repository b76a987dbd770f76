#include "engine/expr/Evaluator.h"

#include <array>
#include <vector>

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

// Binary and compare operators: the links of a chain such as a OR b OR c,
// whose left operands are walked in a loop, however long the chain.
bool IsChainLink(const TExpToken* token) {
  return token != nullptr && (token->Kind == tk::BinaryOperator || token->Kind == tk::CompareOperator);
}

bool IsShortCircuit(const TExpToken& token) {
  return token.Kind == tk::BinaryOperator && (token.Opcode == op::And || token.Opcode == op::Or);
}

// AND and OR evaluate their right operand first; true when it decides the
// outcome, which the token then takes without its left operand being read.
bool DecidedByRight(TExpToken& token, const TEvaluationContext& context) {
  TExpToken* right = token.Right();
  EvaluateOperand(right, context);
  const bool rightTrue = right != nullptr && TokenTruth(*right);
  const bool decided = token.Opcode == op::And ? !rightTrue : rightTrue;
  if (decided) WriteTokenBoolean(token, rightTrue);
  return decided;
}

// Computes a link whose left operand is evaluated: every operator but AND
// and OR evaluates its right operand only now, after the left one.
void FinishLink(TExpToken& token, const TEvaluationContext& context) {
  TExpToken* left = token.Left();
  TExpToken* right = token.Right();
  if (!IsShortCircuit(token)) EvaluateOperand(right, context);
  if (token.Kind == tk::CompareOperator && IsTextType(OperandOrNull(left).DataType)) {
    ComparePartialText(token.Opcode, token.CompareLength, token.IgnoreCase, OperandOrNull(left),
                       OperandOrNull(right), token, context.Locale);
    return;
  }
  if (token.Kind == tk::BinaryOperator && token.Opcode == op::Add && left != nullptr && right != nullptr &&
      IsTextType(left->DataType) && IsTextType(right->DataType)) {
    token.Scale = 0;
  }
  ApplyBinaryOperator(token.Opcode, OperandOrNull(left), OperandOrNull(right), token, context.Locale);
}

// Evaluates a chain of binary and compare operators in the order the
// recursive walk would: down the left operands (AND and OR reading their
// right operand on the way, and stopping where it decides), then back up
// finishing each link.
void EvaluateChain(TExpToken& top, const TEvaluationContext& context) {
  // The links waiting for their left operand. Most chains are short: their
  // links stay on the stack, so that testing a record allocates nothing.
  constexpr std::size_t kInlineLinks = 16;
  std::array<TExpToken*, kInlineLinks> inlineLinks;
  std::vector<TExpToken*> moreLinks;
  std::size_t count = 0;
  TExpToken* token = &top;
  for (;;) {
    token->ConversionFailed = false;
    token->IsNull = false;
    if (IsShortCircuit(*token) && DecidedByRight(*token, context)) break;
    if (count < kInlineLinks) inlineLinks[count] = token; else moreLinks.push_back(token);
    ++count;
    TExpToken* left = token->Left();
    if (!IsChainLink(left)) {
      EvaluateOperand(left, context);
      break;
    }
    token = left;
  }
  while (count > 0) {
    --count;
    FinishLink(count < kInlineLinks ? *inlineLinks[count] : *moreLinks[count - kInlineLinks], context);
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
    case tk::BinaryOperator:
    case tk::CompareOperator: EvaluateChain(token, context); break;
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
