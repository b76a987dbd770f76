/*
 * Keeps the declared custom functions with their result and parameter types, and turns them into
 * the engine's declarations in LoadFunctions. A change asks CheckInactive first, which climbs from
 * parameter to parameter list, function, function list and engine component; a null link ends the
 * climb and lets the change through. Functions whose names match without case share one result
 * type, that of the first in the list, which FunctionRef finds and caches. The cached pointers go
 * stale when items are added, renamed or removed, so those changes end in Update.
 */
#include "engine/components/TarnFunctions.h"

#include "dataset/DatabaseError.h"
#include "engine/base/LocaleText.h"
#include "engine/components/ComponentMessages.h"
#include "engine/components/FieldTypeMapping.h"
#include "engine/components/TarnEngine.h"

namespace tarn {

using dataset::TFieldType;

// ---- TTarnFunctionParam ----

void TTarnFunctionParam::CheckInactive() const {
  if (FCollection != nullptr) FCollection->CheckInactive();
}

void TTarnFunctionParam::SetDataType(TFieldType dataType) {
  // Setting the type it already has is no change, so it passes even while the engine runs.
  if (dataType == FDataType) return;
  CheckInactive();
  FDataType = dataType;
}

void TTarnFunctionParam::Assign(const TTarnFunctionParam& source) {
  CheckInactive();
  FDataType = source.FDataType;
}

// ---- TTarnFunctionParams ----

void TTarnFunctionParams::CheckInactive() const {
  if (FOwner != nullptr) FOwner->CheckInactive();
}

TTarnFunctionParam& TTarnFunctionParams::Add() {
  CheckInactive();
  FItems.push_back(std::make_unique<TTarnFunctionParam>(this));
  return *FItems.back();
}

void TTarnFunctionParams::Delete(std::size_t index) {
  CheckInactive();
  FItems.at(index);  // refuses an index past the end
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
}

void TTarnFunctionParams::Clear() {
  CheckInactive();
  FItems.clear();
}

void TTarnFunctionParams::Assign(const TTarnFunctionParams& source) {
  CheckInactive();
  if (&source == this) return;
  std::vector<std::unique_ptr<TTarnFunctionParam>> items;
  for (const auto& item : source.FItems) {
    // Each copy gets this list as its parent, so later changes to it are checked against this
    // owner and not the source's.
    items.push_back(std::make_unique<TTarnFunctionParam>(this));
    items.back()->FDataType = item->FDataType;
  }
  FItems = std::move(items);
}

// ---- TTarnFunction ----

TTarnFunction::TTarnFunction(TTarnFunctions* collection) : FCollection(collection), FParams(this) {}

void TTarnFunction::CheckInactive() const {
  if (FCollection != nullptr) FCollection->CheckInactive();
}

TTarnFunction* TTarnFunction::FunctionRef() const {
  // Resolved on first use and kept until Update clears it. An unnamed function, or one outside a
  // list, stands for itself.
  if (FFunctionRef == nullptr) {
    TTarnFunction* found = nullptr;
    if (FCollection != nullptr && !FName.empty()) found = FCollection->FindFunction(FName);
    FFunctionRef = found != nullptr ? found : const_cast<TTarnFunction*>(this);
  }
  return FFunctionRef;
}

void TTarnFunction::SetName(const std::string& name) {
  // An exact comparison, unlike the lookups: changing only the case of a name still counts as a
  // change.
  if (name == FName) return;
  CheckInactive();
  FName = name;
  // Clears the cache of every item, since a rename can also change which function the others
  // resolve to.
  if (FCollection != nullptr) FCollection->Update();
}

TFieldType TTarnFunction::GetResultType() const { return FunctionRef()->FResultType; }

void TTarnFunction::SetResultType(TFieldType resultType) {
  // With "Abs" and then "ABS" in the list, setting the type on the second writes it to the first,
  // where GetResultType of both reads it.
  TTarnFunction* ref = FunctionRef();
  if (resultType == ref->FResultType) return;
  CheckInactive();
  ref->FResultType = resultType;
}

void TTarnFunction::SetParams(const TTarnFunctionParams& params) {
  CheckInactive();
  FParams.Assign(params);
}

void TTarnFunction::Assign(const TTarnFunction& source) {
  CheckInactive();
  if (&source == this) return;
  // The type goes in before the name: once the new name matches an earlier item, SetResultType
  // would write to that item instead of this one.
  SetResultType(source.GetResultType());
  SetName(source.FName);
  FParams.Assign(source.FParams);
}

// ---- TTarnFunctions ----

void TTarnFunctions::CheckInactive() const {
  if (FEngine != nullptr) FEngine->CheckInactive();
}

// Gives the function the item resolves to, so for a repeated name it is the first one, not the
// item at this index.
TTarnFunction& TTarnFunctions::GetItem(std::size_t index) const { return *FItems.at(index)->FunctionRef(); }

TTarnFunction& TTarnFunctions::Add(const std::string& name) {
  CheckInactive();
  FItems.push_back(std::make_unique<TTarnFunction>(this));
  TTarnFunction& function = *FItems.back();
  function.FName = name;
  Update();
  return function;
}

void TTarnFunctions::Delete(std::size_t index) {
  CheckInactive();
  FItems.at(index);  // refuses an index past the end
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
  // Other items may have cached the erased function; their pointers must be dropped before the
  // next FunctionRef follows one.
  Update();
}

void TTarnFunctions::Clear() {
  CheckInactive();
  FItems.clear();
  Update();
}

void TTarnFunctions::Update() {
  for (const auto& item : FItems) item->FFunctionRef = nullptr;
}

void TTarnFunctions::Assign(const TTarnFunctions& source) {
  CheckInactive();
  // Must come before Clear, which would otherwise empty the source as well.
  if (&source == this) return;
  Clear();
  for (const auto& item : source.FItems) Add().Assign(*item);
}

TTarnFunction* TTarnFunctions::FindFunction(const std::string& name) const {
  // Goes by each item's own name and not through FunctionRef, which itself calls this to resolve.
  for (const auto& item : FItems)
    if (CompareShortText(item->FName, name) == 0) return item.get();
  return nullptr;
}

TTarnFunction& TTarnFunctions::FunctionByName(const std::string& name) const {
  TTarnFunction* function = FindFunction(name);
  if (function == nullptr) dataset::DatabaseErrorFmt(cmsg::FunctionNotFound, {name}, FEngine);
  return *function;
}

std::size_t TTarnFunctions::LoadFunctions(std::uint16_t maxCount,
                                          std::vector<TCustomFunctionDecl>& declarations) const {
  // The engine would drop what does not fit without a word, and the calls
  // of a dropped function would then fail as unknown.
  if (FItems.size() > maxCount) dataset::DatabaseError(cmsg::TooManyFunctions, FEngine);
  // Declarations are appended to what the vector holds; a raise part way leaves those already
  // added, the unfinished one included.
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    const TTarnFunction& function = GetItem(i);
    const std::string& name = function.GetName();
    TCustomFunctionDecl& declaration = declarations.emplace_back();
    declaration.SetName(name);
    const TEngineFieldType result = FieldTypeToEngine(function.GetResultType());
    // A type that maps to dt::Unknown cannot be declared, so the load stops with an error naming
    // the function.
    if (result.DataType == dt::Unknown) dataset::DatabaseErrorFmt(cmsg::NoFunctionResultType, {name}, FEngine);
    declaration.ResultType = result.DataType;
    declaration.ResultSubType = result.SubType;
    const TTarnFunctionParams& params = function.GetParams();
    for (std::size_t p = 0; p < params.GetCount(); ++p) {
      const TEngineFieldType type = FieldTypeToEngine(params.GetItem(p).GetDataType());
      if (type.DataType == dt::Unknown)
        dataset::DatabaseErrorFmt(cmsg::FunctionParamTypeMissing, {name}, FEngine);
      // AddParam answers false when the declaration takes no more parameters; raising keeps a
      // function from being declared with part of its list.
      if (!declaration.AddParam(type.DataType, type.SubType))
        dataset::DatabaseErrorFmt(cmsg::TooManyFunctionParams, {name}, FEngine);
    }
  }
  return FItems.size();
}

}  // namespace tarn
