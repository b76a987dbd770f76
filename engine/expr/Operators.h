// The operators of the expression language over pairs of data types: the
// evaluator hands each operator its evaluated operand tokens and these
// routines write the result token's value and null flag in the result's own
// data type (fixed by the type checker), never changing that type.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/base/LocaleText.h"
#include "engine/expr/ExpToken.h"

namespace tarn {

// NOT (9), unary minus (15) and unary plus (16); any other opcode does
// nothing. An operand type the operator does not cover makes the result NULL.
void ApplyUnaryOperator(TOpcode opcode, const TExpToken& operand, TExpToken& result);

// The comparisons (3-8), AND (10), OR (11), +, -, *, / (17-20) and MOD (72);
// only the low 7 bits of the opcode count and any other opcode does nothing.
// Texts compare under Locale (0 = byte order). A comparison always gives 1 or
// 0, false for a pair of types it does not cover; arithmetic over a pair it
// does not cover gives NULL. Integer arithmetic wraps; division and MOD by
// zero give NULL; a decimal result beyond the currency range raises
// EExprMathError.
void ApplyBinaryOperator(TOpcode opcode, const TExpToken& left, const TExpToken& right, TExpToken& result,
                         TLocaleId locale);

// Whether a comparison by opcode (= to <=) holds for the order sign of its
// operands (-1, 0 or 1); false for any other opcode.
bool ComparisonHolds(TOpcode opcode, int sign);

// = (3) and <> (4) between texts over their first CompareLength characters
// (0: the whole texts), optionally ignoring case; the compare-operator
// tokens that filter preparation makes. Other opcodes, and operands that are
// not both texts, give false.
// The order of two non-NULL values of a pair that every comparison covers
// (texts, dates with timestamps, times, numbers): -1, 0 or 1 as the
// comparisons see it; nothing for another pair.
std::optional<int> CompareOrderedValues(const TExpToken& left, const TExpToken& right, TLocaleId locale);

void ComparePartialText(TOpcode opcode, std::int32_t compareLength, bool ignoreCase, const TExpToken& left,
                        const TExpToken& right, TExpToken& result, TLocaleId locale);

}  // namespace tarn
