// A filter text made into the tree the cursor filters with: parsed,
// type-checked against the table's fields and prepared for evaluation.
#pragma once

#include <functional>
#include <string>

#include "engine/expr/Evaluator.h"
#include "engine/expr/FilterPreparation.h"
#include "engine/storage/FieldDescriptor.h"

namespace tarn::testing {

using TFieldByName = std::function<const TFieldDescriptor*(const std::string& name)>;

TExpTokenPtr PrepareFilterText(const std::string& text, const TFieldByName& findField,
                               const TEvaluationContext& context, const TPrepareOptions& options);

}  // namespace tarn::testing
