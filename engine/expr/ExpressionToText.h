// An expression tree written back as SQL text, for query plans and generated
// SQL. Parentheses are written where the precedence of the operators needs
// them, so that the text parses back to the same tree.
#pragma once

#include <string>

#include "engine/expr/ExpToken.h"

namespace tarn {

// The SQL text of the tree; empty for nil. Constants made by the engine
// (folded values, which have no source text) are written as literals.
void ExpressionToText(const TExpToken* token, std::string& text);
std::string ExpressionToText(const TExpToken* token);

}  // namespace tarn
