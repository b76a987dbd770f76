/*
 * Pairs each open of a BLOB value in a record buffer with the call that gives it back: singly for
 * a stream or a cleared field, together for an edit. BeginEdit keeps only a pointer and a span, so
 * the cursor and the record must still exist when EndEdit walks the record's fields.
 */
#include "engine/components/RecordBlobs.h"

namespace tarn {

TRecordBlobs::~TRecordBlobs() {
  try {
    EndEdit();
  } catch (...) {
    // The values stay with the cursor, which frees them when it closes.
  }
}

void TRecordBlobs::Open(TDataCursor& cursor, std::int32_t field, std::span<std::uint8_t> record,
                        TBlobOpenMode mode) const {
  cursor.OpenBlob(field, record, {.Mode = mode, .TableNumbering = FTableNumbering});
}

void TRecordBlobs::StreamEnded(TDataCursor& cursor, std::int32_t field, std::span<std::uint8_t> record,
                               bool readAside, bool keptByEdit) const {
  if (readAside || !keptByEdit) cursor.FreeBlob(field, record, FTableNumbering);
}

void TRecordBlobs::Release(TDataCursor& cursor, std::int32_t field, std::span<std::uint8_t> record) const {
  if (cursor.HoldsOpenBlob(field, record, FTableNumbering)) cursor.FreeBlob(field, record, FTableNumbering);
}

void TRecordBlobs::BeginEdit(TDataCursor& cursor, std::span<std::uint8_t> record) {
  FCursor = &cursor;
  FRecord = record;
}

void TRecordBlobs::EndEdit() {
  if (FCursor == nullptr) return;
  TDataCursor& cursor = *FCursor;
  const std::span<std::uint8_t> record = FRecord;
  // Forgotten before anything is freed: if a FreeBlob throws, the edit is over all the same, and a
  // later EndEdit does nothing.
  FCursor = nullptr;
  FRecord = {};
  ReleaseRecord(cursor, record);
}

void TRecordBlobs::ReleaseRecord(TDataCursor& cursor, std::span<std::uint8_t> record) const {
  const std::int32_t count = FTableNumbering ? cursor.GetTableFieldCount() : cursor.GetFieldCount();
  for (std::int32_t position = 1; position <= count; ++position) {
    const TFieldDescriptor& desc =
        FTableNumbering ? cursor.GetTableFieldDesc(position) : cursor.GetFieldDesc(position);
    if (desc.DataType != dt::Blob || desc.Computed) continue;
    // Descriptors are looked up by list position, but values are addressed in the numbering in
    // force: under table numbering, position 2 with field number 5 is freed as 5.
    const std::int32_t field = FTableNumbering ? desc.FieldNumber : position;
    // Each FreeBlob gives back one open: the value goes at the last.
    while (cursor.HoldsOpenBlob(field, record, FTableNumbering)) cursor.FreeBlob(field, record, FTableNumbering);
  }
}

}  // namespace tarn
