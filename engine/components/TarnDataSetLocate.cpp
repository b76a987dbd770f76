// Locate and Lookup of the engine dataset: the wanted values are written
// into the temporary buffer through the fields (so they take the fields'
// conversions), and the cursor's locate, which compares them field by
// field, copies the record it finds back into that buffer.
#include <cstring>
#include <vector>

#include "dataset/DatabaseError.h"
#include "dataset/Field.h"
#include "engine/base/EngineError.h"
#include "engine/components/ComponentMessages.h"
#include "engine/components/DataSetFilters.h"
#include "engine/components/TarnDataSet.h"
#include "engine/storage/IndexDescriptor.h"

namespace tarn {

namespace {

bool IsStringField(const dataset::TField& field) {
  return field.GetDataType() == dataset::TFieldType::String || field.GetDataType() == dataset::TFieldType::FixedChar;
}

// The value for each field: the elements of an array in order, else the
// single value for a single field. A count that does not pair values with
// fields would compare a field with nothing, or with another's value.
std::vector<dataset::TVariant> PairValues(const dataset::TVariant& keyValues, std::size_t fieldCount,
                                          const dataset::TComponent* dataSet) {
  std::vector<dataset::TVariant> values =
      keyValues.IsArray() ? keyValues.GetItems() : std::vector<dataset::TVariant>{keyValues};
  if (values.size() != fieldCount) dataset::DatabaseError(cmsg::LocateValueCount, dataSet);
  return values;
}

void AssignKeyValue(dataset::TField& field, const dataset::TVariant& value) {
  if (value.IsNull()) {
    field.Clear();
  } else if (field.GetDataType() == dataset::TFieldType::Largeint) {
    field.SetAsLargeInt(value.AsLargeInt());
  } else {
    field.SetValue(value);
  }
}

}  // namespace

bool TTarnDataSet::LocateRecord(const std::string& keyFields, const dataset::TVariant& keyValues,
                                dataset::TLocateOptions options) {
  CheckBrowseMode();
  CursorPosChanged();
  const std::vector<dataset::TField*> fields = GetFieldList(keyFields);
  if (fields.empty()) dataset::DatabaseError(cmsg::NoLocateFields, this);
  if (fields.size() > MaxIndexKeyFields) dataset::DatabaseError(cmsg::TooManyLocateFields, this);
  const std::vector<dataset::TVariant> values = PairValues(keyValues, fields.size(), this);

  TDataCursor& cursor = *GetCursor();
  std::uint8_t* buffer = TempBuffer();
  TDataSetFilters::TFilterBufferScope filterBuffer(Filters(), buffer);
  TTempState state(*this, dataset::TDataSetState::Filter);
  std::memset(buffer, 0, cursor.GetRecordSize());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i]->IsBlob()) dataset::DatabaseErrorFmt(cmsg::BlobLocateField, {fields[i]->GetFieldName()}, this);
    AssignKeyValue(*fields[i], values[i]);
  }
  TLocateOptions locate;
  if (options.Contains(dataset::TLocateOption::PartialKey) && IsStringField(*fields.back())) {
    locate.PartialLength = static_cast<std::uint32_t>(fields.back()->GetAsString().size());
  }
  locate.CaseInsensitive = options.Contains(dataset::TLocateOption::CaseInsensitive);
  std::vector<std::int16_t> numbers;
  for (const dataset::TField* field : fields) {
    // A calculated field is no field of the cursor at all.
    const TFieldDescriptor* origin =
        field->GetFieldKind() == dataset::TFieldKind::Data ? cursor.GetOriginFieldDesc(field->GetFieldName()) : nullptr;
    if (origin == nullptr) dataset::DatabaseErrorFmt(cmsg::FieldNotFound, {field->GetFieldName()}, this);
    numbers.push_back(origin->FieldNumber);
  }
  locate.Fields = numbers;
  return cursor.Locate(locate, buffer, buffer);
}

bool TTarnDataSet::Locate(const std::string& keyFields, const dataset::TVariant& keyValues,
                          dataset::TLocateOptions options) {
  DoBeforeScroll();
  if (!LocateRecord(keyFields, keyValues, options)) return false;
  return ShowFoundRecord();
}

bool TTarnDataSet::ShowFoundRecord() {
  try {
    Resync({dataset::TResyncOption::Exact, dataset::TResyncOption::Center});
  } catch (const ETarnEngineError& error) {
    if (error.ErrorCode != err::NoCurrentRecord) throw;
    return false;
  }
  DoAfterScroll();
  return true;
}

dataset::TVariant TTarnDataSet::Lookup(const std::string& keyFields, const dataset::TVariant& keyValues,
                                       const std::string& resultFields) {
  if (!LocateRecord(keyFields, keyValues, {})) return dataset::TVariant::Null();
  return TempBufferValues(resultFields);
}

dataset::TVariant TTarnDataSet::TempBufferValues(const std::string& resultFields) {
  std::uint8_t* buffer = TempBuffer();
  // With calculated fields the record's values are read where they were
  // computed; without, the data fields read the buffer in the filter state.
  const bool calculated = GetCalcFieldsSize() > 0;
  if (calculated) GetCalcFields(buffer);
  TDataSetFilters::TFilterBufferScope filterBuffer(Filters(), buffer);
  TTempState state(*this, calculated ? dataset::TDataSetState::CalcFields : dataset::TDataSetState::Filter);
  const std::vector<dataset::TField*> fields = GetFieldList(resultFields);
  if (fields.size() == 1) return fields.front()->GetValue();
  std::vector<dataset::TVariant> values;
  for (const dataset::TField* field : fields) values.push_back(field->GetValue());
  return dataset::TVariant(std::move(values));
}

}  // namespace tarn
