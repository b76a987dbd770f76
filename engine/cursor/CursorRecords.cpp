// Reading the current, next and prior record, bookmarks and field values of
// the record cursor.
#include <algorithm>
#include <cstring>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/FieldAccess.h"
#include "engine/cursor/IndexReadAhead.h"
#include "engine/cursor/RecordPin.h"
#include "engine/cursor/RecordSystemFields.h"
#include "engine/storage/DataFile.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/RecordImage.h"
#include "engine/storage/RecordRun.h"

namespace tarn {

void TDataCursor::TakeFetchedRecord(const std::uint8_t* bytes, std::size_t size, std::int32_t number) {
  ++FRecordsRead;
  size = std::min(size, FCurrentRecord.size());
  std::memcpy(FCurrentRecord.data(), bytes, size);
  std::fill(FCurrentRecord.begin() + static_cast<std::ptrdiff_t>(size), FCurrentRecord.end(), 0);
  if (FCurrentRecord[RecordStateOffset] != RecordStateDeleted) WriteI32LE(FCurrentRecord.data() + 1, number);
  if (FHasComputedFields) ComputeFields(FCurrentRecord);
}

void TDataCursor::FetchCurrentRecord(std::int32_t direction) {
  for (;;) {
    const std::int32_t number = CurrentRecordNumber();
    if (number <= 0) {
      std::fill(FCurrentRecord.begin(), FCurrentRecord.end(), 0);
      return;
    }
    if (FWalkRun != nullptr && direction == 1 && IsNaturalOrder()) {
      bool changed = false;
      const std::uint8_t* bytes = WalkRecord(number, changed);
      if (changed) {
        // As a refused fetch: the position is found again in the table as
        // it is now, and the fetch goes on from there.
        RefindAfterRefusedFetch(direction);
        continue;
      }
      if (bytes != nullptr) {
        TakeFetchedRecord(bytes, FWalkRun->RecordSize(), number);
        return;
      }
    }
    TRecordPin pin(Table());
    const bool lockedBefore = FReadLocked;
    if (Table().GetRecordBuffer(this, static_cast<std::uint32_t>(number), direction != 0, direction, pin.Record)) {
      if (pin.Record == nullptr) Raise(err::DataBuffersCorrupt);
      TakeFetchedRecord(pin.Record->Bytes(), static_cast<std::size_t>(pin.Record->Size), number);
      // This step missed and took the read lock: the records the next steps
      // of an index walk reach come in under it.
      if (direction != 0 && !lockedBefore && FReadLocked && !IsNaturalOrder()) {
        ReadAheadIndexRecords(Table(), FPosition, Table().Standard().Data.ReadAheadSize, direction == 1);
      }
      return;
    }
    // Another process changed the table: the caches were dropped and this
    // cursor now holds the read lock to the end of the operation, so the
    // fetch after re-finding the position is not refused again. A record is
    // never used without its buffer.
    RefindAfterRefusedFetch(direction);
  }
}

void TDataCursor::RefindAfterRefusedFetch(std::int32_t direction) {
  // The position is found again by what it stands on now (the record last
  // fetched may be the one a move left): the entry's key, or the record
  // number.
  const bool atBOF = AtBOF();
  const bool atEOF = AtEOF();
  const TPositionGap gap = FPosition.GetGap();
  const std::int32_t number = FRecordNumber;
  TKeyBuffer key{};
  if (!IsNaturalOrder() && FPosition.HasEntry()) std::memcpy(key.data(), FPosition.GetCurrentKey(), GetKeyLength());
  SaveChangeCounters();
  RebuildFilterState();
  FPosition.LeaveGap();
  if (IsNaturalOrder()) {
    ResyncNatural();
  } else if (GetRecordCount() == 0) {
    SetEmptyPosition();
  } else {
    SeekNearestKey(key.data());
  }
  if (AtBOF() && AtEOF()) return;
  FPosition.SetAtBOF(atBOF && !atEOF);
  FPosition.SetAtEOF(atEOF && !atBOF);
  if (AtBOF() || AtEOF()) return;
  const int side = SideOfSought(key.data(), number);
  if (side == 0) {
    FPosition.SetGap(gap, CurrentRecordNumber());
    return;
  }
  // The entry went away: the cursor is in the gap where it was, and a step
  // under way goes on from there, onto the record after the gap going
  // forwards, the one before it going backwards.
  EnterGap(side);
  if (direction == 1) MoveInOrder(1);
  if (direction == 2) MoveInOrder(-1);
}

// ---- Walks in runs ----------------------------------------------------------------------------

TDataCursor::TRunWalk::TRunWalk(TDataCursor& cursor) : FCursor(cursor) {
  TStandardTableFiles* files = cursor.Table().StandardOrNull();
  // One walk at a time; a file the cache holds whole is read through it.
  if (cursor.FWalkRun != nullptr || files == nullptr || !TRecordRun::Serves(files->Data)) return;
  cursor.FWalkRun = std::make_unique<TRecordRun>(files->Data);
  cursor.FWalkVisitsBeforeRelease = 1;
  FOwns = true;
}

TDataCursor::TRunWalk::~TRunWalk() {
  if (FOwns) FCursor.FWalkRun.reset();
}

void TDataCursor::TRunWalk::SetVisitsBeforeRelease(std::int64_t visits) {
  if (FOwns) FCursor.FWalkVisitsBeforeRelease = visits;
}

const std::uint8_t* TDataCursor::WalkRecord(std::int32_t number, bool& changed) {
  changed = false;
  TRecordRun& run = *FWalkRun;
  // Records waiting for their digest (rows appended since the walk began)
  // are completed by the cache as it reads them.
  TStandardTableFiles* files = Table().StandardOrNull();
  if (files == nullptr || !TRecordRun::Serves(files->Data)) return nullptr;
  // The run reaches over the visible records from this one, no further than
  // the walk's visits before it gives the read lock back.
  TScanReadAhead ahead;
  const TScanReadAheadGuard visits(ahead, FVisibleRecords);
  ahead.MoveTo(number, FWalkVisitsBeforeRelease);
  return RecordInRun(run, number, ahead, changed);
}

TEngineErrorCode TDataCursor::ReadResult(std::uint8_t* buffer) const {
  TEngineErrorCode code = ReadOK;
  if (AtBOF() && AtEOF()) {
    code = err::NoCurrentRecord;
  } else if (AtBOF()) {
    code = err::BeginningOfTable;
  } else if (AtEOF()) {
    code = err::EndOfTable;
  }
  if (buffer != nullptr) {
    if (code == ReadOK) {
      std::memcpy(buffer, FCurrentRecord.data(), FCurrentRecord.size());
    } else {
      std::memset(buffer, 0, FCurrentRecord.size());
    }
  }
  return code;
}

void TDataCursor::RaiseReadResult(TEngineErrorCode code) const { Raise(code); }

TEngineErrorCode TDataCursor::GetCurrentRecord(std::uint8_t* buffer, bool lock) {
  TReadBracket bracket(*this);
  if (lock && !AtBOF() && !AtEOF() && CurrentRecordNumber() > 0) {
    StartEdit(buffer);
  } else {
    FetchCurrentRecord(0);
    SkipHiddenRecords(0);
  }
  const TEngineErrorCode code = ReadResult(buffer);
  // The record beside a gap, once read, is the one the cursor stands on: the
  // next step leaves it.
  if (code == ReadOK) FPosition.LeaveGap();
  return code;
}

void TDataCursor::StartEdit(const std::uint8_t* callerRecord) {
  const bool pessimistic = FDirectory.Session.LockProtocol == TLockProtocol::lpPessimistic;
  const std::int32_t number = CurrentRecordNumber();
  // The lock comes first: taking it may show another process's change.
  // Without one the table read lock shows it, so that the check below never
  // compares against a stale cached copy.
  if (pessimistic) {
    LockRecord(number);
  } else if (AcquireReadLock() || TableChanged()) {
    Resync();
  }
  try {
    FetchCurrentRecord(0);
    FEditRecord = FCurrentRecord;
    const bool deleted = FCurrentRecord[RecordStateOffset] == RecordStateDeleted;
    const bool changed = callerRecord == nullptr ||
                         std::memcmp(callerRecord + RecordHashOffset, FCurrentRecord.data() + RecordHashOffset,
                                     RecordHashSize) != 0;
    if ((deleted || changed) && !(pessimistic && FOptions.Exclusive)) Raise(err::RecordChanged);
  } catch (...) {
    if (pessimistic) UnlockRecord(number);
    throw;
  }
}

TEngineErrorCode TDataCursor::StepRecord(std::uint8_t* buffer, bool forwards) {
  TReadBracket bracket(*this);
  if (forwards ? AtBOF() : AtEOF()) {
    if (forwards) MoveToFirst(); else MoveToLast();
  } else {
    // From the gap a record left, the step towards the record beside it
    // reaches that record.
    MoveInOrder(forwards ? 1 : -1);
  }
  FetchCurrentRecord(forwards ? 1 : 2);
  SkipHiddenRecords(forwards ? 1 : 2);
  const bool pastEnd = forwards ? AtEOF() : AtBOF();
  if (pastEnd) {
    if (buffer != nullptr) std::memset(buffer, 0, FCurrentRecord.size());
    return forwards ? err::EndOfTable : err::BeginningOfTable;
  }
  if (buffer != nullptr) std::memcpy(buffer, FCurrentRecord.data(), FCurrentRecord.size());
  return ReadOK;
}

TEngineErrorCode TDataCursor::GetNextRecord(std::uint8_t* buffer) { return StepRecord(buffer, true); }

TEngineErrorCode TDataCursor::GetPriorRecord(std::uint8_t* buffer) { return StepRecord(buffer, false); }

TEngineErrorCode TDataCursor::CloneCurrentRecord(std::uint8_t* buffer) {
  TReadBracket bracket(*this);
  FetchCurrentRecord(0);
  SkipHiddenRecords(0);
  if (AtBOF() && AtEOF()) return err::NoCurrentRecord;
  if (buffer == nullptr) return ReadOK;
  // Opening a source BLOB writes a handle into the record it is opened in:
  // a copy keeps the cursor's current record as fetched.
  std::vector<std::uint8_t> source(FCurrentRecord);
  std::span<std::uint8_t> target(buffer, GetRecordSize());
  std::fill(target.begin(), target.end(), 0);
  for (std::int32_t field = 1; field <= GetFieldCount(); ++field) CopyFieldIntoClone(field, source, target);
  return ReadOK;
}

void TDataCursor::CopyFieldIntoClone(std::int32_t field, std::span<std::uint8_t> source,
                                     std::span<std::uint8_t> target) {
  const TFieldDescriptor& desc = GetFieldDesc(field);
  if (GetFieldValue(field, source) || IsAutoIncField(desc)) return;
  if (desc.DataType != dt::Blob) {
    std::vector<std::uint8_t> value(std::max<std::size_t>(FieldValueSize(desc), 1));
    GetFieldValue(field, source, value.data());
    SetFieldValue(field, target, false, true, value.data());
    return;
  }
  std::vector<std::uint8_t> content;
  {
    const std::uint32_t size = OpenBlob(field, source, {.Mode = TBlobOpenMode::Read});
    struct TSourceRelease {
      TDataCursor& Cursor;
      std::int32_t Field;
      std::span<std::uint8_t> Record;
      ~TSourceRelease() {
        try {
          Cursor.FreeBlob(Field, Record);
        } catch (...) {
          // The read already failed or succeeded; a buffer that cannot be
          // given back is freed with the cursor's other open values.
        }
      }
    } release{*this, field, source};
    content.resize(size);
    if (size > 0) GetBlob(field, source, 0, static_cast<std::int32_t>(size), content.data());
  }
  OpenBlob(field, target, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
  if (!content.empty()) PutBlob(field, target, 0, static_cast<std::int32_t>(content.size()), content.data());
}

// ---- Bookmarks ------------------------------------------------------------------------------

std::vector<std::uint8_t> TDataCursor::GetBookmark() const {
  if (IsNaturalOrder()) {
    std::vector<std::uint8_t> bookmark(4);
    WriteI32LE(bookmark.data(), FRecordNumber);
    return bookmark;
  }
  std::vector<std::uint8_t> bookmark(GetKeyLength(), 0);
  if (FPosition.HasEntry()) std::memcpy(bookmark.data(), FPosition.GetCurrentKey(), bookmark.size());
  return bookmark;
}

bool TDataCursor::SetToBookmark(std::span<const std::uint8_t> bookmark, bool acceptNearest) {
  if (bookmark.size() != GetKeyLength()) return false;
  TReadBracket bracket(*this);
  if (IsNaturalOrder()) {
    FRecordNumber = ReadI32LE(bookmark.data());
    ResyncNatural();
  } else if (GetRecordCount() == 0) {
    SetEmptyPosition();
  } else {
    SeekNearestKey(bookmark.data());
  }
  if (!(AtBOF() && AtEOF())) {
    FPosition.SetAtBOF(false);
    FPosition.SetAtEOF(false);
  }
  FetchCurrentRecord(1);
  SkipHiddenRecords(1);
  if (AtBOF() && AtEOF()) return acceptNearest;
  const std::vector<std::uint8_t> reached = GetBookmark();
  if (std::equal(reached.begin(), reached.end(), bookmark.begin(), bookmark.end())) return true;
  // The bookmarked record is gone or hidden: the cursor is in the gap where
  // it was, beside the record reached, so that stepping from there neither
  // skips that record nor gives one twice.
  EnterGap(SideOfSought(bookmark.data(), IsNaturalOrder() ? ReadI32LE(bookmark.data()) : 0));
  return acceptNearest;
}

int TDataCursor::CompareBookmarks(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) const {
  if (a.size() != GetKeyLength() || b.size() != GetKeyLength()) Raise(err::InvalidHandle);
  if (IsNaturalOrder()) return CompareIntegers(ReadI32LE(a.data()), ReadI32LE(b.data()));
  return FKeys->Compare(a.data(), b.data());
}

// ---- Field values ----------------------------------------------------------------------------

bool TDataCursor::GetFieldValue(std::int32_t field, std::span<const std::uint8_t> record,
                                std::uint8_t* value) const {
  return FAccess->ReadFieldValue(GetFieldDesc(field), record, value);
}

void TDataCursor::SetFieldValue(std::int32_t field, std::span<std::uint8_t> record, bool isNull, bool force,
                                const std::uint8_t* value) const {
  FAccess->WriteFieldValue(GetFieldDesc(field), record, isNull, force, value);
}

const TFieldDescriptor* TDataCursor::GetOriginFieldDesc(const std::string& name) const {
  if (FOwnFields) return ::tarn::GetOriginFieldDesc(*FOwnFields, *FFields, name);
  // Without a field list of its own the cursor shows the table's fields,
  // a temporary table's too (a sorted or joined query's result), whose
  // origins name the query's source tables rather than this table.
  const TFieldDescriptor& field = FFields->GetByName(name);
  return IsSystemField(field) ? nullptr : &field;
}

bool TDataCursor::GetTableFieldValue(std::int16_t number, std::span<const std::uint8_t> record,
                                     std::uint8_t* value) const {
  const TFieldDescriptor* field = Table().GetFieldDefByNumber(number);
  if (field == nullptr) RaiseError(err::InvalidFieldName, {.Database = GetDatabaseName(), .Table = GetDisplayName(),
                                                          .Field = std::to_string(number)});
  return FAccess->ReadFieldValue(*field, record, value);
}

void TDataCursor::SetTableFieldValue(std::int16_t number, std::span<std::uint8_t> record, bool isNull,
                                     const std::uint8_t* value) const {
  const TFieldDescriptor* field = Table().GetFieldDefByNumber(number);
  if (field == nullptr) RaiseError(err::InvalidFieldName, {.Database = GetDatabaseName(), .Table = GetDisplayName(),
                                                          .Field = std::to_string(number)});
  FAccess->WriteFieldValue(*field, record, isNull, false, value);
}

}  // namespace tarn
