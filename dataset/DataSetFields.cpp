// Fields of a dataset: the list, default fields, binding to definitions,
// calculated fields, and value access in both forms.
#include <algorithm>
#include <cstring>

#include "dataset/DataSet.h"
#include "dataset/DatabaseError.h"
#include "dataset/Field.h"
#include "engine/base/Bcd.h"
#include "engine/base/ConvertError.h"
#include "engine/base/LittleEndian.h"
#include "engine/base/LocaleText.h"
#include "engine/base/NumberText.h"

namespace dataset {
namespace {

// Types whose native values have the same layout, so a persistent field of
// one binds to a definition of another.
int TypeFamily(TFieldType type) {
  // Types outside the four shared families match only themselves: Date, ordinal 9, gives 109 and
  // Time gives 110.
  switch (type) {
    case TFieldType::String:
    case TFieldType::FixedChar:
    case TFieldType::WideString:
    case TFieldType::Guid: return 1;
    case TFieldType::Float:
    case TFieldType::Currency: return 2;
    case TFieldType::Integer:
    case TFieldType::AutoInc: return 3;
    default: return IsBlobFieldType(type) ? 4 : 100 + static_cast<int>(type);
  }
}

// Types whose Size shapes the native value.
bool IsSizedType(TFieldType type) {
  return TypeFamily(type) == 1 || type == TFieldType::Bytes || type == TFieldType::VarBytes ||
         type == TFieldType::BCD;
}

void TrimBlanks(std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  // Text of blanks alone has no first non-blank and becomes empty. Otherwise both ends are
  // inclusive, hence the plus one: two blanks, "a b" and a blank give first 2, last 4 and length
  // 3.
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

[[noreturn]] void RaiseInvalidDate(double value, const char* format) {
  tarn::RaiseConvertError(format, {tarn::FloatToGeneralText(value, '.')});
}

// The accessors' forms are TDateTime and currency in memory; the native
// values are the engine's little-endian record values.
void ConvertDayOrTime(bool day, const std::uint8_t* in, std::uint8_t* out, bool toNative) {
  if (toNative) {
    tarn::TDateTime value;
    std::memcpy(&value, in, sizeof value);
    tarn::TTimeStamp stamp;
    if (!tarn::TryDateTimeToTimeStamp(value, stamp))
      RaiseInvalidDate(value, day ? tarn::convmsg::InvalidDate : tarn::convmsg::InvalidTime);
    // Each native value is one 32-bit integer, so a Date loses its time of day and a Time loses
    // its day.
    tarn::WriteI32LE(out, day ? stamp.Date : stamp.Time);
    return;
  }
  const std::int32_t part = tarn::ReadI32LE(in);
  // A date comes back with a zero time part; a time comes back as a fraction of a day, so 21600000
  // milliseconds give 0.25.
  const tarn::TDateTime value =
      day ? tarn::TimeStampToDateTime({part, 0}) : static_cast<double>(part) / tarn::MSecsPerDay;
  std::memcpy(out, &value, sizeof value);
}

// The native value is a double counting milliseconds. Both directions can fail, and the error
// shows the value that was being converted: the date-time when writing, the millisecond count when
// reading.
void ConvertDateTime(const std::uint8_t* in, std::uint8_t* out, bool toNative) {
  tarn::TDateTime value;
  double ms;
  if (toNative) {
    std::memcpy(&value, in, sizeof value);
    if (!tarn::TryDateTimeToTimeStampMs(value, ms)) RaiseInvalidDate(value, tarn::convmsg::InvalidDateTime);
    tarn::WriteF64LE(out, ms);
    return;
  }
  ms = tarn::ReadF64LE(in);
  if (!tarn::TryTimeStampMsToDateTime(ms, value)) RaiseInvalidDate(ms, tarn::convmsg::InvalidDateTime);
  std::memcpy(out, &value, sizeof value);
}

void ConvertBCD(int decimals, const std::uint8_t* in, std::uint8_t* out, bool toNative) {
  tarn::TStoredBCD bcd;
  tarn::TCurrency amount;
  if (toNative) {
    std::memcpy(&amount, in, sizeof amount);
    // The field's decimals matter only here; the reading path does not use them.
    tarn::CurrToStoredBCD(decimals, bcd, amount);
    bcd.StoreTo(out);
    return;
  }
  bcd.LoadFrom(in);
  amount = tarn::StoredBCDToCurr(bcd);
  std::memcpy(out, &amount, sizeof amount);
}

}  // namespace

TField* TDataSet::FindField(const std::string& name) const {
  for (TField* field : FFields)
    if (tarn::CompareShortText(field->GetFieldName(), name) == 0) return field;
  return nullptr;
}

// Unlike FindField, raises for an unknown name, so callers can use the result without a null
// check.
TField* TDataSet::FieldByName(const std::string& name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseErrorFmt(dsmsg::FieldNotFound, {name}, this);
  return field;
}

// Splits names at semicolons and keeps their order and repeats. Empty parts are skipped, while an
// unknown name raises and no list is returned.
std::vector<TField*> TDataSet::GetFieldList(const std::string& names) const {
  std::vector<TField*> fields;
  std::size_t start = 0;
  while (start <= names.size()) {
    std::size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    std::string name = names.substr(start, end - start);
    TrimBlanks(name);
    if (!name.empty()) fields.push_back(FieldByName(name));
    // After the last name, end equals the text's size, so start passes it and the loop stops. For
    // "A; B", start goes 0, 2, 5 against a size of 4.
    start = end + 1;
  }
  return fields;
}

void TDataSet::AddField(TField* field) {
  FFields.push_back(field);
  field->FDataSet = this;
}

// Only detaches the field; deleting it is left to the caller. A field that is not in the list
// still loses its dataset and number.
void TDataSet::RemoveField(TField* field) {
  auto it = std::find(FFields.begin(), FFields.end(), field);
  if (it != FFields.end()) FFields.erase(it);
  field->FDataSet = nullptr;
  field->FFieldNo = 0;
}

void TDataSet::CreateFields() {
  for (std::size_t i = 0; i < FFieldDefs.GetCount(); ++i) AddField(FFieldDefs.GetItem(i).CreateField(this));
}

void TDataSet::DestroyFields() {
  // A copy, because RemoveField erases from FFields while the loop runs.
  const std::vector<TField*> fields = FFields;
  for (TField* field : fields) {
    RemoveField(field);
    delete field;
  }
}

// Resets every field's number and offset, then, when binding, assigns them again. Calculated
// fields get number -1 and consecutive places in the calculated area, each taking its data size
// plus one byte: sizes 4 and 8 give offsets 0 and 5 and a total of 14.
void TDataSet::BindFields(bool binding) {
  FCalcFieldsSize = 0;
  for (TField* field : FFields) {
    field->FFieldNo = 0;
    field->FOffset = 0;
    if (!binding) continue;
    if (field->GetFieldKind() == TFieldKind::Calculated) {
      field->FFieldNo = -1;
      field->FOffset = FCalcFieldsSize;
      FCalcFieldsSize += field->GetDataSize() + 1;
    } else {
      BindField(field);
    }
  }
}

// Ties a data field to the definition of the same name. Types need only share a family, so an
// Integer field accepts an AutoInc definition, but types shaped by Size must also agree on it
// exactly.
void TDataSet::BindField(TField* field) {
  const TFieldDef& def = FFieldDefs.Find(field->GetFieldName());
  if (TypeFamily(def.GetDataType()) != TypeFamily(field->GetDataType()))
    DatabaseErrorFmt(dsmsg::FieldTypeMismatch,
                     {field->GetDisplayName(), FieldTypeName(field->GetDataType()), FieldTypeName(def.GetDataType())},
                     this);
  if (IsSizedType(def.GetDataType()) && def.GetSize() != field->GetSize())
    DatabaseErrorFmt(dsmsg::FieldSizeMismatch,
                     {field->GetDisplayName(), tarn::IntToText(field->GetSize()), tarn::IntToText(def.GetSize())},
                     this);
  field->FFieldNo = def.GetFieldNo();
}

// Recalculates into the given buffer, with the state set to CalcFields while the event runs.
// Without calculated fields the event does not run at all.
void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (FCalcFieldsSize == 0) return;
  TTempState state(*this, TDataSetState::CalcFields);
  FCalcBuffer = buffer;
  // Cleared first, so a field the handler does not set shows no value left from an earlier
  // calculation.
  ClearCalcFields(buffer);
  DoOnCalcFields();
}

// After a data field changes in an edit, the calculated fields follow it.
void TDataSet::UpdateCalcFields(const TField* field) {
  if (FState == TDataSetState::SetKey || !FAutoCalcFields || FCalcFieldsSize == 0) return;
  // Only data fields start a recalculation; a change to a calculated field does not set off
  // another round.
  if (field->GetFieldKind() == TFieldKind::Data) GetCalcFields(ActiveBuffer());
}

void TDataSet::FreeFieldBuffers() {
  for (TField* field : FFields) field->FreeBuffers();
}

// Raises for the first required field that is null. Read-only and calculated fields are passed
// over even when they are marked required.
void TDataSet::CheckRequiredFields() {
  for (TField* field : FFields)
    if (field->GetRequired() && !field->GetReadOnly() && field->GetFieldKind() == TFieldKind::Data &&
        field->GetIsNull())
      DatabaseErrorFmt(dsmsg::FieldRequired, {field->GetDisplayName()});
}

bool TDataSet::GetFieldData(const TField* field, void* buffer, bool nativeFormat) {
  // A null buffer has nowhere to convert into, so the call goes straight to the native form for
  // its answer.
  if (nativeFormat || buffer == nullptr) return GetFieldData(field, buffer);
  std::vector<std::uint8_t> native(field->GetDataSize());
  // On false the caller's buffer is left untouched.
  if (!GetFieldData(field, native.data())) return false;
  DataConvert(field, native.data(), buffer, false);
  return true;
}

void TDataSet::SetFieldData(TField* field, const void* buffer, bool nativeFormat) {
  if (nativeFormat || buffer == nullptr) {
    SetFieldData(field, buffer);
    return;
  }
  std::vector<std::uint8_t> native(field->GetDataSize());
  // Converted before anything is stored, so a value that cannot be converted raises while the
  // record still holds its old one.
  DataConvert(field, buffer, native.data(), true);
  SetFieldData(field, native.data());
}

// Translates between the accessors' form and the record's form, in the direction toNative gives.
// Types without a case have the same form in both and are copied, so both buffers must hold the
// field's full data size.
void TDataSet::DataConvert(const TField* field, const void* source, void* dest, bool toNative) {
  const auto* in = static_cast<const std::uint8_t*>(source);
  auto* out = static_cast<std::uint8_t*>(dest);
  switch (field->GetDataType()) {
    case TFieldType::Date:
    case TFieldType::Time: ConvertDayOrTime(field->GetDataType() == TFieldType::Date, in, out, toNative); return;
    case TFieldType::DateTime: ConvertDateTime(in, out, toNative); return;
    case TFieldType::BCD: ConvertBCD(field->GetSize(), in, out, toNative); return;
    default: std::memcpy(out, in, field->GetDataSize());
  }
}

// The base version has no stream to offer and raises; a subclass with BLOB fields has to override
// it.
std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode) {
  DatabaseErrorFmt(dsmsg::FieldAccessError, {field->GetDisplayName(), "Blob"}, this);
}

// Reads the field as it appears in another state, such as OldValue, by switching the dataset's
// state around the call.
TVariant TDataSet::GetStateFieldValue(TDataSetState state, const TField* field) {
  TTempState temp(*this, state);
  return field->GetValue();
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const TVariant& value) {
  TTempState temp(*this, state);
  field->SetValue(value);
}

}  // namespace dataset
