// The shared table's locks, its part in its folder's transaction and the
// flush of its changes: record, table and semaphore bytes of the data file,
// read and write locks in the folder's lock file with change detection.
#include <array>
#include <chrono>
#include <thread>

#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataDirectoryLocks.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/TableJournal.h"

namespace tarn {

namespace {

void SleepFor(std::uint16_t Milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds)); }

void GrowTo(TRecordsBitmap& Bitmap, std::int32_t RecordNumber) {
  if (RecordNumber > 0 && static_cast<std::uint32_t>(RecordNumber) > Bitmap.Size()) Bitmap.SetSize(RecordNumber);
}

bool Holds(const TRecordsBitmap& Bitmap, std::int32_t RecordNumber) {
  return RecordNumber > 0 && static_cast<std::uint32_t>(RecordNumber) <= Bitmap.Size() && Bitmap.TestBit(RecordNumber);
}

std::vector<std::int32_t> Members(const TRecordsBitmap& Bitmap) {
  // Stepping skips clear words whole: a table of many records closes often
  // holding no lock at all.
  std::vector<std::int32_t> result;
  for (std::int32_t n = 0; Bitmap.StepForward(n, 1);) result.push_back(n);
  return result;
}

}  // namespace

bool TDataTable::RetryLock(const std::function<bool()>& Attempt, const std::function<void()>& BeforeWait,
                           const std::function<void()>& AfterWait) {
  const TDataSession& session = Session();
  for (std::uint32_t tries = 0;; ++tries) {
    if (Attempt()) return true;
    if (BeforeWait) BeforeWait();
    if (tries >= session.LockRetryCount) return false;
    SleepFor(session.LockWaitTime);
    if (AfterWait) AfterWait();
  }
}

// ---- Lock-file locks -----------------------------------------------------------------

bool TDataTable::AcquireReadLock() {
  if (TableLocks == nullptr || TableLocked) return false;
  if (!TableLocks->ReadLock()) return false;
  try {
    return RereadHeaders();
  } catch (...) {
    TableLocks->ReadUnlock();
    throw;
  }
}

bool TDataTable::HoldsReadLock() const {
  return TableLocks != nullptr && (TableLocks->GetFlags() & tl::Read) != 0;
}

void TDataTable::ReleaseReadLock() {
  if (TableLocks == nullptr || TableLocked) return;
  TableLocks->ReadUnlock();
}

bool TDataTable::AcquireWriteLock() {
  if (TableLocks == nullptr || TableLocked) return false;
  CounterMoved = false;
  const bool withTransactionByte = !InTrans;
  const bool took = TableLocks->WriteLock(withTransactionByte);
  if (!withTransactionByte || !took) return false;
  try {
    return RereadHeaders(true);
  } catch (...) {
    TableLocks->WriteUnlock(withTransactionByte);
    throw;
  }
}

void TDataTable::ReleaseWriteLock() {
  if (TableLocks == nullptr || TableLocked) return;
  CounterMoved = false;
  TableLocks->WriteUnlock(!InTrans);
}

// ---- Record, table and semaphore bytes ----------------------------------------------------

bool TDataTable::LockRecord(std::int32_t RecordNumber) {
  if (TableLocked || TableLockDeferred) return false;
  if (RecordNumber <= 0 || Holds(LockedRecords, RecordNumber)) Raise(err::RecordLock);
  bool changed = false;
  if (!Holds(DeferredUnlocks, RecordNumber)) {
    if (!Session().StrictChangeDetection) changed = AcquireReadLock();
    const bool locked = RetryLock([&] { return Files->LockRecordByte(RecordNumber); },
                                  [&] { ReleaseReadLock(); },
                                  [&] {
                                    if (AcquireReadLock()) changed = true;
                                  });
    if (!locked) Raise(err::RecordLock);
  }
  GrowTo(LockedRecords, RecordNumber);
  LockedRecords.SetBit(RecordNumber);
  DeferredUnlocks.ClearBit(RecordNumber);
  return changed;
}

void TDataTable::UnlockRecord(std::int32_t RecordNumber) {
  if (TableLocked || TableLockDeferred) return;
  const bool locked = Holds(LockedRecords, RecordNumber);
  if (RecordNumber <= 0 || (!locked && !Holds(DeferredUnlocks, RecordNumber))) Raise(err::TableUnlock);
  if (InTrans) {
    // Others may not take the record before the transaction ends: its change
    // is not on disk yet.
    if (locked) {
      LockedRecords.ClearBit(RecordNumber);
      GrowTo(DeferredUnlocks, RecordNumber);
      DeferredUnlocks.SetBit(RecordNumber);
    }
    return;
  }
  if (!Files->UnlockRecordByte(RecordNumber)) Raise(err::TableUnlock);
  LockedRecords.ClearBit(RecordNumber);
  DeferredUnlocks.ClearBit(RecordNumber);
}

void TDataTable::UnlockAll(bool Deferred) {
  TRecordsBitmap& held = Deferred ? DeferredUnlocks : LockedRecords;
  if (InTrans) {
    // Nothing leaves before the transaction ends: each record takes its
    // own way through UnlockRecord.
    for (std::int32_t n : Members(held)) UnlockRecord(n);
  } else {
    UnlockRecordRuns(held);
  }
  if (Deferred ? TableLockDeferred : TableLocked) UnlockTable();
}

void TDataTable::UnlockRecordRuns(TRecordsBitmap& Held) {
  if (TableLocked || TableLockDeferred) return;
  // The bytes of neighbouring records lie side by side, so each run of
  // members goes with one unlock, in ascending order. A record between two
  // runs is not a member (one still locked for an edit, or held by another
  // session of this process) and keeps its lock.
  for (std::int32_t first = 0; Held.StepForward(first, 1);) {
    std::int32_t last = first;
    while (Holds(Held, last + 1)) ++last;
    if (!Files->UnlockRecordRun(first, last)) Raise(err::TableUnlock);
    for (std::int32_t n = first; n <= last; ++n) Held.ClearBit(n);
    first = last;
  }
}

bool TDataTable::LockTable() {
  if (TableLocked || LockedRecords.CountSetBits() > 0 || DeferredUnlocks.CountSetBits() > 0) Raise(err::TableLock);
  if (!TableLockDeferred) {
    if (!RetryLock([this] { return Files->LockTableRange(); }, nullptr, nullptr)) Raise(err::TableLock);
  }
  bool changed = false;
  if (TableLocks != nullptr && (TableLocks->GetFlags() & (tl::Read | tl::Write | tl::Trans)) == 0) {
    try {
      changed = RereadHeaders(true);
    } catch (...) {
      if (!TableLockDeferred) Files->UnlockTableRange();
      throw;
    }
  }
  TableLocked = true;
  TableLockDeferred = false;
  return changed;
}

void TDataTable::UnlockTable() {
  if (!TableLocked && !TableLockDeferred) Raise(err::TableUnlock);
  if (InTrans) {
    TableLockDeferred = true;
    TableLocked = false;
    return;
  }
  if (!Files->UnlockTableRange()) Raise(err::TableUnlock);
  TableLocked = false;
  TableLockDeferred = false;
}

bool TDataTable::LockSemaphore(std::int32_t Semaphore) {
  if (Semaphore < 1 || Semaphore > MaxSemaphores) return false;
  if (!RetryLock([&] { return Files->LockSemaphoreByte(Semaphore); }, nullptr, nullptr)) return false;
  Semaphores.SetBit(Semaphore);
  return true;
}

bool TDataTable::UnlockSemaphore(std::int32_t Semaphore) {
  if (Semaphore < 1 || Semaphore > MaxSemaphores) return false;
  if (!Files->UnlockSemaphoreByte(Semaphore)) return false;
  Semaphores.ClearBit(Semaphore);
  return true;
}

void TDataTable::UnlockAllSemaphores() {
  for (std::int32_t n : Members(Semaphores)) UnlockSemaphore(n);
}

// ---- Transactions --------------------------------------------------------------------------

bool TDataTable::RestrictedTransaction() const { return Directory.IsRestricted(); }

void TDataTable::StartTransaction() {
  if (ReadOnly || InTrans) return;
  if (Exclusive) FlushBuffers(false, false, false, false, false);
  if (TableLocks != nullptr) {
    if (RestrictedTransaction()) {
      if (TableLocks->TransLock()) {
        try {
          RereadHeaders(true);
        } catch (...) {
          TableLocks->TransUnlock();
          throw;
        }
      }
    } else {
      RereadHeaders(true);
    }
  }
  InTrans = true;
}

void TDataTable::RollbackTransaction() {
  if (ReadOnly || !InTrans) return;
  InTrans = false;
  std::exception_ptr failure;
  try {
    DiscardBuffers(true, true, true);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    UnlockAll(true);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (TableLocks != nullptr && RestrictedTransaction()) {
    try {
      TableLocks->TransUnlock();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TDataTable::CommitTransaction(bool OSFlush, bool EndTransaction) {
  if (ReadOnly || !InTrans) return;
  InTrans = false;
  const bool restricted = TableLocks != nullptr && RestrictedTransaction();
  try {
    if (restricted) {
      TableLocks->WriteLock(false);
      try {
        FlushBuffers(EndTransaction, false, false, false, OSFlush);
      } catch (...) {
        TableLocks->WriteUnlock(false);
        throw;
      }
      TableLocks->WriteUnlock(false);
    } else {
      FlushBuffers(EndTransaction, false, false, false, OSFlush);
    }
  } catch (...) {
    // What was not written stays in the cache under the transaction, its
    // transaction byte and kept record locks held, for a rollback to drop:
    // no later flush may write the rest of it on its own.
    InTrans = true;
    throw;
  }
  if (!EndTransaction) {
    InTrans = true;
    return;
  }
  // The kept record locks go even when the transaction byte fails to unlock:
  // the table is outside the transaction now.
  std::exception_ptr failure;
  if (restricted) {
    try {
      TableLocks->TransUnlock();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  try {
    UnlockAll(true);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

// ---- Flushing -------------------------------------------------------------------------------

namespace {

// The order in which a flush writes what a change took and rewrote: a
// record points at BLOB blocks and an index page at records, so each file
// goes to disk before the files that point into it.
constexpr std::array<TTableFileKind, 3> kWriteOrder = {TTableFileKind::Blob, TTableFileKind::Data,
                                                       TTableFileKind::Index};
// The order in which units given back join the free chains: the pointers
// to them went in the first phase, but a record given back still points at
// its BLOB blocks until it is written as deleted.
constexpr std::array<TTableFileKind, 3> kFreeOrder = {TTableFileKind::Index, TTableFileKind::Data,
                                                      TTableFileKind::Blob};

}  // namespace

bool TDataTable::FlushFile(TTableFileKind Kind, bool Force, bool Sync) {
  if (!IsFileUsed(Kind)) return false;
  TBufferedFile& file = File(Kind);
  const TBufferedFile::TChangesWritten written = file.WriteChanges(false, Sync);
  // Changed descriptors change the file too: its header (and so the data
  // header's change counter others compare) follows them.
  const bool descriptors = Files->WriteDescriptors(Kind);
  const bool header = file.WriteHeader(Force || descriptors || (written.Units && !written.Header));
  if (Sync && file.HasUnsyncedWrites()) file.Flush();
  return header || written.Header;
}

void TDataTable::BeforeWrite() {
  if (CounterMoved || TableLocks == nullptr || !IsFileOpen(TTableFileKind::Data)) return;
  CounterMoved = true;
  File(TTableFileKind::Data).WriteChangeCounter();
}

void TDataTable::FlushBuffers(bool Trim, bool ForceData, bool ForceIndex, bool ForceBlob, bool OSFlush) {
  if (ReadOnly) return;
  if (InTrans) {
    MarkHeadersChanged(ForceData, ForceIndex, ForceBlob);
    return;
  }
  // What reaches the disk is a whole table of the format.
  CompleteDeferredDigests();
  // The next change's first write moves the counter again.
  struct TCounterReset {
    bool& Moved;
    ~TCounterReset() { Moved = false; }
  } counterReset{CounterMoved};
  const bool sync = OSFlush || ForceBufferFlush();
  if (!JournalWrites) {
    WriteChangesInOrder(ForceData, ForceIndex, ForceBlob, sync);
  } else {
    TJournalEntry entry;
    {
      struct TGathering {
        TJournalEntry*& Entry;
        ~TGathering() { Entry = nullptr; }
      } gathering{Gathering};
      Gathering = &entry;
      try {
        for (TTableFileKind kind : AllTableFileKinds) {
          if (IsFileUsed(kind)) File(kind).WritePendingCut();
        }
        WriteChangesInOrder(ForceData, ForceIndex, ForceBlob, sync);
      } catch (...) {
        DropChangesAfterFailedFlush();
        throw;
      }
    }
    if (!entry.Empty()) CommitJournalEntry(entry, sync);
  }
  if (Trim) {
    for (TTableFileKind kind : kWriteOrder) {
      if (IsFileUsed(kind)) File(kind).TrimBuffers();
    }
  }
}

void TDataTable::WriteChangesInOrder(bool ForceData, bool ForceIndex, bool ForceBlob, bool sync) {
  bool dataHeader = false;
  bool anyHeader = false;
  auto flush = [&](TTableFileKind kind, bool force) {
    const bool header = FlushFile(kind, force, sync);
    anyHeader = anyHeader || header;
    if (kind == TTableFileKind::Data) dataHeader = dataHeader || header;
  };
  for (TTableFileKind kind : kWriteOrder) {
    flush(kind, kind == TTableFileKind::Data ? ForceData : kind == TTableFileKind::Index ? ForceIndex : ForceBlob);
  }
  // Second phase: every write that stopped pointing at a unit given back is
  // on disk (and synced, when forced), so the unit may join its free chain.
  for (TTableFileKind kind : kFreeOrder) {
    if (!IsFileUsed(kind) || !File(kind).LinkPendingFrees()) continue;
    flush(kind, false);
    // What waited for the linked units to be on disk (a deleted slot out
    // of use before its BLOB references go) is written before the next
    // file's units join their chain.
    if (File(kind).FinishLinkedUnits()) flush(kind, false);
  }
  // Others compare only the data header's change counter: it moves with
  // every header written.
  if (IsFileOpen(TTableFileKind::Data) && !dataHeader && anyHeader) {
    TBufferedFile& data = File(TTableFileKind::Data);
    data.WriteHeader(true);
    if (sync) data.Flush();
  }
}

void TDataTable::CommitJournalEntry(TJournalEntry& Entry, bool Sync) {
  try {
    std::uint8_t before[JournalStampBytes] = {};
    TBufferedFile& data = File(TTableFileKind::Data);
    {
      TFileSectionGuard guard(data);
      data.Seek(kSeekStart, 0);
      data.TEngineFile::Read(before, sizeof before, true);
    }
    Entry.SetStamps(before);
    if (Journal->Full()) CheckpointJournal(Sync);
    Journal->Append(Entry, Sync);
  } catch (...) {
    DropChangesAfterFailedFlush();
    throw;
  }
  // The change is made: what follows only brings the files to it, and
  // their sync waits for the next checkpoint.
  const auto apply = [&] {
    ApplyJournalEntry(Entry, [this](TTableFileKind kind) -> TEngineFile* {
      return IsFileUsed(kind) ? &File(kind) : nullptr;
    });
    Journal->NoteMade(Entry);
  };
  try {
    apply();
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    bool whole = false;
    try {
      apply();
      whole = true;
    } catch (...) {
    }
    MendPending = !whole;
    DropChangesAfterFailedFlush();
    std::rethrow_exception(failure);
  }
}

void TDataTable::DropChangesAfterFailedFlush() {
  try {
    DiscardBuffers(false, true, true);
  } catch (...) {
    // The files are read again once their entry is made.
    MendPending = true;
  }
}

bool TDataTable::WriteForRoom(TBufferedFile& Full) {
  // A change reaches a table that writes through its journal whole, at its
  // flush: until then its caches grow. Only an index file rebuilt beside
  // the table's is written to make room.
  if (JournalWrites) return !DefersCutsOf(Full) && Full.WriteDirtyBuffers(true);
  if (HoldsResultInCaches(Full)) return false;
  const bool sync = ForceBufferFlush();
  for (TTableFileKind kind : kWriteOrder) {
    if (!IsFileUsed(kind)) continue;
    TBufferedFile& file = File(kind);
    const TBufferedFile::TChangesWritten written = file.WriteChanges(true, sync);
    if (&file == &Full) return written.Units;
    // What Full's units may point at goes out first, whole: a file held
    // back by a pinned new unit holds back the files after it.
    if (!written.Complete) return false;
    file.WriteHeader(false);
    if (sync && file.HasUnsyncedWrites()) file.Flush();
  }
  return Full.WriteDirtyBuffers(true);
}

void TDataTable::MarkHeadersChanged(bool Data, bool Index, bool Blob) {
  if (Data && IsFileUsed(TTableFileKind::Data)) File(TTableFileKind::Data).MarkHeaderChanged();
  if (Index && IsFileUsed(TTableFileKind::Index)) File(TTableFileKind::Index).MarkHeaderChanged();
  if (Blob && IsFileUsed(TTableFileKind::Blob)) File(TTableFileKind::Blob).MarkHeaderChanged();
}

void TDataTable::DiscardBuffers(bool Trim, bool Reread, bool RereadIndexDefs) {
  for (TTableFileKind kind : AllTableFileKinds) {
    if (!IsFileUsed(kind)) continue;
    TBufferedFile& file = File(kind);
    file.DropBuffers();
    if (Trim) file.TrimBuffers();
    if (Reread) file.ReadHeader();
    if (kind == TTableFileKind::Index && RereadIndexDefs) Files->ReadDescriptors(kind);
  }
}

void TDataTable::FlushOSBuffers() {
  if (ReadOnly || ForceBufferFlush()) return;
  for (TTableFileKind kind : AllTableFileKinds) {
    if (IsFileUsed(kind)) File(kind).Flush();
  }
}

}  // namespace tarn
