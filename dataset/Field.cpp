/*
 * Implements what the field types share: attachment to a dataset, the route to the value, and
 * refusals. Typed accessors end in GetData and SetData, which pass the request to the dataset,
 * except that GetData reads the pending value while Validate runs. Changes to name, kind, size or
 * dataset are allowed only while the dataset is closed.
 */
#include "dataset/Field.h"

#include <cstring>

#include "dataset/DataSet.h"
#include "dataset/DatabaseError.h"

namespace dataset {

TField::TField(TComponent* owner, TFieldType dataType, int size)
    : TComponent(owner), FDataType(dataType), FSize(size) {}

TField::~TField() {
  if (FDataSet != nullptr) {
    // Closes the dataset first, as fields are otherwise only detached from a closed one.
    FDataSet->Close();
    FDataSet->RemoveField(this);
  }
}

void TField::SetDataSet(TDataSet* dataSet) {
  if (dataSet == FDataSet) return;
  // All checks on both datasets come before the first change, so a refusal leaves the field where
  // it was. An unnamed field skips the duplicate test.
  if (FDataSet != nullptr) FDataSet->CheckInactive();
  if (dataSet != nullptr) {
    dataSet->CheckInactive();
    if (!FFieldName.empty() && dataSet->FindField(FFieldName) != nullptr)
      DatabaseErrorFmt(dsmsg::DuplicateFieldName, {FFieldName}, dataSet);
  }
  if (FDataSet != nullptr) FDataSet->RemoveField(this);
  if (dataSet != nullptr) dataSet->AddField(this);
}

void TField::SetFieldName(const std::string& name) {
  if (FDataSet != nullptr) {
    CheckInactive();
    const TField* other = FDataSet->FindField(name);
    // Finding this field itself is no duplicate, so setting the same name again passes.
    if (other != nullptr && other != this) DatabaseErrorFmt(dsmsg::DuplicateFieldName, {name}, FDataSet);
  }
  FFieldName = name;
}

void TField::SetFieldKind(TFieldKind kind) {
  CheckInactive();
  FFieldKind = kind;
}

void TField::SetSize(int size) {
  CheckInactive();
  FSize = size;
}

void TField::CheckInactive() const {
  if (FDataSet != nullptr) FDataSet->CheckInactive();
}

bool TField::GetCanModify() const {
  if (FFieldKind != TFieldKind::Data || FDataSet == nullptr) return false;
  // Decided before the read-only flag is looked at, so a read-only index field can still take a
  // key value.
  if (FDataSet->GetState() == TDataSetState::SetKey) return FDataSet->GetIsIndexField(this);
  return !FReadOnly && FDataSet->GetCanModify();
}

bool TField::GetIsNull() const { return !GetData(nullptr); }

bool TField::GetData(void* buffer, bool nativeFormat) const {
  if (FDataSet == nullptr) DatabaseErrorFmt(dsmsg::FieldNoDataSet, {GetDisplayName()});
  if (!FValidating) return FDataSet->GetFieldData(this, buffer, nativeFormat);
  // During validation a null buffer means that null is about to be written, so the handler sees
  // the field as null.
  if (FValueBuffer == nullptr) return false;
  if (buffer != nullptr) {
    if (nativeFormat)
      std::memcpy(buffer, FValueBuffer, GetDataSize());
    else
      FDataSet->DataConvert(this, FValueBuffer, buffer, false);
  }
  return true;
}

void TField::SetData(const void* buffer, bool nativeFormat) {
  if (FDataSet == nullptr) DatabaseErrorFmt(dsmsg::FieldNoDataSet, {GetDisplayName()});
  FDataSet->SetFieldData(this, buffer, nativeFormat);
}

void TField::Validate(const void* buffer) {
  if (!FOnValidate) return;
  struct TValidating {
    TField& Field;
    // Runs on a normal return and when the handler throws. Otherwise the field would go on reading
    // from FValueBuffer, a pointer it does not own, after the write is over.
    ~TValidating() {
      Field.FValidating = false;
      Field.FValueBuffer = nullptr;
    }
  } restore{*this};
  FValueBuffer = buffer;
  FValidating = true;
  FOnValidate(*this);
}

TVariant TField::GetValue() const {
  // GetAsVariant expects a value; without this test a null date would come back as the date 0
  // instead of Null.
  if (GetIsNull()) return TVariant::Null();
  return GetAsVariant();
}

void TField::SetValue(const TVariant& value) {
  if (value.IsEmpty())
    Clear();
  else
    SetAsVariant(value);
}

TVariant TField::GetOldValue() const {
  if (FDataSet == nullptr) DatabaseErrorFmt(dsmsg::FieldNoDataSet, {GetDisplayName()});
  return FDataSet->GetStateFieldValue(TDataSetState::OldValue, this);
}

void TField::Clear() { SetData(nullptr); }

void TField::AccessError(const char* typeName) const {
  DatabaseErrorFmt(dsmsg::FieldAccessError, {GetDisplayName(), typeName});
}

void TField::RangeError(const std::string& value, const std::string& low, const std::string& high) const {
  DatabaseErrorFmt(dsmsg::FieldRangeError, {value, GetDisplayName(), low, high});
}

// The base accessors all refuse, and a subclass overrides those its type supports. AccessError
// never returns, so no result is needed after it.
TVariant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetAsVariant(const TVariant&) { AccessError("Variant"); }
// Display text and edit text are the same unless a subclass tells them apart.
std::string TField::FormatText(bool) const { return GetAsString(); }

std::string TField::GetAsString() const { AccessError("String"); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
std::int32_t TField::GetAsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(std::int32_t) { AccessError("Integer"); }
std::int64_t TField::GetAsLargeInt() const { AccessError("LargeInt"); }
void TField::SetAsLargeInt(std::int64_t) { AccessError("LargeInt"); }
double TField::GetAsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
tarn::TCurrency TField::GetAsCurrency() const { AccessError("Currency"); }
void TField::SetAsCurrency(tarn::TCurrency) { AccessError("Currency"); }
tarn::TDateTime TField::GetAsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(tarn::TDateTime) { AccessError("DateTime"); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }

}  // namespace dataset
