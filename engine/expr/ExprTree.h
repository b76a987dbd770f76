// Routines over whole expression trees: deep copy, free, structural
// comparison and searches.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/expr/ExpToken.h"

namespace tarn {

// A deep copy; nil for nil. Parent links of the copy point into the copy.
TExpTokenPtr CopyExpression(const TExpToken* tree);

// A copy of one token, value and source position, without its operands.
TExpTokenPtr CopyToken(const TExpToken& token);

// The tokens of a tree, however deep a chain it holds; 0 for nil.
std::size_t CountTokens(const TExpToken* tree);

// Frees the whole tree and clears the variable; nothing for nil.
void FreeExpression(TExpTokenPtr& tree);

// Structural equality of two trees.
bool SameExpression(const TExpToken* a, const TExpToken* b);

// The first column token found depth first; nil when there is none.
TExpToken* FindFieldToken(const TExpToken* tree);

// The token that stands last in the source text.
const TExpToken* FindLastToken(const TExpToken* tree);

// 21 SUM, 22 RUNSUM, 23 COUNT, 24 MIN, 25 MAX, 26 AVG, 27 STDDEV (ignoring
// case); 0 for any other name.
TOpcode AggregateOpcode(std::string_view name);

// Whether the token is a call of an aggregate function (opcodes 21 to 27).
bool IsAggregateCall(const TExpToken& token);

// Whether the tree holds an aggregate function (opcodes 21 to 27).
bool ContainsAggregate(const TExpToken* tree);

}  // namespace tarn
