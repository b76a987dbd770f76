// Preparation of condition trees for filters and SQL conditions, and the
// small rewrites and tests the SQL engine and the filter optimiser apply to
// them.
//
// Preparation makes a separate evaluation copy in which every part that
// does not depend on a record is computed once into a constant (in the type
// of the field it is compared with where that keeps the comparison's
// meaning), and in which string comparisons with trailing wildcards become
// prefix comparisons that an index can serve.
#pragma once

#include <string_view>

#include "engine/expr/Evaluator.h"
#include "engine/expr/ExpToken.h"

namespace tarn {

struct TPrepareOptions {
  // Every = and <> with a string constant ignores case (the cursor's filter
  // option; the SQL engine leaves it off).
  bool CaseInsensitive = false;
  // A trailing '*' in such a constant is an ordinary character (the SQL
  // engine sets it; the cursor's filter option).
  bool NoPartialCompare = false;
};

// The prepared copy of the tree under Token; the input is not changed and
// the caller owns both. Constant parts are computed with the context's
// owner, field callback, locale and services and no record. Nil for a
// compare-operator token (kind 3) or a token of no known kind.
TExpTokenPtr PrepareExpression(const TExpToken& token, const TEvaluationContext& context,
                               const TPrepareOptions& options);

// A new constant holding the operand's value (computed on a copy of the
// operand, with the context's record buffer) in the type token's data type,
// subtype, size and scale. A string value, or one already of that type,
// keeps its own type; a value that had to be clamped to the type's range
// has its conversion-failed flag set.
TExpTokenPtr FoldConstantOperand(const TExpToken& typeToken, const TExpToken& operand,
                                 const TEvaluationContext& context);
// The same value stored in constant itself, in its own type: a constant of a
// join's condition takes the outer row's value for every row. Work is a
// copy of the operand to evaluate that the caller keeps from one call to
// the next (made here when null), so that a refresh allocates nothing.
void RefreshConstantOperand(TExpToken& constant, const TExpToken& operand, TExpTokenPtr& work,
                            const TEvaluationContext& context);

// Whether the unescaped wildcards of Pattern form one run at its end (a
// pattern of wildcards only included). Escape 0 means none.
bool IsTrailingWildcardPattern(std::string_view pattern, char wildcard, char escape);

// > and < and >= and <= become each other's mirror; others stay.
void MirrorComparisonOperator(TExpToken& token);
// Exchanges the left and right operands.
TExpToken& SwapOperands(TExpToken& token);
// a op b becomes b op' a with the same meaning.
void TransposeComparison(TExpToken& token);
// Exchanges the places of two operand tokens in their trees (their parents'
// operand slots); two operands of one parent change sides. Nothing happens
// when either is a root or one lies inside the other.
void ExchangeTokens(TExpToken& a, TExpToken& b);
// Condition := NewCondition when nil, else (old AND new).
void AddAndCondition(TExpTokenPtr& condition, TExpTokenPtr newCondition);

// Tree tests.
bool ContainsNotOperator(const TExpToken* tree);
bool ContainsFieldReference(const TExpToken* tree);
bool ContainsNonAggregateField(const TExpToken* tree);
bool ContainsConstant(const TExpToken* tree);
bool ContainsTextSearch(const TExpToken* tree);

}  // namespace tarn
