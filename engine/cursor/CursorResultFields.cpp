// The cursor's own field lists: a live SQL result installs its select list
// on the table's cursor, table columns by their record offsets and computed
// columns after the table's record image, and the cursor computes those
// for every record it reads and after every field written into a record.
// The table's fields stay what keys, record writes, digests and filters
// work on.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableValidation.h"
#include "engine/expr/Evaluator.h"
#include "engine/expr/ValueConversion.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/RecordImage.h"

namespace tarn {

namespace {

// A RecordID or RecordHash column is that system field: it keeps the
// field's place and size whatever the caller filled in; the column gives
// it its name and origin. The table checks would refuse the name.
TFieldDescriptor SystemColumn(const TFieldDescriptor& column) {
  const TFieldDescriptor system =
      column.FieldNumber == RecordIDFieldNumber ? MakeRecordIDField() : MakeRecordHashField();
  TFieldDescriptor field = column;
  if (field.FieldName.empty()) field.FieldName = system.FieldName;
  field.DataType = system.DataType;
  field.SubType = system.SubType;
  field.Size = system.Size;
  field.Scale = system.Scale;
  field.PhysicalSize = system.PhysicalSize;
  field.PhysicalScale = system.PhysicalScale;
  field.Offset = system.Offset;
  field.Computed = false;
  field.Expression = nullptr;
  return field;
}

// Marks a computation as running for its scope, also when it fails, so
// that a field written meanwhile does not start another one.
class TComputingScope {
 public:
  explicit TComputingScope(bool& running) : FRunning(running) { FRunning = true; }
  ~TComputingScope() { FRunning = false; }
  TComputingScope(const TComputingScope&) = delete;
  TComputingScope& operator=(const TComputingScope&) = delete;

 private:
  bool& FRunning;
};

}  // namespace

void TDataCursor::SetFieldDefinitions(std::span<const TFieldDescriptor> fields, IExprEvaluationServices* services) {
  SetFieldDefinitions(std::vector<TFieldDescriptor>(fields.begin(), fields.end()), services);
}

void TDataCursor::SetFieldDefinitions(std::vector<TFieldDescriptor>&& fields, IExprEvaluationServices* services) {
  GetTable();
  if (fields.empty() || fields.size() > MaxTableFieldCount) Raise(err::FieldLimits);
  // The table fields are moved out to be checked; the system fields, told
  // by their numbers, stay where they are.
  std::vector<TFieldDescriptor> checked;
  checked.reserve(fields.size());
  for (TFieldDescriptor& field : fields) {
    if (!IsSystemField(field)) checked.push_back(std::move(field));
  }
  ValidateFieldDefinitions({.AssignOffsets = false, .AllowComputed = true}, checked, ErrorArgs());

  std::vector<TFieldDescriptor> list;
  list.reserve(fields.size());
  // Computed fields follow the table's record image, whatever list was
  // installed before.
  std::uint32_t end = FRecordSize;
  bool computed = false;
  auto next = checked.begin();
  for (const TFieldDescriptor& given : fields) {
    if (IsSystemField(given)) {
      list.push_back(SystemColumn(given));
      continue;
    }
    TFieldDescriptor field = std::move(*next++);
    if (field.Computed) {
      if (field.DataType == dt::Blob) {
        TErrorArgs where = ErrorArgs();
        where.Field = field.FieldName;
        RaiseError(err::InvalidFieldDefinition, where);
      }
      field.Offset = static_cast<std::uint16_t>(std::min<std::uint32_t>(end, 0xFFFF));
      end += field.PhysicalSize + 1u;
      computed = true;
    }
    list.push_back(std::move(field));
  }
  if (end > MaxRecordSize) Raise(err::MaxRecordSize);

  // The lookup is made over the list's elements, which moving the list
  // into place keeps where they are.
  auto lookup = std::make_unique<TFieldLookup>(std::span<const TFieldDescriptor>(list), ErrorArgs());
  GiveOwnFields({.Descs = std::move(list),
                 .Lookup = std::move(lookup),
                 .ComputedBytes = static_cast<std::uint16_t>(end - FRecordSize),
                 .HasComputedFields = computed,
                 .Services = services,
                 .TableRecordSize = FRecordSize});
}

TDataCursor::TOwnFieldList TDataCursor::TakeOwnFields() {
  TOwnFieldList list{.Descs = std::move(FOwnFieldDescs),
                     .Lookup = std::move(FOwnFields),
                     .ComputedBytes = FComputedBytes,
                     .HasComputedFields = FHasComputedFields,
                     .Services = FComputeServices,
                     .TableRecordSize = FRecordSize};
  ClearOwnFields();
  return list;
}

void TDataCursor::GiveOwnFields(TOwnFieldList&& list) {
  GetTable();
  if (list.Lookup == nullptr || list.TableRecordSize != FRecordSize) Raise(err::InvalidFieldDefinition);
  // The lookup is made over the list's elements, which moving the list
  // into place keeps where they are.
  FOwnFieldDescs = std::move(list.Descs);
  FOwnFields = std::move(list.Lookup);
  FComputedBytes = list.ComputedBytes;
  FHasComputedFields = list.HasComputedFields;
  FComputeServices = list.Services;
  ++FOwnFieldsVersion;
  FCurrentRecord.resize(GetRecordSize(), 0);
  FEditRecord.resize(GetRecordSize(), 0);
  if (FHasComputedFields) {
    FAccess->SetComputeFields([this](std::span<std::uint8_t> record) { ComputeFields(record); });
  } else {
    FAccess->SetComputeFields(nullptr);
  }
}

void TDataCursor::ClearOwnFields() {
  if (FAccess) FAccess->SetComputeFields(nullptr);
  FOwnFields.reset();
  FOwnFieldDescs.clear();
  FComputedBytes = 0;
  FHasComputedFields = false;
  FComputeServices = nullptr;
  ++FOwnFieldsVersion;
}

const TFieldDescriptor* TDataCursor::TableFieldOf(const TFieldDescriptor& cursorField) const {
  if (!FOwnFields) return &cursorField;
  if (cursorField.Computed) return nullptr;
  if (IsSystemField(cursorField)) return FFields->FindByNumber(cursorField.FieldNumber);
  return FFields->FindByNumber(cursorField.OriginFieldNumber);
}

void TDataCursor::ComputeFields(std::span<std::uint8_t> image) {
  if (!FHasComputedFields || FComputingFields || image.size() < GetRecordSize()) return;
  TComputingScope scope(FComputingFields);
  TEvaluationContext context = FilterEvaluationContext(image.data());
  if (FComputeServices != nullptr) context.Services = FComputeServices;
  for (const TFieldDescriptor& field : FOwnFieldDescs) {
    if (!field.Computed || field.Expression == nullptr) continue;
    // The tree holds its values in place: evaluating writes into it.
    auto& tree = *const_cast<TExpToken*>(static_cast<const TExpToken*>(field.Expression));
    EvaluateExpression(tree, context);
    TExpToken converted;
    const std::uint8_t* value = ValueForField(field, tree, converted);
    FAccess->WriteFieldValue(field, image, value == nullptr, true, value);
  }
}

}  // namespace tarn
