// The engine's function library as the evaluator computes it: every function
// token evaluates the arguments it needs (only as far as they decide the
// result) and writes its value in the type the type checker fixed. Also
// EXTRACT and the call of the host program's custom functions.
#pragma once

#include <functional>
#include <string>

#include "engine/expr/Evaluator.h"

namespace tarn {

// The function step of the evaluator, by the token's opcode.
void EvaluateFunction(TExpToken& token, const TEvaluationContext& context);

// EXTRACT of one part (the result token's opcode, 51 to 60) from a Date,
// Time or Timestamp source.
void ExtractDatePart(const TExpToken& source, TExpToken& result);

// Calls the custom function the token names through the evaluation's
// services; nothing is done when no declaration has that name. A failing
// hook makes the token NULL.
void CallCustomFunction(TExpToken& token, const TEvaluationContext& context);

// The source of RAND: a number in [0, 1). Tests install their own; an empty
// function puts back the built-in generator.
using TRandomSource = std::function<double()>;
void SetRandomSource(TRandomSource source);

// The source of CURRENT_GUID: the 38-character braced text of a new GUID.
using TGuidSource = std::function<std::string()>;
void SetGuidSource(TGuidSource source);

}  // namespace tarn
