// Builds custom function declarations for tests.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "engine/storage/EngineHooks.h"

namespace tarn::testing {

// Parameters are added in the order of the list, each as a type with its subtype, so that order
// becomes the function's signature. An empty list adds none.
inline TCustomFunctionDecl MakeCustomFunction(
    const std::string& name, TEngineDataType resultType, TEngineSubType resultSubType,
    std::initializer_list<std::pair<TEngineDataType, TEngineSubType>> params) {
  TCustomFunctionDecl declaration;
  declaration.SetName(name);
  declaration.ResultType = resultType;
  declaration.ResultSubType = resultSubType;
  for (const auto& [type, subType] : params) declaration.AddParam(type, subType);
  return declaration;
}

}  // namespace tarn::testing
