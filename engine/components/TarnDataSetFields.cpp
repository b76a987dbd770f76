// The engine dataset's field values: the buffer each state reads and writes,
// values of data and calculated fields, BLOB streams.
#include <cstring>

#include "dataset/BlobField.h"
#include "dataset/DatabaseError.h"
#include "dataset/Field.h"
#include "engine/components/ComponentMessages.h"
#include "engine/components/TarnBlobStream.h"
#include "engine/components/TarnDataSet.h"

namespace tarn {

using dataset::TDataSetState;

// Every field read and write finds its record here, so a temporary state redirects fields without
// their knowing: LocateRecord and FilterRecord enter Filter, and the same fields then work on the
// filter buffer. False means there is no buffer, either because the state has none or because its
// buffer is null, as with Filter before any filters object exists.
bool TTarnDataSet::GetActiveRecBuf(dataset::TRecordBuffer& buffer) {
  switch (GetState()) {
    case TDataSetState::SetKey: buffer = GetCurrentKeyRecord(); break;
    case TDataSetState::CalcFields: buffer = CalcBuffer(); break;
    case TDataSetState::Filter: buffer = GetFilterBuffer(); break;
    case TDataSetState::OldValue: buffer = FOldValuesBuffer.get(); break;
    // Unlike Browse, these states skip the IsEmpty test, so the first record inserted into an
    // empty dataset has a buffer to write to.
    case TDataSetState::Edit:
    case TDataSetState::Insert: buffer = ActiveBuffer(); break;
    case TDataSetState::Inactive:
    case TDataSetState::Browse: buffer = IsEmpty() ? nullptr : ActiveBuffer(); break;
    default: buffer = nullptr; break;
  }
  return buffer != nullptr;
}

bool TTarnDataSet::GetFieldData(int fieldNo, void* buffer) {
  dataset::TRecordBuffer record = nullptr;
  if (GetCursor() == nullptr || !GetActiveRecBuf(record)) return false;
  // The cursor's answer is negated because true here means that the field has a value, as in the
  // overload below.
  return !GetCursor()->GetFieldValue(fieldNo, {record, FLayout.GetRecordSize()},
                                     static_cast<std::uint8_t*>(buffer));
}

bool TTarnDataSet::GetFieldData(const dataset::TField* field, void* buffer) {
  if (field->GetFieldNo() > 0) return GetFieldData(field->GetFieldNo(), buffer);
  // A calculated field has a value only where a record was calculated;
  // elsewhere (a filter's or a key's buffer) it has none.
  switch (GetState()) {
    case TDataSetState::Browse:
    case TDataSetState::Edit:
    case TDataSetState::Insert:
    case TDataSetState::CalcFields: break;
    default: return false;
  }
  dataset::TRecordBuffer record = nullptr;
  if (!GetActiveRecBuf(record)) return false;
  // A slot is one flag byte followed by the value: with offset 10 and data size 4, byte 10 is the
  // flag and bytes 11 to 14 the value.
  const std::uint8_t* slot = FLayout.CalcFieldsArea(record) + field->GetOffset();
  if (slot[0] == 0) return false;
  // A null buffer asks only whether there is a value, so nothing is copied.
  if (buffer != nullptr) std::memcpy(buffer, slot + 1, field->GetDataSize());
  return true;
}

void TTarnDataSet::SetFieldData(dataset::TField* field, const void* buffer) {
  const TDataSetState state = GetState();
  const bool writable = state == TDataSetState::Edit || state == TDataSetState::Insert ||
                        state == TDataSetState::SetKey || state == TDataSetState::CalcFields ||
                        state == TDataSetState::Filter;
  if (!writable) dataset::DatabaseError(cmsg::TableNotEditing, this);
  // A key takes data fields only, and only those of the active index. When the list of index
  // fields is empty, any data field passes.
  if (state == TDataSetState::SetKey &&
      (field->GetFieldNo() <= 0 || (!GetIndexFieldNumbers().empty() && !GetIsIndexField(field)))) {
    dataset::DatabaseErrorFmt(cmsg::FieldNotIndexField, {field->GetDisplayName()}, this);
  }
  dataset::TRecordBuffer record = nullptr;
  if (!GetActiveRecBuf(record)) return;
  if (field->GetFieldNo() <= 0) {
    std::uint8_t* slot = FLayout.CalcFieldsArea(record) + field->GetOffset();
    // A null buffer stores null: the flag drops to 0 and the value bytes are zeroed, so no earlier
    // value lingers in the record.
    slot[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr) {
      std::memcpy(slot + 1, buffer, field->GetDataSize());
    } else {
      std::memset(slot + 1, 0, field->GetDataSize());
    }
  } else {
    // While a record is being calculated, only its calculated fields may be written.
    if (state == TDataSetState::CalcFields) dataset::DatabaseError(cmsg::TableNotEditing, this);
    // Key and filter buffers hold search values, not a record to be stored, so LocateRecord can
    // assign a wanted value even to a read-only field.
    if (field->GetReadOnly() && state != TDataSetState::SetKey && state != TDataSetState::Filter) {
      dataset::DatabaseErrorFmt(cmsg::FieldReadOnly, {field->GetDisplayName()}, this);
    }
    // Validation comes before the write, so a value it rejects by throwing leaves the record
    // buffer as it was.
    field->Validate(buffer);
    GetCursor()->SetFieldValue(field->GetFieldNo(), {record, FLayout.GetRecordSize()}, buffer == nullptr, false,
                               static_cast<const std::uint8_t*>(buffer));
  }
  // Values written while calculating or filtering announce no change; otherwise each value
  // LocateRecord assigns would be reported as an edit.
  if (state == TDataSetState::CalcFields || state == TDataSetState::Filter) return;
  DataEvent(dataset::TDataEvent::FieldChange, {field});
  if (field->GetFieldNo() <= 0) return;
  // A live result's computed columns follow the columns they are made of.
  for (std::size_t i = 0; i < GetFieldCount(); ++i) {
    dataset::TField* other = GetField(i);
    if (other->GetFieldNo() > 0 && GetCursor()->GetFieldDesc(other->GetFieldNo()).Computed) {
      DataEvent(dataset::TDataEvent::FieldChange, {other});
    }
  }
}

void TTarnDataSet::SetStateFieldValue(dataset::TDataSetState state, dataset::TField* field,
                                      const dataset::TVariant& value) {
  // Old values are the snapshot InternalEdit or DoOnNewRecord leaves in FOldValuesBuffer; they can
  // be read through the fields but not assigned.
  if (state == TDataSetState::OldValue) {
    dataset::DatabaseErrorFmt(cmsg::FieldReadOnly, {field->GetDisplayName()}, this);
  }
  TTarnBaseDataSet::SetStateFieldValue(state, field, value);
}

bool TTarnDataSet::GetCanModify() { return FCanModify; }

std::unique_ptr<dataset::TStream> TTarnDataSet::CreateBlobStream(dataset::TField* field,
                                                                 dataset::TBlobStreamMode mode) {
  auto* blob = dynamic_cast<dataset::TBlobField*>(field);
  if (blob == nullptr) return TTarnBaseDataSet::CreateBlobStream(field, mode);
  return std::make_unique<TTarnBlobStream>(*blob, mode);
}

// Releases the field's BLOB in whichever buffer the current state selects; without a cursor or a
// buffer there is nothing to release.
void TTarnDataSet::CloseBlob(dataset::TField* field) {
  dataset::TRecordBuffer record = nullptr;
  if (GetCursor() == nullptr || !GetActiveRecBuf(record)) return;
  RecordBlobs().Release(*GetCursor(), field->GetFieldNo(), {record, FLayout.GetRecordSize()});
}

}  // namespace tarn
