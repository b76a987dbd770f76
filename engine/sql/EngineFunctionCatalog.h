// The engine's custom function declarations as the expression parser and
// type checker look them up.
#pragma once

#include <string>

#include "engine/expr/ExprServices.h"
#include "engine/storage/EngineHooks.h"

namespace tarn {

class TEngineFunctionCatalog : public ICustomFunctionCatalog {
 public:
  explicit TEngineFunctionCatalog(const TEngineHooks& hooks) : FHooks(hooks) {}

  // The first declaration of the name, ignoring case; nil when none.
  const TCustomFunctionDecl* FindCustomFunction(const std::string& name) const override {
    return FHooks.FindCustomFunction(name);
  }

 private:
  const TEngineHooks& FHooks;
};

}  // namespace tarn
