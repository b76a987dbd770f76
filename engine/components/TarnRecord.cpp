/*
 * Presents a single engine record, held in buffers the caller supplies, as a dataset whose fields
 * can read and edit it. TTarnRecord::Bind passes the cursor and buffers to the inner dataset and
 * then opens or refreshes it. Field reads and writes go through the cursor directly to those
 * buffers without a private copy, so the buffers must stay valid for as long as fields are used.
 * Edit starts a change and EndEdit finishes it.
 */
#include "engine/components/TarnRecord.h"

#include <algorithm>
#include <exception>

#include "dataset/BlobField.h"
#include "dataset/ExceptionHook.h"
#include "dataset/Field.h"
#include "engine/components/FieldTypeMapping.h"
#include "engine/components/TarnBlobStream.h"

namespace tarn {

// ---- The one-record dataset ----------------------------------------------------------------

TTarnRecordDataSet::TTarnRecordDataSet() : TTarnBaseDataSet(nullptr) {}

TTarnRecordDataSet::~TTarnRecordDataSet() {
  Destroying();
  // Closed here because the base destructor could no longer reach this class's InternalClose.
  Close();
}

void TTarnRecordDataSet::Bind(TDataCursor& cursor, std::int32_t recordNumber, bool useTableFields,
                              std::uint8_t* current, std::uint8_t* old) {
  // Rebinding to the same cursor, as for the next record, keeps the one already lent.
  if (GetCursor() != &cursor) SetCursor(LendCursor(&cursor));
  FRecordNumber = recordNumber;
  FUseTableFields = useTableFields;
  RecordBlobs().SetTableNumbering(useTableFields);
  // A stream left over from the last event worked on that event's buffers.
  RecordBlobs().EndStreams();
  // Only the pointers are kept. Either may be null: reads then report a null field, and writes to
  // a null current record are dropped.
  FCurrent = current;
  FOld = old;
}

std::size_t TTarnRecordDataSet::GetRecordSize() const {
  return GetCursor() != nullptr ? GetCursor()->GetRecordSize() : 0;
}

std::span<std::uint8_t> TTarnRecordDataSet::Record(std::uint8_t* buffer) const {
  return {buffer, GetRecordSize()};
}

bool TTarnRecordDataSet::GetActiveRecBuf(dataset::TRecordBuffer& buffer) {
  // Field reads in OldValue state come from the old record. The result is true even for a null
  // buffer, so callers test the pointer themselves.
  buffer = GetState() == dataset::TDataSetState::OldValue ? FOld : FCurrent;
  return true;
}

void TTarnRecordDataSet::ClearFieldDefs() { GetFieldDefs().Clear(); }

void TTarnRecordDataSet::InternalInitFieldDefs() {
  ClearFieldDefs();
  TDataCursor& cursor = *GetCursor();
  // Table numbering and the cursor's own field numbering can differ, so the count, the descriptors
  // and later the value calls must all follow the same flag.
  const std::int32_t count = FUseTableFields ? cursor.GetTableFieldCount() : cursor.GetFieldCount();
  for (std::int32_t i = 1; i <= count; ++i) {
    const TFieldDescriptor& field = FUseTableFields ? cursor.GetTableFieldDesc(i) : cursor.GetFieldDesc(i);
    if (field.Hidden) continue;
    AddFieldDef(GetEngineFieldDefInfo(field));
  }
}

void TTarnRecordDataSet::InternalOpen() {
  // The definitions must exist before CreateFields builds fields from them, and BindFields needs
  // those fields.
  InternalInitFieldDefs();
  FIndexFields.clear();
  TDataCursor& cursor = *GetCursor();
  // Natural order has no key fields of its own: it counts as the primary
  // index.
  const std::uint8_t index = cursor.IsNaturalOrder() ? 0 : cursor.GetIndexNumber();
  const TIndexDescriptor& key = cursor.GetIndexDesc(index);
  // Only the first KeyFieldCount entries of the array are in use.
  FIndexFields.assign(key.KeyFields.begin(), key.KeyFields.begin() + key.KeyFieldCount);
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // 0 is before the record, 1 on it and 2 after it, so the first Next lands on the record.
  FPosition = 0;
}

void TTarnRecordDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FIndexFields.clear();
}

void TTarnRecordDataSet::InternalHandleException() { dataset::HandleException(std::current_exception()); }

// The counter stays within before, on and after the one record, however
// often the framework moves past either end: only "on" reads the record.
dataset::TGetResult TTarnRecordDataSet::GetRecord(dataset::TRecordBuffer buffer, dataset::TGetMode mode,
                                                  bool doCheck) {
  if (GetCursor() == nullptr) return dataset::TGetResult::Error;
  switch (mode) {
    // From 0, Next gives 1 and OK, and another gives 2 and Eof. A third stays at 2, so one Prior
    // is enough to get back to the record.
    case dataset::TGetMode::Next: FPosition = std::min(FPosition + 1, 2); break;
    case dataset::TGetMode::Prior: FPosition = std::max(FPosition - 1, 0); break;
    case dataset::TGetMode::Current: break;
  }
  if (FPosition == 1) return dataset::TGetResult::OK;
  return FPosition > 1 ? dataset::TGetResult::Eof : dataset::TGetResult::Bof;
}

bool TTarnRecordDataSet::GetIsIndexField(const dataset::TField* field) const {
  const int number = field->GetFieldNo();
  return number > 0 && std::find(FIndexFields.begin(), FIndexFields.end(), number) != FIndexFields.end();
}

bool TTarnRecordDataSet::GetFieldData(const dataset::TField* field, void* buffer) {
  return GetFieldData(field->GetFieldNo(), buffer);
}

bool TTarnRecordDataSet::GetFieldData(int fieldNo, void* buffer) {
  dataset::TRecordBuffer record = nullptr;
  // False stands for a null field as well as for having no cursor, field number or record to read.
  if (GetCursor() == nullptr || fieldNo <= 0 || !GetActiveRecBuf(record) || record == nullptr) return false;
  auto* value = static_cast<std::uint8_t*>(buffer);
  // The cursor answers whether the field is null.
  const bool isNull = FUseTableFields
                          ? GetCursor()->GetTableFieldValue(static_cast<std::int16_t>(fieldNo), Record(record), value)
                          : GetCursor()->GetFieldValue(fieldNo, Record(record), value);
  return !isNull;
}

void TTarnRecordDataSet::SetFieldData(dataset::TField* field, const void* buffer) {
  // Outside an edit state the write is ignored without an error or an event. Writes go to the
  // current record, whatever buffer reads are using.
  if (!dataset::IsEditState(GetState()) || FCurrent == nullptr) return;
  const int number = field->GetFieldNo();
  // A field without a positive number has no place in the record; it only gets the change event
  // below.
  if (number > 0) {
    // Validation comes before the store, so a value it rejects by raising leaves the record as it
    // was.
    field->Validate(buffer);
    const auto* value = static_cast<const std::uint8_t*>(buffer);
    if (FUseTableFields)
      GetCursor()->SetTableFieldValue(static_cast<std::int16_t>(number), Record(FCurrent), value == nullptr, value);
    else
      GetCursor()->SetFieldValue(number, Record(FCurrent), value == nullptr, false, value);
  }
  DataEvent(dataset::TDataEvent::FieldChange, {field});
}

std::unique_ptr<dataset::TStream> TTarnRecordDataSet::CreateBlobStream(dataset::TField* field,
                                                                       dataset::TBlobStreamMode mode) {
  auto* blob = dynamic_cast<dataset::TBlobField*>(field);
  if (blob == nullptr) return TTarnBaseDataSet::CreateBlobStream(field, mode);
  return std::make_unique<TTarnBlobStream>(*blob, mode);
}

void TTarnRecordDataSet::CloseBlob(dataset::TField* field) {
  dataset::TRecordBuffer record = nullptr;
  if (GetCursor() == nullptr || !GetActiveRecBuf(record) || record == nullptr) return;
  RecordBlobs().Release(*GetCursor(), field->GetFieldNo(), Record(record));
}

void TTarnRecordDataSet::SetStateFieldValue(dataset::TDataSetState state, dataset::TField* field,
                                            const dataset::TVariant& value) {
  // Old values are for reading only; an attempt to set one is ignored without an error.
  if (state == dataset::TDataSetState::OldValue) return;
  TTarnBaseDataSet::SetStateFieldValue(state, field, value);
}

// ---- The record ------------------------------------------------------------------------------

TTarnRecord::TTarnRecord() : FDataSet(std::make_unique<TTarnRecordDataSet>()) {}

TTarnRecord::~TTarnRecord() = default;

void TTarnRecord::Bind(TDataCursor& cursor, std::int32_t recordNumber, bool useTableFields, std::uint8_t* current,
                       std::uint8_t* old) {
  // Must come before Open, which reads field and index descriptors from the bound cursor.
  FDataSet->Bind(cursor, recordNumber, useTableFields, current, old);
  if (FDataSet->GetActive())
    FDataSet->Refresh();
  else
    FDataSet->Open();
}

void TTarnRecord::Edit() { FDataSet->Edit(); }

void TTarnRecord::EndEdit() {
  // Does nothing when the edit has already been posted or cancelled.
  if (FDataSet->GetState() != dataset::TDataSetState::Edit) return;
  // An edit that changed nothing is cancelled, so it does not go through Post.
  if (FDataSet->GetModified())
    FDataSet->Post();
  else
    FDataSet->Cancel();
}

bool TTarnRecord::IsEditing() const { return FDataSet->GetState() == dataset::TDataSetState::Edit; }

}  // namespace tarn
