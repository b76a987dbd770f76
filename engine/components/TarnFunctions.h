// Custom function declarations: the functions SQL statements may call and
// the program evaluates itself (the engine component's OnCustomFunction).
// Each has a name, a result type and the types of its arguments in order.
//
// The engine reads the declarations once, when it starts (LoadFunctions), so
// every change of a declaration is refused while the engine runs: a changed
// declaration would differ from the one the engine checks calls against.
// A list that belongs to no engine component is never read by the engine
// and may change at any time.
//
// Functions of one list that share a name, ignoring case, share one
// declaration: the result type reads and writes the first function of that
// name (FunctionRef), cached until the list changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataset/DataSetTypes.h"
#include "engine/storage/EngineHooks.h"

namespace tarn {

class TTarnEngine;
class TTarnFunction;
class TTarnFunctions;
class TTarnFunctionParams;

class TTarnFunctionParam {
 public:
  explicit TTarnFunctionParam(TTarnFunctionParams* collection = nullptr) : FCollection(collection) {}
  TTarnFunctionParam(const TTarnFunctionParam&) = delete;
  TTarnFunctionParam& operator=(const TTarnFunctionParam&) = delete;

  dataset::TFieldType GetDataType() const { return FDataType; }
  // A different type is refused while the engine runs.
  void SetDataType(dataset::TFieldType dataType);
  // Refused while the engine runs.
  void Assign(const TTarnFunctionParam& source);
  std::string GetDisplayName() const { return "TTarnFunctionParam"; }

 private:
  friend class TTarnFunctionParams;

  void CheckInactive() const;

  TTarnFunctionParams* FCollection;
  dataset::TFieldType FDataType = dataset::TFieldType::Unknown;
};

// The argument types of one function, in order. Every change is refused
// while the engine runs.
class TTarnFunctionParams {
 public:
  explicit TTarnFunctionParams(TTarnFunction* owner = nullptr) : FOwner(owner) {}
  TTarnFunctionParams(const TTarnFunctionParams&) = delete;
  TTarnFunctionParams& operator=(const TTarnFunctionParams&) = delete;

  TTarnFunction* GetOwner() const { return FOwner; }
  std::size_t GetCount() const { return FItems.size(); }
  TTarnFunctionParam& GetItem(std::size_t index) const { return *FItems.at(index); }
  TTarnFunctionParam& Add();
  void Delete(std::size_t index);
  void Clear();
  // A copy of Source's types.
  void Assign(const TTarnFunctionParams& source);

  // Raises "Cannot perform this operation when the engine is active" while
  // the engine that reads this list runs.
  void CheckInactive() const;

 private:
  TTarnFunction* FOwner;
  std::vector<std::unique_ptr<TTarnFunctionParam>> FItems;
};

class TTarnFunction {
 public:
  explicit TTarnFunction(TTarnFunctions* collection = nullptr);
  TTarnFunction(const TTarnFunction&) = delete;
  TTarnFunction& operator=(const TTarnFunction&) = delete;

  TTarnFunctions* GetCollection() const { return FCollection; }
  // The function's own name. A different name is refused while the engine
  // runs; it is this function's own, whatever other function it shared a
  // declaration with.
  const std::string& GetName() const { return FName; }
  void SetName(const std::string& name);
  std::string GetDisplayName() const { return FName.empty() ? std::string("TTarnFunction") : FName; }
  // Through FunctionRef; a different type is refused while the engine runs.
  dataset::TFieldType GetResultType() const;
  void SetResultType(dataset::TFieldType resultType);
  TTarnFunctionParams& GetParams() { return FParams; }
  const TTarnFunctionParams& GetParams() const { return FParams; }
  // Refused while the engine runs.
  void SetParams(const TTarnFunctionParams& params);
  // Result type, name and argument types of Source; refused while the
  // engine runs.
  void Assign(const TTarnFunction& source);

  void CheckInactive() const;

 private:
  friend class TTarnFunctions;

  TTarnFunction* FunctionRef() const;

  TTarnFunctions* FCollection;
  mutable TTarnFunction* FFunctionRef = nullptr;
  std::string FName;
  dataset::TFieldType FResultType = dataset::TFieldType::Unknown;
  TTarnFunctionParams FParams;
};

class TTarnFunctions {
 public:
  // Engine is the component whose engine reads the list (nil: none).
  explicit TTarnFunctions(TTarnEngine* engine = nullptr) : FEngine(engine) {}
  TTarnFunctions(const TTarnFunctions&) = delete;
  TTarnFunctions& operator=(const TTarnFunctions&) = delete;

  TTarnEngine* GetEngine() const { return FEngine; }
  std::size_t GetCount() const { return FItems.size(); }
  // The FunctionRef of the item at Index.
  TTarnFunction& GetItem(std::size_t index) const;
  // The item itself.
  TTarnFunction& GetRawItem(std::size_t index) const { return *FItems.at(index); }
  // Adding, deleting and clearing are refused while the engine runs.
  TTarnFunction& Add(const std::string& name = {});
  void Delete(std::size_t index);
  void Clear();
  // A copy of Source's functions; refused while the engine runs.
  void Assign(const TTarnFunctions& source);

  // The first function of the name, ignoring case; nil for none.
  TTarnFunction* FindFunction(const std::string& name) const;
  // Raises "Function 'X' not found" for none.
  TTarnFunction& FunctionByName(const std::string& name) const;

  // The engine's declarations, appended to Declarations: the name (cut to
  // 128 characters), the result type and the argument types as engine type
  // and subtype. A type the engine has none for raises "No function result
  // type for function 'X'" or "Function parameter data type missing for
  // function 'X'"; more functions than MaxCount, or more arguments than a
  // declaration holds, are refused rather than cut. Answers the number of
  // functions.
  std::size_t LoadFunctions(std::uint16_t maxCount, std::vector<TCustomFunctionDecl>& declarations) const;

  void CheckInactive() const;

 private:
  friend class TTarnFunction;

  // Forgets every cached FunctionRef; runs on every change of the list.
  void Update();

  TTarnEngine* FEngine;
  std::vector<std::unique_ptr<TTarnFunction>> FItems;
};

}  // namespace tarn
