// Opening, closing, change detection, locks, flushing and header values of
// the record cursor.
#include "engine/cursor/DataCursor.h"

#include <algorithm>
#include <utility>

#include "engine/base/PathNames.h"
#include "engine/cursor/RecordWriter.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"

namespace tarn {

namespace {

std::string BareTableName(const std::string& name) {
  std::string bare = ExtractBareFileName(name);
  const std::size_t dot = bare.rfind('.');
  if (dot != std::string::npos && dot > 0) bare.resize(dot);
  return bare;
}

}  // namespace

TDataCursor::TDataCursor(TDataDirectory& directory) : FDirectory(directory) { FDirectory.AddCursor(this); }

TDataCursor::~TDataCursor() {
  TriggerRecord.reset();
  try {
    Close(true);
  } catch (...) {
    // A destructor cannot pass the failure on; Close gave back what it held.
  }
  FDirectory.RemoveCursor(this);
}

void TDataCursor::SetTableName(const std::string& name) {
  if (IsOpen()) RaiseError(err::TableInUse, {.Database = GetDatabaseName(), .Table = GetDisplayName()});
  const std::string bare = BareTableName(name);
  FDirectory.CheckTableNameLength(bare, name);
  FTableName = bare;
}

// Only messages show it: a long one is cut.
void TDataCursor::SetDisplayName(const std::string& name) {
  FDisplayName = BareTableName(name).substr(0, MaxTableNameLength);
  // Its errors name the table as it was named.
  FSpareRecordIndexes.reset();
  FParkedIndex.reset();
}

TDataTable& TDataCursor::GetTable() const {
  if (FTable == nullptr) RaiseError(err::InvalidHandle, ErrorArgs());
  return *FTable;
}

void TDataCursor::Raise(TEngineErrorCode code) const { RaiseError(code, ErrorArgs()); }

void TDataCursor::Open(const TCursorOpenOptions& options) { OpenTable(options, true, false); }

void TDataCursor::OpenTable(const TCursorOpenOptions& options, bool verify, bool keepIndexFile) {
  if (IsOpen()) return;
  FOptions = options;
  FIndexNumber = 128;
  FTable = &FDirectory.OpenTable(FTableName, FDisplayName, verify, options.TableOpenOption,
                                 options.NaturalOrderOnOpen, options.IsTemporary, options.DiscardOnClose,
                                 options.Exclusive, keepIndexFile);
  try {
    FReadOnly = options.ReadOnly || FTable->ReadOnly;
    FNoLocking = FTable->ReadOnlyAttribute;
    if (FNoLocking) FReadOnly = true;
    FLocale = FTable->GetLocaleID();
    FRecordSize = FTable->GetRecordSize();
    SaveChangeCounters();
    LoadFieldDescriptors();
    FCurrentRecord.assign(FRecordSize, 0);
    FEditRecord.assign(FRecordSize, 0);
    ClearState();
    // The table made its index file anew: give it its built-in indexes
    // before anything reads through them. Done once, by the first cursor,
    // also a read-only one: the table itself is writable.
    if (FTable->IndexRecreated && !FTable->ReadOnly) {
      ResetDefaultIndexes();
      FTable->IndexRecreated = false;
    }
    // The open made whole a change a process left half made: said as a
    // repair says what it fixed.
    if (FTable->TakeMendReport()) ReportLog("Unfinished change to table " + GetDisplayName() + " completed, error fixed");
    // Opened for a verify or repair, the cursor selects no index and reads
    // no record: the header values the reads are sized with are examined
    // by the run first.
    if (verify && options.PositionAtFirstRead) {
      FUnread = true;
      SwitchIndex(options.NaturalOrderOnOpen ? NaturalOrderIndex : 0);
    } else if (verify) {
      // Choosing the index and going to the beginning are one read of the
      // open: the table is locked and checked for other processes' changes
      // once for both.
      const TReadLockHold hold(*this);
      SetIndexNumber(options.NaturalOrderOnOpen ? NaturalOrderIndex : 0);
      SetToBegin();
    }
  } catch (...) {
    Close(true);
    throw;
  }
}

void TDataCursor::LoadFieldDescriptors() {
  const std::int32_t count = FTable->GetFieldCount();
  FFieldDescs.clear();
  FFieldDescs.reserve(static_cast<std::size_t>(count));
  FHasAutoInc = false;
  FHasValidation = false;
  FHasDefaults = false;
  // The same database text for every field, made once.
  const std::string database =
      FOptions.IsTemporary ? std::string() : FDirectory.Path.substr(0, MaxFieldOriginLength);
  for (std::int32_t i = 1; i <= count; ++i) {
    const TFieldDescriptor* field = FTable->GetFieldDef(i);
    if (field == nullptr) Raise(err::HeaderCorrupt);
    TFieldDescriptor& copy = FFieldDescs.emplace_back(*field);
    FHasAutoInc = FHasAutoInc || (copy.DataType == dt::Integer && copy.SubType == st::AutoInc);
    FHasValidation = FHasValidation || copy.Required || !copy.MinValue.empty() || !copy.MaxValue.empty();
    FHasDefaults = FHasDefaults || !copy.DefaultValue.empty();
    if (!FOptions.IsTemporary) {
      copy.OriginName.reserve(FTableName.size() + 1 + copy.FieldName.size());
      copy.OriginName.assign(FTableName).append(1, '.').append(copy.FieldName);
      if (copy.OriginName.size() > MaxFieldOriginLength) copy.OriginName.resize(MaxFieldOriginLength);
      copy.OriginFieldNumber = copy.FieldNumber;
      copy.OriginDatabase = database;
    }
  }
  FFields = std::make_unique<TFieldLookup>(std::span<const TFieldDescriptor>(FFieldDescs), ErrorArgs());
  FAccess = std::make_unique<TFieldAccess>(FLocale, ErrorArgs());
}

void TDataCursor::ClearState() {
  FPosition = TCursorPosition();
  FRecordNumber = 0;
  FRange.Clear();
  FRangeStart = 0;
  FRangeEnd = 0;
  FVisibleCount = 0;
  FVisibleRecords.SetSize(0);
  RecordSetChanged();
}

void TDataCursor::Close(bool discard) {
  if (!IsOpen()) return;
  FSpareRecordIndexes.reset();
  FParkedIndex.reset();
  FDeferredKeys.reset();
  TDataTable* table = FTable;
  const bool wasReadLocked = FReadLocked;
  FFilters.clear();
  FFilteredMode = false;
  FRangeRecords.SetSize(0);
  FFilterKeys.Clear();
  FFilterSetsValid = false;
  FProgressCallback = nullptr;
  FProgressData = nullptr;
  ClearReportCallbacks();
  // Open BLOB values point at the table's descriptors; their unwritten
  // changes are dropped.
  FreeAllBlobs(true);
  ClearState();
  FSearch.reset();
  FStore.reset();
  FKeys.reset();
  FKeyFieldDescs.clear();
  FIndexNumber = 128;
  FIndexName.clear();
  FCurrentRecord.clear();
  FEditRecord.clear();
  FReadDepth = 0;
  FReadLocked = false;
  FUnread = false;
  FTable = nullptr;
  ClearOwnFields();
  FAccess.reset();
  FFields.reset();
  FFieldDescs.clear();
  FHasAutoInc = false;
  FHasValidation = false;
  FHasDefaults = false;
  FLocale = 0;
  FRecordSize = 0;
  // The next table may have other parameters; reopened, this one is read
  // again.
  FTextParams.Reset();
  auto closeTable = [&] {
    FDirectory.CloseTable(*table, discard, FOptions.TableOpenOption, FOptions.NaturalOrderOnOpen,
                          FOptions.IsTemporary);
  };
  try {
    if (wasReadLocked) table->ReleaseReadLock();
  } catch (...) {
    // The table is given back all the same; the unlock's failure passes on.
    closeTable();
    throw;
  }
  closeTable();
}

// ---- Change detection ---------------------------------------------------------------

void TDataCursor::SaveChangeCounters() {
  FDataChangeCount = Table().GetDataChangeCount();
  FIndexChangeCount = Table().GetIndexChangeCount();
  FBlobChangeCount = Table().GetBlobChangeCount();
}

bool TDataCursor::TableChanged() {
  if (FOptions.Exclusive || FNoLocking) return false;
  return FDataChangeCount != Table().GetDataChangeCount() || FIndexChangeCount != Table().GetIndexChangeCount() ||
         FBlobChangeCount != Table().GetBlobChangeCount();
}

void TDataCursor::ResyncIfChanged() {
  if (FSuppressChangeDetection || !TableChanged()) return;
  Resync();
}

void TDataCursor::Resync() {
  SaveChangeCounters();
  // Open has not selected an index yet: it positions the cursor itself.
  if (!IsNaturalOrder() && FSearch == nullptr) return;
  RebuildFilterState();
  ResyncPosition();
}

void TDataCursor::Refresh() {
  TReadBracket bracket(*this);
  // Without strict change detection the bracket compares only the counters
  // in memory, which another session's or process's writes do not move:
  // the read lock shows them.
  if (AcquireReadLock() || TableChanged()) Resync();
}

bool TDataCursor::StrictChangeDetection() const {
  return FDirectory.Session.StrictChangeDetection;
}

bool TDataCursor::AcquireReadLock() {
  if (FOptions.Exclusive || FNoLocking || FReadLocked || FTable == nullptr) return false;
  // Another cursor of this table holds the lock and gives it back itself;
  // taking it over would let this cursor's unlock end the other's hold.
  if (FTable->HoldsReadLock()) return false;
  const bool changed = FTable->AcquireReadLock();
  FReadLocked = true;
  return changed;
}

void TDataCursor::ReleaseReadLock() {
  if (!FReadLocked) return;
  FReadLocked = false;
  Table().ReleaseReadLock();
}

void TDataCursor::BeginRead() {
  if (FTable == nullptr) Raise(err::InvalidHandle);
  if (FReadDepth++ > 0) return;
  // A cursor opened without reading is positioned by its first read.
  const bool unread = std::exchange(FUnread, false);
  try {
    if (StrictChangeDetection()) {
      const bool changed = AcquireReadLock();
      if (changed || unread || TableChanged()) Resync();
    } else if (unread) {
      Resync();
    } else {
      ResyncIfChanged();
    }
  } catch (...) {
    EndRead();
    throw;
  }
}

void TDataCursor::EndRead() noexcept {
  if (FReadDepth == 0 || --FReadDepth > 0) return;
  if (FReadLockHolds > 0) return;
  try {
    ReleaseReadLock();
  } catch (...) {
    // The lock goes with its description at the latest; a read that
    // succeeded is not turned into a failure by its unlock.
  }
}

TDataCursor::TReadLockHold::TReadLockHold(TDataCursor& cursor) : FCursor(cursor) { ++FCursor.FReadLockHolds; }

TDataCursor::TReadLockHold::~TReadLockHold() {
  if (--FCursor.FReadLockHolds > 0 || FCursor.FReadDepth > 0) return;
  try {
    FCursor.ReleaseReadLock();
  } catch (...) {
    // As at the end of a read bracket: the lock goes with its description
    // at the latest.
  }
}

// ---- Locks and flushing -------------------------------------------------------------------

void TDataCursor::AcquireWriteLock() {
  FUnread = false;
  if (FOptions.Exclusive || FNoLocking) return;
  if (Table().AcquireWriteLock() || TableChanged()) Resync();
}

void TDataCursor::ReleaseWriteLock() {
  if (FOptions.Exclusive || FNoLocking) return;
  Table().ReleaseWriteLock();
}

void TDataCursor::LockRecord(std::int32_t recordNumber) {
  if (FOptions.Exclusive || FNoLocking) return;
  TReadBracket bracket(*this);
  if (recordNumber == 0) recordNumber = CurrentRecordNumber();
  bool changed = false;
  try {
    changed = Table().LockRecord(recordNumber);
  } catch (...) {
    FReadLocked = true;
    throw;
  }
  // The table keeps the read lock it took for the change check, granted
  // or not: the bracket gives it back.
  FReadLocked = true;
  if (changed || TableChanged()) Resync();
}

void TDataCursor::UnlockRecord(std::int32_t recordNumber) {
  if (FOptions.Exclusive || FNoLocking) return;
  Table().UnlockRecord(recordNumber);
}

void TDataCursor::FlushBuffers(const TCursorFlushOptions& options) {
  // An exclusive cursor keeps its changes in the cache, as nobody else
  // reads the table; but with forced flush on a post that returned must
  // be on disk. The engine's own copies are made durable whole, when they
  // take the table's place; temporary tables, and tables whose changes are
  // dropped at close, are never meant to last.
  TDataTable& table = Table();
  const auto durablePost = [&] {
    return table.ForceBufferFlush() && !FOptions.Internal && !table.Temporary && !table.DiscardOnClose;
  };
  if (!FOptions.Exclusive || options.Force || durablePost()) {
    table.FlushBuffers(options.Discard, options.DataHeaderChanged, options.IndexHeaderChanged,
                       options.BlobHeaderChanged, false);
  } else {
    table.MarkHeadersChanged(options.DataHeaderChanged, options.IndexHeaderChanged, options.BlobHeaderChanged);
    table.FlushWhenCachesOutgrown();
  }
  SaveChangeCounters();
}

// ---- Header values ---------------------------------------------------------------------------

std::int32_t TDataCursor::GetTableRecordCount() { return Table().GetRecordCount(); }
std::int16_t TDataCursor::GetBlobFieldCount() { return Table().GetBlobFieldCount(); }
std::int32_t TDataCursor::GetIndexPageSize() { return Table().GetIndexPageSize(); }
std::int32_t TDataCursor::GetBlobBlockSize() { return Table().GetBlobBlockSize(); }

const TIndexDescriptor& TDataCursor::GetIndexDesc(std::uint8_t number) { return Table().GetIndexDef(number); }

}  // namespace tarn
