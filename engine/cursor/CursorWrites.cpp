// TDataCursor: appending, modifying, deleting and cancelling records. The
// keys go through TRecordIndexes; system values, defaults and constraints
// through RecordSystemFields and RecordValidation.
//
// Each write is one body between the table write lock and its release.
// Triggers and the record-error handler (raise, abandon or retry the whole
// body) wrap that body in CursorWriteFrame.cpp. Within it the record's keys,
// its full-text words (CursorTextIndex.cpp) and the write-back of its open
// BLOB values (CursorBlobs.cpp) go in that order, and a failure takes back
// every step done before it.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/RecordPin.h"
#include "engine/cursor/RecordSystemFields.h"
#include "engine/cursor/RecordValidation.h"
#include "engine/cursor/RecordWriter.h"
#include "engine/cursor/TextIndexKeys.h"
#include "engine/storage/DataFile.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/RecordImage.h"

namespace tarn {

namespace {

// The primary index's place among a record's indexes.
constexpr std::uint8_t kPrimaryKeys = 0;

// Gives the table write lock back, also when an error passes.
//
// A shared table outside a transaction holds no change but the failing
// write's own: every write before it was flushed. Its cached buffers and
// headers are dropped and the headers read again while the lock is still
// held, so that nothing of it lingers in the cache (a slot past the end of
// the file, a header the next lock would read over). An exclusive table
// and a transaction hold earlier, unwritten changes: there the write's own
// undo is all that may happen.
class TWriteLockHold {
 public:
  explicit TWriteLockHold(TDataCursor& cursor) : FCursor(cursor), FFailures(std::uncaught_exceptions()) {
    FCursor.AcquireWriteLock();
  }
  ~TWriteLockHold() {
    TDataTable& table = FCursor.GetTable();
    if (std::uncaught_exceptions() > FFailures && !FCursor.IsExclusive() && !table.InTransaction()) {
      try {
        table.DiscardBuffers(false, true, false);
      } catch (...) {
        // The failure that is passing is the one to report.
      }
    }
    try {
      FCursor.ReleaseWriteLock();
    } catch (...) {
    }
  }
  TWriteLockHold(const TWriteLockHold&) = delete;
  TWriteLockHold& operator=(const TWriteLockHold&) = delete;

 private:
  TDataCursor& FCursor;
  int FFailures;
};

// A record lock taken for one operation, given back at its end.
class TRecordLockHold {
 public:
  TRecordLockHold(TDataCursor& cursor, std::int32_t number) : FCursor(cursor), FNumber(number) {
    FCursor.LockRecord(number);
  }
  ~TRecordLockHold() {
    try {
      FCursor.UnlockRecord(FNumber);
    } catch (...) {
    }
  }
  TRecordLockHold(const TRecordLockHold&) = delete;
  TRecordLockHold& operator=(const TRecordLockHold&) = delete;

 private:
  TDataCursor& FCursor;
  std::int32_t FNumber;
};

bool HoldsRecordLock(const TDataTable& table, std::int32_t number) {
  return number > 0 && static_cast<std::uint32_t>(number) <= table.LockedRecords.Size() &&
         table.LockedRecords.TestBit(number);
}

// Undoes a step of a write that is failing; a failure of the undo meets
// damage the first failure met already, and is not raised over it.
template <typename TUndo>
void TakeBackQuietly(TUndo&& undo) noexcept {
  try {
    undo();
  } catch (...) {
  }
}

bool SameHash(const std::uint8_t* a, const std::uint8_t* b) {
  return std::memcmp(a + RecordHashOffset, b + RecordHashOffset, RecordHashSize) == 0;
}

}  // namespace

// The cursor's indexes for one write, made anew when the table's indexes
// changed since the last write (or a write nested in this one has them).
class TDataCursor::TRecordIndexesLease {
 public:
  explicit TRecordIndexesLease(TDataCursor& cursor)
      : FCursor(cursor), FIndexes(std::move(cursor.FSpareRecordIndexes)) {
    if (!FIndexes || !FIndexes->Describes(cursor.Table(), &cursor, cursor.FLocale)) {
      FIndexes = std::make_unique<TRecordIndexes>(cursor.Table(), &cursor, cursor.FLocale, cursor.ErrorArgs());
    }
  }
  ~TRecordIndexesLease() {
    // A place kept past its operation pins pages another change may free.
    FIndexes->DropInsertPlaces();
    FCursor.FSpareRecordIndexes = std::move(FIndexes);
  }
  TRecordIndexesLease(const TRecordIndexesLease&) = delete;
  TRecordIndexesLease& operator=(const TRecordIndexesLease&) = delete;

  TRecordIndexes& operator*() { return *FIndexes; }

 private:
  TDataCursor& FCursor;
  std::unique_ptr<TRecordIndexes> FIndexes;
};

void TDataCursor::AppendRecordBody(std::uint8_t* image, const TAppendOptions& options) {
  std::fill(FEditRecord.begin(), FEditRecord.end(), 0);
  TWriteLockHold writeLock(*this);
  const std::int32_t number = Table().GetFreeRecordNumber();
  TRecordLockHold recordLock(*this, number);

  TRecordBufferPool::TLease lease = FAppendBuffers.Take(image, FRecordSize);
  std::vector<std::uint8_t>& work = *lease;
  if (!options.KeepRecordNumber) std::memset(work.data() + 1, 0, 4);
  TRecordCounters counters(Table());
  TAssignedSystemValues assigned;
  if (!options.SkipAutoInc && FHasAutoInc) counters.AssignAutoIncValues(*FFields, work, *FAccess, assigned);
  if (FHasValidation) CheckFieldConstraints(*FFields, work, *FAccess);
  const bool keptRecordID = options.KeepRecordID || FKeepCallerRecordIDs;
  const std::int32_t callerRecordID = ReadI32LE(work.data() + RecordIDOffset);
  if (!keptRecordID) {
    counters.AssignRecordID(work, assigned);
  } else if (options.RecordIDCheck != nullptr) {
    // Two records sharing a RecordID share the keys of every index that
    // ends its keys with it: removing one would take the other's.
    options.RecordIDCheck->Admit(*this, callerRecordID);
  }
  TDataFile& dataFile = Table().Standard().Data;
  const bool deferHash = options.ComputeHash && options.DeferHash && dataFile.CanDeferDigests();
  if (options.ComputeHash && !deferHash) {
    const TDigest hash = ComputeRecordHash(*FFields, work, FRecordSize, [this] { return ErrorArgs(); });
    std::memcpy(work.data() + RecordHashOffset, hash.data(), RecordHashSize);
  }
  if (deferHash && !dataFile.DeferredDigests().HasDigester()) {
    dataFile.DeferredDigests().Install(std::make_unique<TRecordDigester>(*FFields, FRecordSize, ErrorArgs()));
  }
  TRecordIndexesLease indexesLease(*this);
  TRecordIndexes& indexes = *indexesLease;
  // The image is final: its keys are built once, for the checks and the
  // inserts.
  indexes.PrepareKeys(work);
  if (!options.SkipUniqueChecks) indexes.CheckUniquePreparedKeys();

  // From here on the cached buffers change: a failure gives the slot back
  // and the indexes take back their keys themselves.
  TRecordPin pin(Table());
  if (!Table().AllocRecordSlot(this, pin.Record) || pin.Record == nullptr ||
      static_cast<std::int32_t>(pin.Record->Number) != number) {
    Raise(err::DataBuffersCorrupt);
  }
  TRecord& record = *pin.Record;
  // The words go back by themselves unless the write completes.
  TTextIndexKeys words = NewTextIndexKeys();
  bool keysInserted = false;
  bool keyDeferred = false;
  bool blobsChanged = false;
  try {
    std::memset(record.Bytes(), 0, static_cast<std::size_t>(record.Size));
    std::memcpy(record.Bytes(), work.data(), std::min<std::size_t>(work.size(), record.Size));
    // A record-keeping load stores the number the record had where it came
    // from; every read stamps the slot's own number into its copy.
    if (!options.KeepRecordNumber) record.SetRecordNumber(number);
    record.Dirty = true;
    if (FDeferredKeys) {
      indexes.InsertPreparedKeys(number, kPrimaryKeys);
      keysInserted = true;
      FDeferredKeys->Add(indexes.PreparedKey(kPrimaryKeys), number, indexes.Comparer(kPrimaryKeys));
      keyDeferred = true;
    } else {
      indexes.InsertPreparedKeys(number);
      keysInserted = true;
    }
    AddRecordWords(words, work, number);
    // The words read the changed BLOB buffers, which the write-back ends.
    if (Table().HasBlobFields()) {
      blobsChanged = WriteBlobs(work, number);
      std::memcpy(record.Bytes(), work.data(), std::min<std::size_t>(work.size(), record.Size));
      if (!options.KeepRecordNumber) record.SetRecordNumber(number);
    }
  } catch (...) {
    if (keyDeferred) FDeferredKeys->DropLast();
    if (keysInserted) {
      TakeBackQuietly([&] {
        indexes.DeleteKeys(work, number, FDeferredKeys ? std::optional(kPrimaryKeys) : std::nullopt);
      });
    }
    Table().FreeRecordSlot(record);
    throw;
  }
  words.Keep();
  if (deferHash) dataFile.DeferredDigests().Defer(static_cast<std::uint32_t>(number));
  Table().IncRecordCount();
  if (FHasAutoInc) counters.UpdateAutoIncCounter(*FFields, work, *FAccess, assigned);
  counters.UpdateRecordIDCounter(work, assigned);

  std::copy(work.begin(), work.end(), FCurrentRecord.begin());
  WriteI32LE(FCurrentRecord.data() + 1, number);
  FWrittenRecord = FCurrentRecord;
  WriteI32LE(image + 1, number);
  pin.Record = nullptr;
  Table().ReleaseRecordBuffer(&record);
  FlushBuffers({.DataHeaderChanged = true, .IndexHeaderChanged = true, .BlobHeaderChanged = blobsChanged});
  if (keptRecordID && options.RecordIDCheck != nullptr) options.RecordIDCheck->Stored(*this, callerRecordID);
  RecordWritten(number, FCurrentRecord);
  if (options.Reposition) {
    FRecordNumber = number;
    Resync();
    // Resynchronising keeps a cursor before the first record (or in an
    // empty table) there; the new record is current all the same.
    if (CurrentRecordNumber() > 0) {
      FPosition.SetAtBOF(false);
      FPosition.SetAtEOF(false);
    }
  }
}

void TDataCursor::DeferPrimaryKeys() {
  if (FDeferredKeys) return;
  TRecordIndexesLease indexesLease(*this);
  FDeferredKeys.emplace(static_cast<std::uint32_t>((*indexesLease).PreparedKey(kPrimaryKeys).size()));
}

void TDataCursor::InsertDeferredKeys() {
  if (!FDeferredKeys) return;
  // The keys leave the cursor first: whatever happens below, later writes
  // put theirs in as they come.
  TDeferredIndexKeys deferred = std::move(*FDeferredKeys);
  FDeferredKeys.reset();
  if (deferred.Count() == 0) return;
  TWriteLockHold writeLock(*this);
  TRecordIndexesLease indexesLease(*this);
  TRecordIndexes& indexes = *indexesLease;
  deferred.TakeInOrder(indexes.Comparer(kPrimaryKeys), [&](const std::uint8_t* key, std::int32_t record) {
    indexes.InsertKey(kPrimaryKeys, key, record);
  });
  FlushBuffers({.IndexHeaderChanged = true});
}

void TDataCursor::CheckNoDeferredKeys() const {
  if (FDeferredKeys) throw std::logic_error("a record changed while its table's keys are held back");
}

std::unordered_set<std::int32_t> TDataCursor::ReadRecordIDs() {
  std::unordered_set<std::int32_t> ids;
  std::vector<std::uint8_t> record;
  for (std::uint32_t number = 1; number <= Table().GetPhysicalRecordCount(); ++number) {
    if (ReadPhysicalRecord(number, record)) ids.insert(ReadI32LE(record.data() + RecordIDOffset));
  }
  return ids;
}

void TDataCursor::ModifyRecordBody(const std::uint8_t* image, const TModifyOptions& options) {
  CheckNoDeferredKeys();
  const bool pessimistic = FDirectory.Session.LockProtocol == TLockProtocol::lpPessimistic;
  TWriteLockHold writeLock(*this);
  FetchCurrentRecord(0);
  const std::int32_t number = CurrentRecordNumber();
  if (number <= 0) Raise(err::NoCurrentRecord);
  // Under the optimistic protocol the record is locked only here, once it
  // is seen unchanged since the edit started.
  std::optional<TRecordLockHold> optimisticLock;
  if (!pessimistic && !FOptions.Exclusive) {
    if (FCurrentRecord[RecordStateOffset] == RecordStateDeleted ||
        !SameHash(FEditRecord.data(), FCurrentRecord.data())) {
      Raise(err::RecordChanged);
    }
    optimisticLock.emplace(*this, number);
  }

  std::vector<std::uint8_t> work(image, image + FRecordSize);
  std::memset(work.data() + 1, 0, 4);
  if (FHasValidation) CheckFieldConstraints(*FFields, work, *FAccess);
  std::memcpy(work.data() + RecordIDOffset, FCurrentRecord.data() + RecordIDOffset, 4);
  const TDigest hash = ComputeRecordHash(*FFields, work, FRecordSize, [this] { return ErrorArgs(); });
  std::memcpy(work.data() + RecordHashOffset, hash.data(), RecordHashSize);
  TRecordIndexesLease indexesLease(*this);
  TRecordIndexes& indexes = *indexesLease;
  if (!options.SkipUniqueChecks) indexes.CheckUniqueKeys(work, FCurrentRecord.data());

  TRecordPin pin(Table());
  if (!Table().GetRecordBuffer(this, static_cast<std::uint32_t>(number), false, 0, pin.Record) ||
      pin.Record == nullptr) {
    Raise(err::DataBuffersCorrupt);
  }
  TRecord& record = *pin.Record;
  const std::size_t size = std::min<std::size_t>(work.size(), record.Size);
  const std::vector<std::uint8_t> before(record.Bytes(), record.Bytes() + size);
  const bool wasDirty = record.Dirty;
  bool keysChanged = false;
  bool keysReplaced = false;
  bool wordsChanged = false;
  bool blobsChanged = false;
  TTextIndexKeys words = NewTextIndexKeys();
  try {
    std::memcpy(record.Bytes(), work.data(), size);
    record.SetRecordNumber(number);
    record.Dirty = true;
    keysChanged = indexes.ReplaceKeys(FCurrentRecord, work, number);
    keysReplaced = true;
    wordsChanged = UpdateRecordWords(words, work, FCurrentRecord, number);
    if (Table().HasBlobFields()) {
      blobsChanged = WriteBlobs(work, number);
      std::memcpy(record.Bytes(), work.data(), size);
      record.SetRecordNumber(number);
    }
  } catch (...) {
    if (keysReplaced) TakeBackQuietly([&] { indexes.ReplaceKeys(work, FCurrentRecord, number); });
    std::memcpy(record.Bytes(), before.data(), size);
    record.Dirty = wasDirty;
    throw;
  }
  words.Keep();
  TRecordCounters(Table()).UpdateRecordIDCounter(work, {});

  std::copy(work.begin(), work.end(), FCurrentRecord.begin());
  WriteI32LE(FCurrentRecord.data() + 1, number);
  FWrittenRecord = FCurrentRecord;
  pin.Record = nullptr;
  Table().ReleaseRecordBuffer(&record);
  FlushBuffers({.DataHeaderChanged = true,
                .IndexHeaderChanged = keysChanged || wordsChanged,
                .BlobHeaderChanged = blobsChanged});
  if (pessimistic && options.UnlockAfter && HoldsRecordLock(Table(), number)) UnlockRecord(number);
  RecordWritten(number, FCurrentRecord);
  if (options.Reposition) Resync();
  std::fill(FEditRecord.begin(), FEditRecord.end(), 0);
}

void TDataCursor::DeleteRecordBody(const std::uint8_t* image, bool reposition) {
  CheckNoDeferredKeys();
  TWriteLockHold writeLock(*this);
  FetchCurrentRecord(0);
  const std::int32_t number = CurrentRecordNumber();
  if (number <= 0) Raise(err::NoCurrentRecord);
  if (!FOptions.Exclusive &&
      (FCurrentRecord[RecordStateOffset] == RecordStateDeleted || !SameHash(image, FCurrentRecord.data()))) {
    Raise(err::RecordChanged);
  }
  // A pessimistic edit of the record holds its lock already: the delete
  // uses it and, once done, ends the edit with it; a failed delete leaves
  // the edit as it was.
  const bool editLock = HoldsRecordLock(Table(), number);
  std::optional<TRecordLockHold> recordLock;
  if (!editLock) recordLock.emplace(*this, number);

  TRecordIndexesLease indexesLease(*this);
  TRecordIndexes& indexes = *indexesLease;
  TRecordPin pin(Table());
  if (!Table().GetRecordBuffer(this, static_cast<std::uint32_t>(number), false, 0, pin.Record) ||
      pin.Record == nullptr) {
    Raise(err::DataBuffersCorrupt);
  }
  const bool blobsChanged = RemoveStoredRecord(FCurrentRecord, number, *pin.Record, indexes);
  std::memcpy(FCurrentRecord.data(), pin.Record->Bytes(),
              std::min<std::size_t>(FCurrentRecord.size(), pin.Record->Size));
  if (Table().HasBlobFields()) ClearBlobReferences(FCurrentRecord);
  TRecord* record = pin.Record;
  pin.Record = nullptr;
  Table().ReleaseRecordBuffer(record);
  FlushBuffers({.DataHeaderChanged = true, .IndexHeaderChanged = true, .BlobHeaderChanged = blobsChanged});
  RecordDeleted(number);
  if (editLock) UnlockRecord(number);
  if (reposition) Resync();
  std::fill(FEditRecord.begin(), FEditRecord.end(), 0);
}

bool TDataCursor::RemoveStoredRecord(std::span<const std::uint8_t> record, std::int32_t number, TRecord& slot,
                                     TRecordIndexes& indexes, std::optional<std::uint8_t> keptIndex) {
  // Every BLOB of the record is read (a damaged chain refuses the removal
  // before anything changed) and emptied, so that its write frees them.
  std::vector<std::uint8_t> blobImage(record.begin(), record.end());
  WriteI32LE(blobImage.data() + 1, number);
  const bool hasBlobs = Table().HasBlobFields();
  bool blobsChanged = false;
  if (hasBlobs) {
    try {
      EmptyRecordBlobs(blobImage);
    } catch (...) {
      CloseRecordBlobs(blobImage, true);
      throw;
    }
  }
  try {
    indexes.DeleteKeys(record, number, keptIndex);
  } catch (...) {
    if (hasBlobs) CloseRecordBlobs(blobImage, true);
    throw;
  }
  // The words of memo fields are the emptied buffers' values as loaded.
  TTextIndexKeys words = NewTextIndexKeys();
  try {
    DeleteRecordWords(words, blobImage);
    if (hasBlobs) blobsChanged = WriteBlobs(blobImage, number);
  } catch (...) {
    if (hasBlobs) CloseRecordBlobs(blobImage, true);
    TakeBackQuietly([&] { indexes.InsertKeys(record, number, false, keptIndex); });
    throw;
  }
  words.Keep();
  Table().DecRecordCount();
  // The slot keeps its BLOB references until the flush links it free.
  Table().FreeRecordSlot(slot);
  return blobsChanged;
}

void TDataCursor::CancelRecord() {
  if (FDirectory.Session.LockProtocol == TLockProtocol::lpPessimistic) {
    const std::int32_t number = CurrentRecordNumber();
    if (HoldsRecordLock(Table(), number)) UnlockRecord(number);
  }
  std::fill(FEditRecord.begin(), FEditRecord.end(), 0);
}

}  // namespace tarn
