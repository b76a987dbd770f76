/*
 * Holds the parameters of an SQL statement with their types, values, null and bound states.
 * Parameters of one name share the slot of the first: getters and SetValue go through ParamRef,
 * which finds that parameter and caches it until TTarnParams::Update drops the caches. ParseSQL
 * can build the list from a statement's text; values then arrive through setters, a field, a
 * stream or a copy from another list. Code that changes a name or the items of a list must call
 * Update, or a cached pointer may lead to the wrong or a destroyed parameter.
 */
#include "engine/components/TarnParams.h"

#include "dataset/DatabaseError.h"
#include "dataset/Field.h"
#include "dataset/Stream.h"
#include "engine/base/LocaleText.h"
#include "engine/components/ComponentMessages.h"

namespace tarn {

using dataset::TFieldType;
using dataset::TVariant;
using dataset::TVarType;

namespace {

// The type a value of an untyped parameter gives it.
TFieldType FieldTypeOfVariant(TVarType type) {
  // A Date variant does not tell a date from a time or both, so it gives DateTime; SetAsDate and
  // SetAsTime name the narrower type themselves. Kinds not listed leave the parameter Unknown, and
  // the next value may still type it.
  switch (type) {
    case TVarType::SmallInt: return TFieldType::Smallint;
    case TVarType::Integer: return TFieldType::Integer;
    case TVarType::Double: return TFieldType::Float;
    case TVarType::Currency: return TFieldType::BCD;
    case TVarType::Date: return TFieldType::DateTime;
    case TVarType::String: return TFieldType::String;
    case TVarType::Boolean: return TFieldType::Boolean;
    case TVarType::Word: return TFieldType::Word;
    case TVarType::LargeInt: return TFieldType::Largeint;
    default: return TFieldType::Unknown;
  }
}

}  // namespace

// ---- TTarnParam -------------------------------------------------------------------------------

TTarnParam::TTarnParam(TTarnParams* collection) : FCollection(collection) {}

TTarnParam* TTarnParam::ParamRef() const {
  // Of three parameters Id, Name and ID, the first and third both resolve to the first. A
  // parameter without a name or a collection stands for itself, so two unnamed ones do not share.
  if (FParamRef == nullptr) {
    TTarnParam* found = nullptr;
    if (FCollection != nullptr && !FName.empty()) found = FCollection->FindParam(FName);
    FParamRef = found != nullptr ? found : const_cast<TTarnParam*>(this);
  }
  return FParamRef;
}

const dataset::TComponent* TTarnParam::ErrorComponent() const {
  return FCollection != nullptr ? FCollection->GetOwner() : nullptr;
}

void TTarnParam::SetName(const std::string& name) {
  if (name == FName) return;
  FName = name;
  // Which parameter holds the shared value may change with the name.
  if (FCollection != nullptr) FCollection->Update();
}

std::string TTarnParam::GetDisplayName() const { return FName.empty() ? std::string("TTarnParam") : FName; }

TFieldType TTarnParam::GetDataType() const { return ParamRef()->FDataType; }

void TTarnParam::SetDataType(TFieldType dataType) {
  TTarnParam* ref = ParamRef();
  ref->FDataType = dataType;
  // Clears the value even when the type stays the same, so the type must be set before the value,
  // as Assign and LoadFromStream do.
  ref->Clear();
}

TVariant TTarnParam::GetValue() const { return ParamRef()->FValue; }

void TTarnParam::SetValue(const TVariant& value) {
  TTarnParam* ref = ParamRef();
  ref->FBound = !value.IsUnassigned();
  ref->FNull = value.IsEmpty();
  // An untyped parameter takes its type from the value; a typed one keeps its own. After an
  // Integer 5, a string leaves the type Integer and is stored unconverted.
  if (ref->FDataType == TFieldType::Unknown) ref->FDataType = FieldTypeOfVariant(value.GetType());
  ref->FValue = value;
}

bool TTarnParam::GetBound() const { return ParamRef()->FBound; }

void TTarnParam::SetBound(bool bound) { ParamRef()->FBound = bound; }

bool TTarnParam::GetIsNull() const {
  const TTarnParam* ref = ParamRef();
  return ref->FNull || ref->FValue.IsEmpty();
}

// Leaves the type and the bound mark, so a cleared parameter can still count as bound.
void TTarnParam::Clear() {
  TTarnParam* ref = ParamRef();
  ref->FNull = true;
  ref->FValue = TVariant();
}

bool TTarnParam::IsEqual(const TTarnParam& other) const {
  const TVariant value = GetValue();
  const TVariant otherValue = other.GetValue();
  // Variant kinds must agree first, so an Integer 1 and a LargeInt 1 differ. Names compare with
  // letter case here, unlike in FindParam.
  return value.GetType() == otherValue.GetType() && (value.IsUnassigned() || value == otherValue) &&
         FName == other.FName && GetDataType() == other.GetDataType() && GetIsNull() == other.GetIsNull() &&
         GetBound() == other.GetBound();
}

// ---- Typed access ----

bool TTarnParam::GetAsBoolean() const { return GetIsNull() ? false : GetValue().AsBoolean(); }

void TTarnParam::SetAsBoolean(bool value) {
  // The type is set before SetValue, which picks one from the value while the type is Unknown. The
  // other typed setters keep this order.
  FDataType = TFieldType::Boolean;
  SetValue(TVariant(value));
}

double TTarnParam::GetAsFloat() const { return GetIsNull() ? 0 : GetValue().AsDouble(); }

void TTarnParam::SetAsFloat(double value) {
  FDataType = TFieldType::Float;
  SetValue(TVariant(value));
}

TCurrency TTarnParam::GetAsCurrency() const { return GetIsNull() ? 0 : GetValue().AsCurrency(); }

void TTarnParam::SetAsCurrency(TCurrency value) {
  FDataType = TFieldType::Currency;
  SetValue(TVariant::FromCurrency(value));
}

void TTarnParam::SetAsBCD(TCurrency value) {
  // The variant is made as in SetAsCurrency; it is the type that has GetData write a BCD record
  // instead of an 8-byte double.
  FDataType = TFieldType::BCD;
  SetValue(TVariant::FromCurrency(value));
}

std::int32_t TTarnParam::GetAsInteger() const { return GetIsNull() ? 0 : GetValue().AsInteger(); }

void TTarnParam::SetAsInteger(std::int32_t value) {
  FDataType = TFieldType::Integer;
  SetValue(TVariant(value));
}

void TTarnParam::SetAsSmallInt(std::int32_t value) {
  FDataType = TFieldType::Smallint;
  SetValue(TVariant(value));
}

void TTarnParam::SetAsWord(std::int32_t value) {
  FDataType = TFieldType::Word;
  SetValue(TVariant(value));
}

std::int64_t TTarnParam::GetAsLargeInt() const { return GetIsNull() ? 0 : GetValue().AsLargeInt(); }

void TTarnParam::SetAsLargeInt(std::int64_t value) {
  FDataType = TFieldType::Largeint;
  SetValue(TVariant(value));
}

std::string TTarnParam::GetAsString() const {
  if (GetIsNull()) return {};
  const TVariant value = GetValue();
  // Fixed words rather than the variant's own text. ValueText, which the native form uses, has no
  // such step.
  if (GetDataType() == TFieldType::Boolean) return value.AsBoolean() ? "True" : "False";
  return value.AsString();
}

void TTarnParam::SetAsString(const std::string& value) {
  FDataType = TFieldType::String;
  SetValue(TVariant(value));
}

void TTarnParam::SetAsMemo(const std::string& value) {
  FDataType = TFieldType::Memo;
  SetValue(TVariant(value));
}

void TTarnParam::SetAsBlob(const std::string& bytes) {
  FDataType = TFieldType::Blob;
  SetValue(TVariant(bytes));
}

TDateTime TTarnParam::GetAsDateTime() const { return GetIsNull() ? 0 : GetValue().AsDateTime(); }

void TTarnParam::SetAsDate(TDateTime value) {
  FDataType = TFieldType::Date;
  SetValue(TVariant::FromDate(value));
}

void TTarnParam::SetAsTime(TDateTime value) {
  FDataType = TFieldType::Time;
  SetValue(TVariant::FromDate(value));
}

void TTarnParam::SetAsDateTime(TDateTime value) {
  FDataType = TFieldType::DateTime;
  SetValue(TVariant::FromDate(value));
}

std::string TTarnParam::ValueText() const { return GetIsNull() ? std::string() : GetValue().AsString(); }

// ---- Copying ----

void TTarnParam::Assign(const TTarnParam& source) {
  if (&source == this) return;
  // The source's shared value, not its own slot: a later parameter of a
  // shared name never holds the value itself.
  const TVariant value = source.GetValue();
  const bool isNull = source.GetIsNull();
  const bool bound = source.GetBound();
  // The source may share this parameter's slot, and SetDataType clears that slot, so value, null
  // and bound state are read before it.
  SetDataType(source.GetDataType());
  if (isNull)
    Clear();
  else
    SetValue(value);
  // Follows SetValue, which sets the bound mark from the value itself.
  SetBound(bound);
  // The name goes last: a new name can lead ParamRef to another parameter, and the writes above
  // would then land there.
  SetName(source.FName);
}

void TTarnParam::AssignField(const dataset::TField& field, bool markBound) {
  TFieldType type = field.GetDataType();
  // A memo that may hold more than a string goes as a string, which the
  // engine form passes as a memo once the value is actually longer.
  if (type == TFieldType::Memo && field.GetSize() > static_cast<int>(MaxStringLength)) type = TFieldType::String;
  const TVariant value = field.GetValue();
  SetDataType(type);
  if (value.IsEmpty())
    Clear();
  else
    SetValue(value);
  // The caller's markBound decides, even for an empty field or a value SetValue has just marked
  // bound.
  SetBound(markBound);
  SetName(field.GetFieldName());
}

void TTarnParam::AssignTo(dataset::TField& field) const { field.SetValue(GetValue()); }

void TTarnParam::LoadFromStream(dataset::TStream& stream, TFieldType blobType) {
  SetDataType(blobType);
  stream.SetPosition(0);
  SetValue(TVariant(stream.ReadAll()));
}

void TTarnParam::SaveToStream(dataset::TStream& stream) const {
  stream.SetPosition(0);
  stream.WriteText(GetAsString());
}

// ---- TTarnParams ------------------------------------------------------------------------------

TTarnParams::TTarnParams(dataset::TComponent* owner) : FOwner(owner) {}

TTarnParams::~TTarnParams() = default;

TTarnParam& TTarnParams::GetItem(std::size_t index) const { return *FItems.at(index)->ParamRef(); }

TTarnParam& TTarnParams::Add(const std::string& name) {
  FItems.push_back(std::make_unique<TTarnParam>(this));
  TTarnParam& param = *FItems.back();
  param.FName = name;
  Update();
  // The reference is to the new item itself, not its ParamRef. It stays valid while later items
  // are added, because each item has its own heap object.
  return param;
}

void TTarnParams::Delete(std::size_t index) {
  FItems.at(index);  // refuses an index past the end
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
  // Others of the name may have cached the erased parameter. The next one of that name takes over
  // with its own slot's value, not the erased one's.
  Update();
}

void TTarnParams::Clear() {
  FItems.clear();
  Update();
}

void TTarnParams::Update() {
  for (const auto& item : FItems) item->FParamRef = nullptr;
}

TTarnParam* TTarnParams::FindParam(const std::string& name) const {
  // The first match wins, which is what makes the first parameter of a name hold the shared value.
  for (const auto& item : FItems)
    if (CompareShortText(item->FName, name) == 0) return item.get();
  return nullptr;
}

TTarnParam& TTarnParams::ParamByName(const std::string& name) const {
  TTarnParam* param = FindParam(name);
  if (param == nullptr) dataset::DatabaseErrorFmt(cmsg::ParamNotFound, {name}, FOwner);
  return *param;
}

void TTarnParams::AssignValues(const TTarnParams& source) {
  for (const auto& item : source.FItems) {
    // Names missing here are skipped, and parameters the source lacks keep their values. Assign
    // copies the type, the bound mark and the name's spelling too.
    TTarnParam* param = FindParam(item->FName);
    if (param != nullptr) param->Assign(*item);
  }
}

bool TTarnParams::IsEqual(const TTarnParams& other) const {
  if (FItems.size() != other.FItems.size()) return false;
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (!FItems[i]->IsEqual(*other.FItems[i])) return false;
  return true;
}

void TTarnParams::Assign(const TTarnParams& source) {
  if (&source == this) return;
  Clear();
  // Each item is added unnamed, so Assign first fills its own slot and then names it.
  for (const auto& item : source.FItems) Add().Assign(*item);
}

std::string TTarnParams::ParseSQL(const std::string& sql, TSqlScanPosition& position, bool doCreate) {
  // Old values go with the old list. Without doCreate the parameters stay as they are and the
  // statement's text is still returned.
  if (doCreate) Clear();
  TSqlParamScanner::TStatement statement = TSqlParamScanner::NextStatement(sql, position);
  if (doCreate)
    for (const std::string& name : statement.ParamNames) Add(name);
  return std::move(statement.Text);
}

}  // namespace tarn
