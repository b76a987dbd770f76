// The engine's two custom-function hooks, served by the engine component:
// the declaration loader the engine calls when it starts (from the
// component's Functions) and the call of a function (the component's
// OnCustomFunction event).
//
// Made with the engine component, it installs the loader at once; the call
// hook is installed while an event is assigned, so that without one the
// engine answers every call with NULL by itself. Both hooks go with it.
//
// A call: the arguments become a parameter list (a memo or BLOB argument
// arrives as ftBlob with its bytes), Result starts Null and the event sets
// it. Null or Unassigned is SQL NULL. A function declared with a BLOB result
// answers a text; any other Result is NULL. Otherwise the value is written
// in the engine's form of its own type and converted to the declared type;
// a value that does not convert, a text longer than a string holds (512
// characters) and a type with no engine form are NULL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/components/ComponentTypes.h"
#include "engine/components/TarnFunctions.h"
#include "engine/storage/EngineHooks.h"

namespace tarn {

class TTarnEngine;
struct TFieldDescriptor;

class TCustomFunctionHook {
 public:
  explicit TCustomFunctionHook(TTarnEngine& engine);
  ~TCustomFunctionHook();
  TCustomFunctionHook(const TCustomFunctionHook&) = delete;
  TCustomFunctionHook& operator=(const TCustomFunctionHook&) = delete;

  TTarnFunctions& GetFunctions() { return FFunctions; }
  void SetOnCustomFunction(TCustomFunctionEvent handler);
  // Empties the declarations and clears the event (the engine must be
  // inactive).
  void Reset();

  // Fills the engine's declaration table when the engine starts; a failure
  // makes the start fail.
  void DoLoadFunctions(std::uint16_t maxCount, std::vector<TCustomFunctionDecl>& functions) const;
  // One call of a declared function; an empty Result is NULL.
  void DoCustomFunction(const std::string& name, std::uint16_t paramCount, const TFieldDescriptor* const* paramDescs,
                        const std::uint8_t* argRecord, TEngineDataType resultType,
                        std::optional<TByteBuffer>& result) const;

 private:
  TTarnEngine& FEngine;
  TTarnFunctions FFunctions;
  TCustomFunctionEvent FOnCustomFunction;
};

}  // namespace tarn
