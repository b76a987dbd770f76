// TDataCursor: the frame around the three record writes. The bodies in
// CursorWrites.cpp take and give back their locks themselves; the frame
// adds what the engine's host sees of a write: the before and after
// triggers and the record-error handler's say over a failure.
#include <algorithm>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"

namespace tarn {

void TDataCursor::RunWriteFrame(TRecordErrorOperation operation, std::uint8_t* image, std::int32_t recordNumber,
                                const std::function<void()>& attempt) {
  // A write reads pages and records outside any read bracket, and a cache
  // miss there takes the table read lock (AcquireReadLock) for the cursor.
  // Each attempt gives it back: kept, it would make every later read
  // bracket skip its change check and miss other processes' changes.
  class TReadLockRelease {
   public:
    explicit TReadLockRelease(TDataCursor& cursor) : FCursor(cursor) {}
    ~TReadLockRelease() {
      if (FCursor.FReadDepth > 0) return;
      try {
        FCursor.ReleaseReadLock();
      } catch (...) {
        // As at the end of a read bracket: the lock goes with its
        // description at the latest.
      }
    }
    TReadLockRelease(const TReadLockRelease&) = delete;
    TReadLockRelease& operator=(const TReadLockRelease&) = delete;

   private:
    TDataCursor& FCursor;
  };
  const std::function<void()> releasing = [&] {
    TReadLockRelease release(*this);
    attempt();
  };
  if (FOptions.Internal) {
    releasing();
    return;
  }
  FDirectory.Engine.RunRecordOperation(operation, &FDirectory.Session, image, recordNumber, this, &FDirectory,
                                       releasing);
}

void TDataCursor::RunTrigger(TTriggerKind kind, std::uint8_t* oldImage, std::uint8_t* newImage,
                             std::int32_t recordNumber) {
  if (FOptions.Internal) return;
  FDirectory.Engine.DoTrigger(kind, &FDirectory.Session, oldImage, newImage, recordNumber, this, &FDirectory);
}

void TDataCursor::AppendRecord(std::uint8_t* image, const TAppendOptions& options) {
  if (FReadOnly) Raise(err::AccessDenied);
  RunWriteFrame(TRecordErrorOperation::Insert, image, -1, [&] {
    std::fill(FEditRecord.begin(), FEditRecord.end(), 0);
    RunTrigger(TTriggerKind::BeforeInsert, FEditRecord.data(), image, -1);
    AppendRecordBody(image, options);
  });
  RunTrigger(TTriggerKind::AfterInsert, FEditRecord.data(), FWrittenRecord.data(), ReadI32LE(image + 1));
  std::fill(FEditRecord.begin(), FEditRecord.end(), 0);
}

void TDataCursor::ModifyRecord(const std::uint8_t* image, const TModifyOptions& options) {
  if (FReadOnly) Raise(err::AccessDenied);
  // The before trigger may change the record to be stored, so the body
  // stores a copy; a retry after a failure keeps what the trigger and the
  // record-error handler wrote into it.
  std::vector<std::uint8_t> work(image, image + FRecordSize);
  const std::int32_t number = CurrentRecordNumber();
  // A failed body keeps the edit going (its record and a pessimistic lock),
  // a successful one ends it: the after trigger gets its record from here.
  std::vector<std::uint8_t> edit;
  RunWriteFrame(TRecordErrorOperation::Update, work.data(), number, [&] {
    RunTrigger(TTriggerKind::BeforeUpdate, FEditRecord.data(), work.data(), number);
    edit = FEditRecord;
    ModifyRecordBody(work.data(), options);
  });
  RunTrigger(TTriggerKind::AfterUpdate, edit.data(), FWrittenRecord.data(), number);
}

void TDataCursor::DeleteRecord(const std::uint8_t* image, bool reposition) {
  if (FReadOnly) Raise(err::AccessDenied);
  std::vector<std::uint8_t> caller(image, image + FRecordSize);
  const std::int32_t number = CurrentRecordNumber();
  // The deleted record as the triggers see it. It is not the edit record:
  // a failed delete leaves a pessimistic edit of the record as it was.
  std::vector<std::uint8_t> deleted;
  RunWriteFrame(TRecordErrorOperation::Delete, caller.data(), number, [&] {
    deleted = FCurrentRecord;
    RunTrigger(TTriggerKind::BeforeDelete, deleted.data(), deleted.data(), number);
    DeleteRecordBody(caller.data(), reposition);
  });
  std::vector<std::uint8_t> work(FRecordSize, 0);
  WriteI32LE(work.data() + 1, number);
  RunTrigger(TTriggerKind::AfterDelete, deleted.data(), work.data(), number);
}

}  // namespace tarn
