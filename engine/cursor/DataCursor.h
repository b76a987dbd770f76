// One open view of one table: its own position, active index, range and
// record buffers over the shared TDataTable that every cursor of the table
// in the process uses. A thin facade: the B-tree (TBTreeSearch over a
// TIndexFilePageStore), the position (TCursorPosition), field values
// (TFieldAccess, TFieldLookup) are parts it owns and passes calls on to.
//
// The code is split by concern: DataCursor.cpp (opening, closing, change
// detection, locks, flushing, header values), CursorNavigation.cpp (index
// selection, moving, ranges, visibility, counts), CursorRecords.cpp
// (reading records, bookmarks, field values), CursorFind.cpp (find and
// locate), CursorWrites.cpp and CursorWriteFrame.cpp (record writes, their
// triggers and record-error answers), CursorBlobs.cpp (BLOB values),
// CursorTextIndex.cpp (full-text words and text search), CursorFilters.cpp
// (filters, the record set, key-range counts and bitmaps),
// CursorFilterText.cpp (filter texts, refreshed filters, build time),
// CursorKeyRanges.cpp (the index for a column, the keys that bound a
// comparison's entries), CursorOptimizer.cpp (how far indexes answer a
// filter, its estimates and the order of AND operands),
// CursorDefaultIndexes.cpp and CursorTableHeader.cpp (what Open completes,
// and the header of an open or closed table), CursorIndexAdmin.cpp (adding
// and deleting indexes), CursorAlterTable.cpp and CursorAlterRebuild.cpp
// (altering a table), CursorResultFields.cpp (an own field list with
// computed fields, as a live SQL result shows).
//
// Every public positioning and reading operation runs inside a read
// bracket: with the session's StrictChangeDetection it takes the table read
// lock and resynchronises when another process changed the table; without
// it, it resynchronises when the table's in-memory change counters moved,
// and a cache miss takes the read lock (TCacheCursor::AcquireReadLock),
// held to the end of the bracket. The bracket always releases the lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/base/FormatSettings.h"
#include "engine/base/RecordsBitmap.h"
#include "engine/cursor/BlobBufferList.h"
#include "engine/cursor/BTreeSearch.h"
#include "engine/cursor/CollationTable.h"
#include "engine/cursor/CursorPosition.h"
#include "engine/cursor/DataLostAsker.h"
#include "engine/cursor/DeferredIndexKeys.h"
#include "engine/cursor/FieldAccess.h"
#include "engine/cursor/FieldLookup.h"
#include "engine/cursor/Filter.h"
#include "engine/cursor/FilterKeyList.h"
#include "engine/cursor/FilterServices.h"
#include "engine/cursor/IndexFilePageStore.h"
#include "engine/cursor/IndexKey.h"
#include "engine/cursor/KeyFieldShape.h"
#include "engine/cursor/KeyRange.h"
#include "engine/cursor/ProgressReporter.h"
#include "engine/cursor/RangeKeys.h"
#include "engine/cursor/RecordBufferPool.h"
#include "engine/cursor/ScanReadAhead.h"
#include "engine/expr/Evaluator.h"
#include "engine/cursor/TextIndex.h"
#include "engine/cursor/TextTransferValues.h"
#include "engine/storage/CacheCursor.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/EngineHooks.h"
#include "engine/storage/IndexDescriptor.h"
#include "engine/storage/RecordRun.h"

namespace tarn {

class TBlobBuffer;
class TKeptIndexPages;
struct TSlotRepair;
class TRecord;
class TRecordPin;
class TRecordIndexes;
class TEngineFile;
struct TTableProperties;
class TTextIndexKeys;
struct TAlterTableArguments;
enum class TAlterWay : std::uint8_t;

struct TCursorOpenOptions {
  // The table is opened for this cursor alone: no table locks, no change
  // detection.
  bool Exclusive = false;
  bool ReadOnly = false;
  // Select natural record order instead of the primary index.
  bool NaturalOrderOnOpen = false;
  // Result and work tables of the SQL engine.
  bool IsTemporary = false;
  // An exclusive table's changed buffers are dropped at its last close.
  bool DiscardOnClose = false;
  // The cursor does not count as a user of the shared table.
  bool TableOpenOption = false;
  // A cursor of the engine's own (alter, copy, optimise): its writes run
  // no triggers and are not offered to the record-error handler.
  bool Internal = false;
  // Open reads nothing of the table: it selects its index and leaves the
  // cursor before the first record without looking, and the cursor's first
  // read takes the read lock, checks the table for other processes'
  // changes and positions it. Until then an index switch only selects the
  // index. For a statement's table that the statement positions when it
  // runs (a cached statement opening its tables again).
  bool PositionAtFirstRead = false;
};

// One bound of a range over the active index. A bound without a key or a
// record is open. FieldCount 0 takes all key fields; 1 .. key fields - 1
// takes the leading fields and pads the rest, the start with the lowest
// values, the end with the highest (an index that is not unique always
// pads its RecordID suffix).
struct TRangeBound {
  // A key image of the active index (key length bytes) ...
  const std::uint8_t* Key = nullptr;
  // ... or a record buffer of the table's record size to build one from.
  const std::uint8_t* Record = nullptr;
  std::uint32_t FieldCount = 0;
};

struct TRangeOptions {
  TRangeBound Start;
  TRangeBound End;
};

struct TCursorFlushOptions {
  // Write even an exclusive cursor's table now.
  bool Force = false;
  // Drop the buffers after writing them.
  bool Discard = false;
  bool DataHeaderChanged = false;
  bool IndexHeaderChanged = false;
  bool BlobHeaderChanged = false;
};

// A locate over chosen fields of the table.
struct TLocateOptions {
  // Table field numbers, in the order their values are matched; at most
  // the key fields of an index.
  std::span<const std::int16_t> Fields;
  // Not 0: the last field is a string matched over its first PartialLength
  // characters.
  std::uint32_t PartialLength = 0;
  // Strings match in any letter case (only an index that ignores case
  // serves).
  bool CaseInsensitive = false;
};

// How OpenBlob opens a value: Read and Snapshot buffers refuse writes
// (silently), and a Snapshot is never written back.
enum class TBlobOpenMode : std::uint8_t { Read = 1, ReadWrite = 2, Snapshot = 3 };

struct TBlobOpenOptions {
  TBlobOpenMode Mode = TBlobOpenMode::Read;
  // The engine's own work (copying, emptying a deleted record): freed by
  // the next record write.
  bool FreeAfterWrite = false;
  // The field is a table field number, not a cursor field position.
  bool TableNumbering = false;
};

// Results of the record reads: engine error codes returned as values.
constexpr TEngineErrorCode ReadOK = 0;

class TDataCursor;

// Asked by an append that keeps its caller's RecordID, with the table write
// lock held: Admit before anything is stored (it raises to refuse the
// RecordID), Stored once the record is.
class IKeptRecordIDCheck {
 public:
  virtual void Admit(TDataCursor& cursor, std::int32_t recordID) = 0;
  virtual void Stored(TDataCursor& cursor, std::int32_t recordID) = 0;

 protected:
  ~IKeptRecordIDCheck() = default;
};

// How AppendRecord stores a new record.
struct TAppendOptions {
  // Stand the cursor on the new record.
  bool Reposition = true;
  // Keep the record number the caller's image holds in bytes 1-4.
  bool KeepRecordNumber = false;
  // Store auto-increment fields as the image holds them.
  bool SkipAutoInc = false;
  // Store the image's RecordID (bytes 5-8) instead of the table's next one;
  // the table's last RecordID becomes the larger of the two.
  bool KeepRecordID = false;
  // The caller guarantees that no unique index gets a duplicate.
  bool SkipUniqueChecks = false;
  bool ComputeHash = true;
  // The digest may wait for the record's first read (or a flush of the
  // table to disk) where the table allows it (a temporary table held in
  // memory): a caller that searches by digests does not ask for it.
  bool DeferHash = false;
  // Asked about a RecordID kept from the image (KeepRecordID or the
  // cursor's keep-caller-RecordIDs); none: the caller vouches for it.
  IKeptRecordIDCheck* RecordIDCheck = nullptr;
};

// How ModifyRecord stores the edited record.
struct TModifyOptions {
  // Under the pessimistic protocol, give the edit's record lock back.
  bool UnlockAfter = true;
  bool SkipUniqueChecks = false;
  bool Reposition = true;
};

// A filter for TDataCursor::AddFilter: a filter text, a prepared condition
// tree, or a record callback with its data object.
struct TAddFilterOptions {
  // A condition in the engine's expression language; when not empty it is
  // the filter's source, whatever else is given.
  std::string FilterText;
  // Options of a filter text: a trailing '*' in a compared string is an
  // ordinary character; = and <> with a string ignore letter case.
  bool NoPartialCompare = false;
  bool CaseInsensitive = false;
  TExpToken* Expression = nullptr;
  // The filter frees the tree.
  bool OwnsExpression = false;
  TRecordFilterCallback Callback;
  void* CallbackData = nullptr;
  // The callback reads the record's fields alone, never its RecordHash
  // bytes: a scan may then hand it rows whose digests are not worked out
  // yet (a canned result's), and read them where they lie.
  bool CallbackReadsFieldsOnly = false;
  bool EstimateCosts = true;
  // The filter is built only over the records of the filters before it
  // (the dataset's callback filter, the SQL engine's filters).
  bool RunsAfterOthers = false;
  // What the tree asks of the layers above while it is evaluated: the SQL
  // engine's conditions hold sub-queries, LASTAUTOINC, custom functions and
  // text searches over its own columns, which only the query answers.
  // nullptr: the cursor's own services, which know this table alone. The
  // services must outlive the filter.
  IExprEvaluationServices* Services = nullptr;
};

class TDataCursor : public TCacheCursor, public TDirectoryMember {
 public:
  explicit TDataCursor(TDataDirectory& directory);
  ~TDataCursor() override;
  TDataCursor(const TDataCursor&) = delete;
  TDataCursor& operator=(const TDataCursor&) = delete;

  // ---- Trigger record -----------------------------------------------------------
  // What the components hang on the cursor to show its record to trigger
  // and record-error handlers. It is freed first when the cursor goes, while
  // everything it may point into is still there.
  std::unique_ptr<THookWrapper> TriggerRecord;

  // ---- Opening and closing ------------------------------------------------------
  // 10031 while open. Keeps the file-name part without extension, cut to
  // 60 characters.
  void SetTableName(const std::string& name);
  void SetDisplayName(const std::string& name);
  const std::string& GetTableName() const { return FTableName; }
  std::string GetDisplayName() const { return FDisplayName.empty() ? FTableName : FDisplayName; }
  std::string GetDatabaseName() const { return FDirectory.GetDisplayName(); }
  TErrorArgs ErrorArgs() const { return {.Database = GetDatabaseName(), .Table = GetDisplayName()}; }

  // Opens the table and goes to the beginning of the primary index (or of
  // natural order). Nothing when open; on a failure the cursor is closed
  // again and the failure passes on.
  void Open(const TCursorOpenOptions& options = {});
  // Nothing when closed.
  void Close(bool discard = false);
  bool IsOpen() const { return FTable != nullptr; }
  bool IsExclusive() const { return FOptions.Exclusive; }
  bool IsReadOnly() const { return FReadOnly; }
  TDataTable& GetTable() const;

  // ---- Change detection -----------------------------------------------------------
  void SaveChangeCounters();
  // Another cursor or process changed the table since the counters were
  // saved; never for an exclusive cursor.
  bool TableChanged();
  // Saves the counters and re-finds the current record when TableChanged.
  void ResyncIfChanged();
  // The same, unconditionally.
  void Resync();
  // Takes the read lock, resynchronises when the table changed, releases
  // the lock.
  void Refresh();
  // While set (the SQL engine executing a statement) ResyncIfChanged does
  // nothing.
  void SetSuppressChangeDetection(bool value) { FSuppressChangeDetection = value; }

  // ---- TCacheCursor ---------------------------------------------------------------
  bool StrictChangeDetection() const override;
  bool AcquireReadLock() override;
  std::int32_t GetReadAheadCount(std::int32_t maximum, std::int32_t direction) override;
  std::int32_t GetBlobReadAheadCount(std::int32_t maximum) override;

  // ---- Locks and flushing -------------------------------------------------------------
  void ReleaseReadLock();
  // The table write lock; resynchronises when another process changed the
  // table.
  void AcquireWriteLock();
  void ReleaseWriteLock();
  // Record 0: the current record. 10258 when it cannot be had.
  void LockRecord(std::int32_t recordNumber);
  void UnlockRecord(std::int32_t recordNumber);
  // A shared cursor (or Force) writes the table's changed buffers; an
  // exclusive one only marks the named headers changed. Either way the
  // cursor's own change is not taken for another's afterwards.
  void FlushBuffers(const TCursorFlushOptions& options);

  // ---- Header values --------------------------------------------------------------------
  std::int32_t GetTableRecordCount();
  // The cursor's record buffers: the table's record image, followed by the
  // computed fields of an own field list (SetFieldDefinitions).
  std::uint16_t GetRecordSize() const { return static_cast<std::uint16_t>(FRecordSize + FComputedBytes); }
  // The fields GetFieldDesc addresses: the table's, or the cursor's own list.
  std::int32_t GetFieldCount() const {
    return static_cast<std::int32_t>(FOwnFields ? FOwnFieldDescs.size() : FFieldDescs.size());
  }
  std::int16_t GetBlobFieldCount();
  TLocaleId GetLocaleID() const { return FLocale; }
  std::int32_t GetIndexPageSize();
  std::int32_t GetBlobBlockSize();
  std::int32_t GetUsablePageSize() { return GetIndexPageSize() - 13; }
  std::int32_t GetUsableBlockSize() { return GetBlobBlockSize() - 18; }

  // ---- Index selection ----------------------------------------------------------------
  // Empty: the primary index; the active index's name in any letter case:
  // nothing. 10022 for a name the table has no index of, before anything
  // changes. The current record stays current; the range is cleared.
  void SetIndexName(const std::string& name);
  // 0 primary, 1 .. secondary count, 255 natural order; 10022 otherwise.
  void SetIndexNumber(std::uint8_t number);
  std::uint8_t GetIndexNumber() const { return FIndexNumber; }
  bool IndexExists(const std::string& name);
  bool HasRecordIDPrimaryIndex();
  std::int32_t GetSecondaryIndexCount();
  // Write (overwrite) an index definition in the table; the active index's
  // is loaded again, the current record staying current.
  void SetIndexDef(std::uint8_t number, const TIndexDescriptor& definition);
  void UpdateIndexDef(std::uint8_t number, const TIndexDescriptor& definition);
  const std::string& GetIndexName() const { return FIndexName; }
  bool IsNaturalOrder() const { return FIndexNumber == NaturalOrderIndex; }
  // 4 in natural order (a record number).
  std::uint16_t GetKeyLength() const;
  // The key of record (a buffer of the record size) in the active index,
  // into key (a key buffer). REQUIRES: index order.
  void BuildKey(std::span<const std::uint8_t> record, std::uint8_t* key) const;

  // ---- Navigation ----------------------------------------------------------------------
  // On the first visible record with BOF set; empty: BOF, EOF, position 0.
  void SetToBegin();
  // On the last visible record with EOF set.
  void SetToEnd();
  // n visible records forwards (backwards); running past an end stops on
  // the last record reached and sets EOF (BOF).
  void MoveBy(std::int32_t n);
  bool AtBOF() const { return FPosition.AtBOF(); }
  bool AtEOF() const { return FPosition.AtEOF(); }
  // 1-based position of the current entry in the whole active index; 0
  // when there is none (and always in natural order).
  std::int32_t GetPosition() const { return FPosition.GetPosition(); }
  // Records the cursor sees: the range's size, or the records of the record
  // set in natural order and with active filters; never below 0.
  std::int32_t GetRecordCount() const;
  // The current record's number within the range and the filters; 0
  // without one. With filters and no sorted key list the visible entries
  // before it are walked.
  std::int32_t GetRecNo() const;
  // The physical record number of the current record; 0 without one.
  std::int32_t GetRecordNumber() const;
  // A record is visible when it is not deleted and, in natural order or
  // with active filters, lies in the record set.
  bool IsRecordVisible(std::int32_t recordNumber, std::span<const std::uint8_t> record) const;

  // ---- Ranges -------------------------------------------------------------------------------
  // Limits the cursor to the keys between the bounds of the active index;
  // a missing bound is open. REQUIRES: index order.
  void SetRange(const TRangeOptions& options);
  void ResetRange();
  bool IsRangeActive() const { return FRange.IsActive(); }

  // ---- Records --------------------------------------------------------------------------------
  // Copies the current record into buffer (the record size): 0, or 8709
  // with no record, 8705 at BOF, 8706 at EOF with the buffer zeroed. In the
  // gap a record left (another cursor deleted it), the record beside the
  // gap is the current one, and once read the cursor stands on it.
  // With lock an edit starts: the current record becomes the edit record,
  // and buffer (the record as the caller last read it) must carry its
  // RecordHash, else 8708. Under the pessimistic protocol the record is
  // locked first (10258 when it cannot be) and unlocked again on 8708.
  TEngineErrorCode GetCurrentRecord(std::uint8_t* buffer, bool lock = false);
  // The record an edit started on.
  std::span<const std::uint8_t> EditRecord() const { return FEditRecord; }
  // The next (prior) visible record, into buffer when given: 0, or 8706
  // (8705) with the buffer zeroed. From the gap a record left it is the
  // record after (before) the gap.
  TEngineErrorCode GetNextRecord(std::uint8_t* buffer);
  TEngineErrorCode GetPriorRecord(std::uint8_t* buffer);
  // The current record as last fetched (the record size).
  std::span<const std::uint8_t> CurrentRecord() const { return FCurrentRecord; }
  // 8705, 8706 and 8709 with the table's name, for callers that raise.
  [[noreturn]] void RaiseReadResult(TEngineErrorCode code) const;

  // ---- Bookmarks -------------------------------------------------------------------------------
  // Natural order: the record number (4 bytes); index order: the current
  // key over the key length, zeros without one.
  std::vector<std::uint8_t> GetBookmark() const;
  // Goes to the bookmarked record; when it is gone or hidden, into the gap
  // where it was, beside the nearest visible record after it (before it,
  // when none follows). True when acceptNearest or the record reached
  // carries the bookmark.
  bool SetToBookmark(std::span<const std::uint8_t> bookmark, bool acceptNearest);
  // -1, 0, 1: the order of a and b in the active index.
  int CompareBookmarks(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) const;

  // ---- Field values and descriptors ---------------------------------------------------------
  // Through the cursor's descriptor copies (the table's fields, or its own
  // list once one is installed), by position 1 .. count; GetFieldValue
  // answers whether the field is null.
  bool GetFieldValue(std::int32_t field, std::span<const std::uint8_t> record, std::uint8_t* value = nullptr) const;
  void SetFieldValue(std::int32_t field, std::span<std::uint8_t> record, bool isNull, bool force,
                     const std::uint8_t* value) const;
  const TFieldDescriptor& GetFieldDesc(std::int32_t field) const { return CursorFields().GetAt(field); }
  const TFieldDescriptor& GetFieldDescByName(const std::string& name) const {
    return CursorFields().GetByName(name);
  }
  bool HasField(const std::string& name) const { return CursorFields().HasField(name); }
  // The table's fields, whatever list the cursor shows (see below): its
  // descriptor of that name (RecordID and RecordHash included), or nullptr.
  const TFieldDescriptor* FindTableFieldDesc(const std::string& name) const { return FFields->FindByName(name); }
  // -1 RecordID, -2 RecordHash, 0 when the table has no such field.
  std::int32_t GetTableFieldNumber(const std::string& name) const { return FFields->GetFieldNumber(name); }
  // The table's descriptor of a table field number (-1, -2: the system
  // fields); 9985 naming the number when the table has none.
  const TFieldDescriptor& GetTableFieldDesc(std::int32_t number) const { return FFields->GetByNumber(number); }
  std::int32_t GetTableFieldCount() const { return static_cast<std::int32_t>(FFieldDescs.size()); }
  // Through the table's descriptor of a table field number.
  bool GetTableFieldValue(std::int16_t number, std::span<const std::uint8_t> record,
                          std::uint8_t* value = nullptr) const;
  void SetTableFieldValue(std::int16_t number, std::span<std::uint8_t> record, bool isNull,
                          const std::uint8_t* value) const;
  const TIndexDescriptor& GetIndexDesc(std::uint8_t number);
  // ---- Origin of a cursor field (CursorRecords.cpp) ----
  // The table field behind the cursor field of that name: nullptr for a
  // field without one (a computed column, a system field); 9985 when the
  // cursor has no such field.
  // Dataset searches name cursor fields but locate by table field number.
  const TFieldDescriptor* GetOriginFieldDesc(const std::string& name) const;
  // Summaries of the field list: an auto-increment field, a field with a
  // required flag or a minimum or maximum, a field with a default.
  bool HasAutoInc() const { return FHasAutoInc; }
  bool HasValidation() const { return FHasValidation; }
  bool HasDefaults() const { return FHasDefaults; }
  const TFieldAccess& FieldAccess() const { return *FAccess; }

  // ---- Own field lists and computed fields (CursorResultFields.cpp) ----
  // A live SQL result shows its select list through the table's own cursor:
  // the list replaces the fields GetFieldDesc, GetFieldValue and
  // SetFieldValue address, while the table lookups above, the keys, the
  // record writes and the filters keep working on the table's fields. A
  // field of the list taken from the table keeps that field's record offset
  // (and a RecordID or RecordHash column is that system field); a computed
  // field carries its expression tree (a TExpToken owned by the caller, who
  // keeps it alive while the list is installed) and takes room after the
  // table's record image, so the cursor's record size grows.
  //
  // Installs copies of fields (1 .. 1,024 of them: 9492 otherwise) as the
  // cursor's own list, replacing any list installed before, after checking
  // them as table fields are checked (offsets kept, computed fields
  // allowed; 10000 for a computed BLOB field, whose value a record cannot
  // hold); 9477 when the record would pass the largest record size.
  // Nothing changes on a refusal. Computed fields read table columns by
  // table field number; their trees ask services (nullptr: the cursor's
  // own) for what lies above the cursor. The current record gets its
  // computed values at its next read. The list lasts until the cursor
  // closes. 11014 on a closed cursor.
  void SetFieldDefinitions(std::span<const TFieldDescriptor> fields, IExprEvaluationServices* services = nullptr);
  // The same, installing the fields given rather than copies of them.
  void SetFieldDefinitions(std::vector<TFieldDescriptor>&& fields, IExprEvaluationServices* services = nullptr);
  // An own field list as SetFieldDefinitions left it installed, checked
  // and laid out. Taken from one cursor it can be given whole to another
  // cursor of a table whose fields are the same, without being made and
  // checked again.
  struct TOwnFieldList {
    std::vector<TFieldDescriptor> Descs;
    std::unique_ptr<TFieldLookup> Lookup;
    std::uint16_t ComputedBytes = 0;
    bool HasComputedFields = false;
    IExprEvaluationServices* Services = nullptr;
    // The table record size it was laid out after.
    std::uint32_t TableRecordSize = 0;
  };
  // Moves the installed own list out (an empty list without one); the
  // cursor shows its table's fields again.
  TOwnFieldList TakeOwnFields();
  // Installs a list taken with TakeOwnFields. REQUIRES: the cursor is open
  // on a table whose fields are those the list was made from.
  void GiveOwnFields(TOwnFieldList&& list);
  // Moves at every install or removal of an own list: what a caller noted
  // after installing its list tells whether the list is still that one.
  std::uint32_t OwnFieldsVersion() const { return FOwnFieldsVersion; }
  // Evaluates every computed field of the own list over image and stores
  // the results (NULL as null). Nothing without computed fields, for an
  // image without room for them (the table's own record image, as record
  // writes handle it), and while a computation is running already. The
  // cursor runs it for every record it reads and, through the field
  // access, after every write of a field that is not computed.
  void ComputeFields(std::span<std::uint8_t> image);

  // ---- Find and locate --------------------------------------------------------------------------
  // Each search stands on the entry equal to the search key or, when there
  // is none, on the nearest one after it inside the range (the last record,
  // with EOF, when none is after it). Found means the entry reached equals
  // the key over the searched bytes, never that it merely lies below.
  //
  // The key of record in the active index over its first fieldCount key
  // fields (0: all; the RecordID suffix of an index that is not unique
  // never counts). False for a null record. REQUIRES: index order.
  bool FindKeyFields(const std::uint8_t* record, std::uint32_t fieldCount = 0);
  // Goes to the record whose key field values equal record's; its copy into
  // outRecord (the record size) when given. Absent: the cursor stays.
  bool FindRecordByKey(const std::uint8_t* record, std::uint8_t* outRecord = nullptr);
  // The first record whose located fields equal those of values (a record
  // buffer), through the first index led by those fields. A miss answers
  // false on the nearest record after. Fields no index serves, or a range
  // on another index, are located through a temporary filter in the
  // cursor's order; a miss there leaves the cursor where it was.
  bool Locate(const TLocateOptions& options, const std::uint8_t* values, std::uint8_t* outRecord = nullptr);
  // The first index (primary, then the secondary indexes) led by fields
  // in order, with the letter-case option asked for when a field is a
  // string.
  std::optional<std::uint8_t> FindIndexForFields(std::span<const std::int16_t> fields, bool caseInsensitive);

  // ---- Writing records (CursorWrites.cpp) -----------------------------------------------
  // Each runs under the table write lock, keeps every index in step with
  // the record and flushes. 11013 for a read-only cursor. A write that
  // fails takes back what it changed in the cached buffers, so that no
  // later flush writes half of it.
  //
  // Stores image (the record size) as a new record in the first free slot;
  // on return bytes 1-4 of image hold its record number. 9729 naming the
  // index when a unique key is taken, before anything changes.
  void AppendRecord(std::uint8_t* image, const TAppendOptions& options = {});
  // Holds back the primary index's keys of the appends that follow until
  // InsertDeferredKeys puts them in, in key order (TDeferredIndexKeys), for
  // a table only appended to meanwhile whose primary index nobody reads (a
  // canned result being made): a change or delete meanwhile raises
  // std::logic_error.
  void DeferPrimaryKeys();
  void InsertDeferredKeys();
  // The RecordIDs of the table's records, read slot by slot: for a caller
  // that holds the write lock (an IKeptRecordIDCheck) or the table alone.
  std::unordered_set<std::int32_t> ReadRecordIDs();
  // Replaces the record of the current edit (GetCurrentRecord with lock)
  // by image. Under the optimistic protocol 8708 when the record changed
  // since the edit started. On failure the edit goes on: its record stays,
  // and so does the record lock of a pessimistic edit.
  void ModifyRecord(const std::uint8_t* image, const TModifyOptions& options = {});
  // Deletes the current record; image is the record as the caller last
  // read it: 8708 when its RecordHash no longer matches (not checked on an
  // exclusive cursor). With reposition the cursor moves to the next visible
  // record.
  void DeleteRecord(const std::uint8_t* image, bool reposition = true);
  // Ends an edit without writing; a pessimistic edit's lock is given back.
  void CancelRecord();

  // ---- Filters (CursorFilters.cpp) -------------------------------------------------------
  // Up to 64 filters narrow what the cursor sees, in natural and in index
  // order. Each active filter keeps the records that pass it; the cursor
  // ANDs them with its range into the record set it walks and counts. A
  // record written or deleted through this cursor updates them; changes by
  // others, a new range or a changed filter list rebuild them.
  //
  // Adds an inactive filter of exactly one source: the filter text when
  // given, else the prepared tree, else the callback. 9482 past 64
  // filters; 10051 without a source and for a text that does not parse,
  // names no field of the table or is no condition. Nothing is added on
  // an error. A filter that runs after the others is placed last; one that
  // does not, before the first that does.
  TFilter& AddFilter(const TAddFilterOptions& options);
  // nullptr: every filter of the cursor. 10050 for a filter the cursor
  // does not hold, with nothing changed. Each rebuilds the record set and
  // stands the cursor before its first record.
  void DropFilter(TFilter* filter);
  void ActivateFilter(TFilter* filter);
  void DeactivateFilter(TFilter* filter);
  std::size_t GetFilterCount() const { return FFilters.size(); }
  // At least one filter is active, or the cursor is in natural order: the
  // cursor walks its record set.
  bool IsFilteredMode() const { return FFilteredMode; }
  // Keys of the record set held sorted in memory (0 when the set is not
  // small enough for a key list).
  std::size_t GetFilterKeyCount() const { return FFilterKeys.Size(); }
  // Entries of the active index between low and high (key images, both
  // inclusive); 0 when low lies above high. REQUIRES: index order.
  std::int32_t CountKeyRange(const std::uint8_t* low, const std::uint8_t* high);
  // The records of those entries, in a bitmap the caller sized to the
  // record slots; every other bit is cleared.
  // With accept, only the entries whose keys it accepts.
  void BitmapFromKeyRange(const std::uint8_t* low, const std::uint8_t* high, TRecordsBitmap& bitmap,
                          const TKeyTest& accept = {});
  // The same records as a list in record-number order.
  void RecordsFromKeyRange(const std::uint8_t* low, const std::uint8_t* high, std::vector<std::int32_t>& records,
                           const TKeyTest& accept = {});
  // Record slots of the data file, deleted ones included.
  std::int32_t GetPhysicalRecordCount();
  // Reads records in record-number order and clears the bit of each that
  // is deleted or fails test: every slot in AllRecords mode, the set bits
  // in Restricted mode. A record another writer changed meanwhile (8708)
  // fails; any other error ends the scan. The table read lock is given up
  // at intervals so that writers of other processes are not kept waiting.
  using TRecordTest = std::function<bool(std::span<const std::uint8_t> record, std::int32_t recordNumber)>;
  // TestsDigest: whether test reads the record's digest (an expression
  // naming RecordHash, a callback given the whole image). FieldsOnly: test
  // reads nothing of the image but its field values (an expression), so it
  // is given the record where it lies, not a copy.
  void ScanFilterBitmap(TRecordsBitmap& bitmap, const TRecordTest& test, TFilterBuildMode mode,
                        bool testsDigest = true, bool fieldsOnly = false);
  // The same for a list of record numbers: those deleted or failing test
  // leave it. Test reads field values only.
  void ScanFilterList(std::vector<std::int32_t>& records, const TRecordTest& test);
  // Clears the bits of deleted records.
  void ClearDeletedRecords(TRecordsBitmap& bitmap);
  // What an evaluation of a filter tree over record (a record image, or
  // nullptr for the parts that read no column) works with.
  TEvaluationContext FilterEvaluationContext(const std::uint8_t* record);
  // The field callback of filter trees and computed fields: the value of
  // the table field the column names by number, in record.
  void ReadFilterFieldValue(const void* record, TExpToken& column) const;
  // The progress of record scans; a null routine clears it.
  void SetProgressCallback(void* data, TProgressCallback callback);
  // ---- Key ranges (CursorKeyRanges.cpp) ----
  // The active index, its range and the position are put back as they were
  // when the guard goes, also on failure; ranges and counts may switch the
  // index meanwhile. A read bracket is held for the guard's life, so that
  // another process's change is caught before the index is switched.
  class TActiveIndexGuard;
  // Makes the first index (the primary, then the secondary ones in number
  // order) whose first key field is table field number field active without
  // moving; unless anyCase or the field is no string, the index's letter-case
  // option must be caseInsensitive. False, nothing changed, when none fits.
  bool SelectIndexForField(std::int16_t field, bool caseInsensitive, bool anyCase = false);
  // The bounds of the entries of the active index for which the first key
  // field compares by opcode (=, <>, >, <, >=, <=, BETWEEN, NOT BETWEEN)
  // with the value whose key keys.Low holds (see TRangeKeys). includeNull
  // keeps NULL keys in ordering ranges; partialLength n > 0 compares only
  // the first n characters of a text; keySize is the field's key size.
  void BuildRangeKeys(TOpcode opcode, TEngineDataType type, bool includeNull, bool valueIsNull, TRangeKeys& keys,
                      std::uint32_t partialLength, std::uint32_t keySize);
  // Entries (their records) inside keys' range.
  std::int32_t CountRangeKeys(const TRangeKeys& keys);
  void BitmapFromRangeKeys(const TRangeKeys& keys, TRecordsBitmap& bitmap);
  // The next (prior) key in index order after every key equal to copy over
  // its first precision bytes, into key (a copy of copy). Text under a
  // locale has no such key (see TRangeKeys): false, as for a key already
  // the highest (lowest) the field can hold.
  bool NextKey(std::uint8_t* key, const std::uint8_t* copy, std::uint32_t precision, TEngineDataType type);
  bool PriorKey(std::uint8_t* key, const std::uint8_t* copy, std::uint32_t precision, TEngineDataType type);
  // One step up (down) in index order at byte position, carrying to the
  // left within the first key field; false, with the first length bytes
  // made the highest (lowest), when the field is at its highest (lowest).
  bool IncrementKeyByte(std::uint8_t* key, std::uint32_t position, std::uint32_t length);
  bool DecrementKeyByte(std::uint8_t* key, std::uint32_t position, std::uint32_t length);
  // The data type (descending flag) of the key field covering a byte
  // position of the active index's keys; 0 (false) in the suffix.
  TEngineDataType GetKeyByteType(std::uint32_t position) const;
  bool IsKeyByteDescending(std::uint32_t position) const;
  // From position to the end of the key: the lowest (highest) bytes in
  // index order, null flags included; the text of a string field gets the
  // locale's lowest (highest) character.
  void PadLowKey(std::uint8_t* key, std::uint32_t position);
  void PadHighKey(std::uint8_t* key, std::uint32_t position);
  void SetLowestKey(std::uint8_t* key) { PadLowKey(key, 0); }
  void SetHighestKey(std::uint8_t* key) { PadHighKey(key, 0); }
  // The table locale's characters in collation order.
  const TCollationTable& Collation();
  std::uint8_t GetCollationPosition(std::uint8_t c) { return Collation().GetPosition(c); }
  std::uint8_t NextCollationChar(std::uint8_t c) { return Collation().Next(c); }
  std::uint8_t PriorCollationChar(std::uint8_t c) { return Collation().Prior(c); }
  bool IsLowestChar(std::uint8_t c) { return Collation().IsLowest(c); }
  bool IsHighestChar(std::uint8_t c) { return Collation().IsHighest(c); }
  // The key of constant (of the column's type) as the first key field of
  // the active index would hold it, into key; a NULL constant leaves the
  // key zero.
  void BuildConstantKey(const TFieldDescriptor& field, const TExpToken& constant, std::uint8_t* key) const;
  // The records of the full-text index whose field holds every search word
  // that is not a stop word (a word ending in '*' as the beginning of a
  // word); with no such word, every record of bitmap stays. Answers
  // whether a search word was looked up.
  bool TextSearchRecords(std::int16_t field, std::string_view search, TRecordsBitmap& bitmap);

  // ---- Filter optimisation (CursorOptimizer.cpp) ----
  // How far indexes answer condition (0 none, 1 partly, 2 wholly), written
  // into every node with, when estimate, the records it selects and the
  // bytes read to find them. The active index is the same afterwards.
  std::uint8_t OptimizeCondition(TExpToken& condition, bool estimate);
  static std::uint8_t GetAndOptimizeLevel(std::uint8_t a, std::uint8_t b);
  static std::uint8_t GetOrOptimizeLevel(std::uint8_t a, std::uint8_t b);
  // Moves the better served and cheaper operands of every AND chain first;
  // true when anything moved.
  bool ReorderAndConditions(TExpToken& condition, bool estimate);
  // The operands of the AND chain under token (token itself when it is no
  // AND), each with its depth below the AND that is reordered.
  static void CollectAndOperands(TExpToken& token, std::int32_t depth, std::vector<TExpToken*>& operands);
  static TExpToken* ChooseBetterCondition(TExpToken* a, TExpToken* b, bool estimate);
  // Entries of the active index a comparison of column with constant
  // (nullptr: NULL) selects.
  std::int32_t EstimateComparison(TOpcode opcode, const TFieldDescriptor& column, std::uint32_t partialLength,
                                  const TExpToken* constant);
  // Records the full-text index finds for the search words of search in
  // field: the fewest of any word, 0 without a word.
  std::int32_t EstimateTextSearch(std::int16_t field, std::string_view search);

  // ---- Filter texts, refreshed filters, build time (CursorFilterText.cpp) ----
  // Evaluates the constants of filter's tree that are bound to expressions
  // of other tables anew, from record (a row of those tables, read through
  // fieldCallback for query, with the services the filter was added
  // with), then rebuilds the filter's records, the record set and the key
  // list and stands the cursor before its first record. 10050 for a filter
  // the cursor does not hold.
  void RefreshFilter(TFilter& filter, const std::uint8_t* record, TFieldCallback fieldCallback, IExprQuery* query);
  // For a filter that is never activated, so that the caller walks its
  // records itself: the filter's records built, for the values its bound
  // constants hold now (TFilter::ResolveReferences), as they would be were
  // it the cursor's only active filter. The cursor's record set and
  // position stay as they are.
  void BuildDetachedFilter(TFilter& filter);
  // The records BuildDetachedFilter would give, in record-number order,
  // found by a key search where the filter's condition is an equality an
  // index serves (alone, or with conditions no index serves beside it):
  // no bitmap of the table is built. False, with nothing done, for a
  // filter of any other condition. With kept, the index pages the search
  // reads are kept there for the next probes while the table stays as it is.
  bool ProbeDetachedFilter(TFilter& filter, std::vector<std::int32_t>& records, TKeptIndexPages* kept = nullptr);
  // Copies record slot number into buffer (GetRecordSize bytes, computed
  // fields included) as a step onto it would; false, the image copied all
  // the same, when the slot holds a deleted record. The cursor's position
  // stays where it is.
  bool ReadRecordAt(std::int32_t number, std::uint8_t* buffer);
  // The same for a reader that takes records in no order, each once or
  // twice (a join's probe): of a file larger than its record cache the
  // record is read beside the cache through run, as a scan's are, instead
  // of being taken into the cache, where it would only push out another.
  // Run is made here and kept by the caller for the next reads.
  bool ReadRecordBeside(std::int32_t number, std::uint8_t* buffer, std::optional<TRecordRun>& run);
  // The table's data change count after the change check a read makes:
  // other processes' changes since this process last looked are counted.
  std::int32_t CheckedDataChangeCount();
  // Seconds the last ActivateFilter spent building bitmaps; 0 when the
  // tick counter did not advance.
  double GetFilterBuildTime() const { return FFilterBuildTime; }
  // The millisecond tick counter that times filter builds: monotonic,
  // 32 bits wide. A null routine restores the system's.
  using TTickSource = std::function<std::uint32_t()>;
  void SetTickSource(TTickSource source);
  // ---- BLOB access (CursorBlobs.cpp) ----
  // Opening a BLOB field of a record buffer reads the whole value into a
  // buffer of the cursor and puts the negated handle of that buffer into
  // the field; reads, writes and truncations work on the buffer alone, and
  // only the record write that carries the handle stores the value. A
  // field is a cursor field position, or a table field number with
  // tableNumbering. Offsets and counts that are negative or together pass
  // the largest 32-bit value raise 9998; a field holding no open handle
  // of this cursor raises 10030.
  //
  // Returns the value's size. A field that holds a handle already gets one
  // more open count (and a read buffer opened again read-write accepts
  // writes from then on); a negative reference that names no open value
  // raises 9998, a 129th open value 9494, both leaving the record buffer as
  // it was. A damaged chain raises 8963, a short one 8711.
  std::uint32_t OpenBlob(std::int32_t field, std::span<std::uint8_t> record, const TBlobOpenOptions& options = {});
  // Gives back one open count; at none the field gets the value's first
  // block back and the buffer, with any change it holds, is dropped.
  void FreeBlob(std::int32_t field, std::span<std::uint8_t> record, bool tableNumbering = false);
  // Copies up to count bytes from offset into destination; the bytes
  // copied (none from the end of the value on).
  std::uint32_t GetBlob(std::int32_t field, std::span<const std::uint8_t> record, std::int32_t offset,
                        std::int32_t count, std::uint8_t* destination, bool tableNumbering = false) const;
  // Writes count bytes at offset, the value growing with zeros up to it
  // when shorter; nothing for a buffer not opened read-write.
  void PutBlob(std::int32_t field, std::span<std::uint8_t> record, std::int32_t offset, std::int32_t count,
               const std::uint8_t* source, bool tableNumbering = false);
  // Cuts or grows (with zeros) the value to size; nothing for a buffer not
  // opened read-write.
  void TruncateBlob(std::int32_t field, std::span<std::uint8_t> record, std::int32_t size,
                    bool tableNumbering = false);
  std::uint32_t GetBlobSize(std::int32_t field, std::span<const std::uint8_t> record,
                            bool tableNumbering = false) const;
  // Frees every open value, or with all false those opened free-after-write.
  void FreeAllBlobs(bool all);
  // Gives back the open values record's cursor fields hold, except changed
  // ones the caller opened: those stay open until written or freed.
  void FreeRecordBlobs(std::span<std::uint8_t> record);
  // Opens every BLOB field of record as a snapshot.
  void OpenAllBlobs(std::span<std::uint8_t> record, bool tableNumbering = false);
  // Gives back one open count of every open value record holds.
  void CloseRecordBlobs(std::span<std::uint8_t> record, bool tableNumbering = false);
  // Opens every BLOB field of the table read-write, free-after-write, and
  // empties it: the record write then frees the chains.
  void EmptyRecordBlobs(std::span<std::uint8_t> record);
  // The version stamp in a record's BLOB field.
  std::int32_t GetBlobVersionStamp(std::int32_t field, std::span<const std::uint8_t> record,
                                   bool tableNumbering = false) const;
  void SetBlobVersionStamp(std::int32_t field, std::span<std::uint8_t> record, std::int32_t version,
                           bool tableNumbering = false);
  // The BLOB blocks a value of that many bytes takes; 0 for none.
  std::int32_t BlocksForBytes(std::int64_t bytes);
  std::size_t OpenBlobCount() const { return FBlobs.Size(); }
  // The open buffer whose handle the BLOB field tableField of record
  // holds, or nullptr: its data is the value as changed, its SavedData
  // (kept for fields of the full-text index) the value as loaded or last
  // written.
  const TBlobBuffer* OpenBlobOfRecord(std::int16_t tableField, std::span<const std::uint8_t> record) const;
  // The stored value of a BLOB field of a stored record (read from its
  // blocks and decompressed) into value; false, with value empty, when the
  // field is null. 8963 for a reference that names no chain of the file.
  bool ReadStoredBlob(const TFieldDescriptor& field, std::span<const std::uint8_t> record,
                      std::vector<std::uint8_t>& value);
  // ---- Write frame, default indexes, closed-table header ----------------------------
  // AppendRecord, ModifyRecord and DeleteRecord (CursorWriteFrame.cpp) each
  // refuse a read-only cursor first (11013), then run the engine's before
  // trigger and their body, offering a failure of either to the
  // record-error handler: it has the failure raised, ends the write with
  // the silent abort (EAbort), or runs it again from the before trigger.
  // Once the body succeeded the after trigger runs. An internal cursor
  // runs neither triggers nor the handler.
  //
  // Trigger images (old, new, record number):
  //   before insert: zeros, the caller's image, -1;
  //   after insert: zeros, the stored record, its number;
  //   before update: the record as the edit started, the image to store
  //     (a copy of the caller's; what the trigger writes into it is stored);
  //   after update: the record as the edit started, the stored record;
  //   before delete: the current record, the current record;
  //   after delete: the deleted record as it was, zeros carrying its number
  //     in bytes 1-4.
  // The record-error handler gets the image being written (for a delete the
  // caller's) and the record number (-1 for an append).
  bool IsInternal() const { return FOptions.Internal; }

  // Gives the table the built-in RecordID primary index and the default
  // text-index descriptor, the primary index's keys built from the records,
  // and writes the index file. Open calls it for a table whose index file
  // had to be made anew.
  void ResetDefaultIndexes();
  // Builds index 0 (which must be empty) from the live records in physical
  // order and sets the record count to their number. Leaves the cursor in
  // natural order.
  void BuildDefaultPrimaryIndex();
  // The data header of the table, open or not: a closed table's file is
  // read without opening the table (12036 when it is no table of this
  // engine). A closed table of an older format version answers with the
  // current header its older one stands for (record count 0, index page
  // size 4096). With password, the text of the session's password that
  // opens an encrypted table (empty otherwise); for a closed table the
  // session is asked for one until it fits (10498 when it declines).
  TDataHeader ReadTableHeader(std::string* password = nullptr);

  // ---- Upgrade of older tables (CursorUpgrade.cpp) ----
  // Converts the closed table from an older format version (0 to 5) into
  // the current one; the old files stay beside it under the upgrade
  // extensions. 10031 while open, 11013 in a read-only folder, 10498 when
  // an encrypted table's password is not given, 12036 for a file that
  // does not hold what its header says; a failure leaves every old file in
  // place and no new one. A table at the current or a newer version only
  // gets a log line. The flags pass on to the repair that completes it.
  void UpgradeTable(bool progressHandlerPresent, bool logHandlerPresent);
  // The current form of an older minimum, maximum or default text, read
  // with the table locale's settings.
  static std::string ConvertLegacyConstraintText(const std::string& text, TEngineDataType type,
                                                 const TFormatSettings& settings);
  // Rewrites the open table's properties (table alteration): locale, user
  // versions, auto-increment counter, unit sizes, description, encryption.
  void SetTableProperties(const TTableProperties& properties);
  // ---- Full-text index (CursorTextIndex.cpp) ----
  // The full-text index (index 31) holds one key per distinct word of each
  // indexed value of each record; stop words get none. Values pass the
  // engine's text hook before they are split; search texts do not. Every
  // change is all or nothing: a failure takes back the keys it changed.
  //
  // The table has a full-text index: index 31 lists a field.
  bool HasTextIndex();
  // The table field number is one of the full-text index's fields.
  bool IsTextIndexField(std::int16_t fieldNumber);
  // The table's text-index parameters, read at first use and kept until
  // the cursor closes.
  const TTextIndexParams& GetTextIndexParams();
  // The words of text (at most 61 characters each) with how often each
  // occurs, by the table's parameters and the engine's word hook; with
  // allowWildcards a '*' belongs to its word.
  void SplitTextIndexWords(const std::string& fieldName, bool allowWildcards, std::string_view text,
                           TTextIndexWords& words);
  // Per value of table field number field. The keys of a record carry its
  // RecordID and point at its physical record number.
  void AddWords(std::int16_t field, const std::string& fieldName, std::int32_t recordNumber, std::int32_t recordID,
                std::string_view text);
  // Deletes the keys of old words missing from the new text and inserts
  // those of new words missing from the old one (all of them when the
  // RecordID changes); true when a key changed.
  bool UpdateWords(std::int16_t field, const std::string& fieldName, std::int32_t recordNumber,
                   std::int32_t oldRecordID, std::int32_t newRecordID, std::string_view oldText,
                   std::string_view newText);
  // Deletes the keys of every word present in the index.
  void DeleteWords(std::int16_t field, const std::string& fieldName, std::int32_t recordID, std::string_view text);
  // Every word that is not a stop word has its key, for this record.
  bool CheckWords(std::int16_t field, const std::string& fieldName, std::int32_t recordNumber,
                  std::int32_t recordID, std::string_view text);
  // Per record image, over the full-text index's fields in order: string
  // fields from the image, memo fields from the cursor's changed open BLOB
  // buffers (a memo not written through a buffer has no words to change).
  void AddRecordWords(std::span<const std::uint8_t> record, std::int32_t recordNumber);
  bool UpdateRecordWords(std::span<const std::uint8_t> newRecord, std::span<const std::uint8_t> oldRecord,
                         std::int32_t recordNumber);
  void DeleteRecordWords(std::span<const std::uint8_t> record);
  // For rebuilding and checking a stored record: memo values are read from
  // the BLOB file. The check stops at the first missing word.
  void IndexRecordWords(std::span<const std::uint8_t> record, std::int32_t recordNumber);
  bool CheckRecordWords(std::span<const std::uint8_t> record, std::int32_t recordNumber);
  // The memo halves, over the open buffers of one memo field (those not
  // changed are passed over): the words of each buffer's value, of its
  // value as loaded to its value now, of its value as loaded.
  void AddMemoWords(const TFieldDescriptor& field, std::int32_t recordNumber, std::int32_t recordID,
                    std::span<const TBlobBuffer* const> buffers);
  bool UpdateMemoWords(const TFieldDescriptor& field, std::int32_t recordNumber, std::int32_t oldRecordID,
                       std::int32_t newRecordID, std::span<const TBlobBuffer* const> buffers);
  void DeleteMemoWords(const TFieldDescriptor& field, std::int32_t recordID,
                       std::span<const TBlobBuffer* const> buffers);
  // TEXTSEARCH: every search word that is not a stop word is a word of
  // value; a word ending in '*' is the beginning of one. No words, or stop
  // words only: true. The value's stop words are none of its words, as the
  // text index holds no key for them.
  bool TextSearch(std::int16_t field, const std::string& fieldName, std::string_view value, std::string_view search);
  // TEXTOCCURS: how often the search words occur in value, a word ending
  // in '*' counting every value word it begins; stop words count nowhere.
  std::int64_t TextOccurs(std::int16_t field, const std::string& fieldName, std::string_view value,
                          std::string_view search);

  // ---- Table information and progress callbacks (CursorTableInfo.cpp) ----
  // Sizes of the open table's index and BLOB files.
  std::int32_t GetIndexPageCount();
  std::int32_t GetBlobBlockCount();
  // Header properties, from the open table or, when the cursor is closed,
  // from the closed table's data file (ReadTableHeader).
  std::string GetTableDescription();
  // Days since 1899-12-30, the time as the fraction.
  double GetTableLastUpdated();
  bool IsTableEncrypted();
  // Empty when the table is not encrypted.
  std::string GetTablePassword();
  // A null routine clears its slot; every slot is cleared when the cursor
  // closes.
  void SetSteppedProgressCallback(void* data, TStepProgressCallback callback);
  void SetLogCallback(void* data, TLogCallback callback);
  void SetDataLostCallback(void* data, TDataLostCallback callback);
  // Passes percent to the progress routine when one is set.
  void ReportProgress(std::uint16_t percent);
  // Sends a log line to the log routine when one is set.
  void ReportLog(const std::string& message);
  // Asks the data-lost routine when one is set; the flags go in and come
  // back as it left them.
  void ReportDataLost(TDataLossCause cause, const std::string& context, bool& stopAsking, bool& continueOperation);
  // The reporters and the asker of one long operation over total units of
  // work, with the session's progress step. They use the cursor's slots and
  // must not outlive it. The asker's continue answer starts as
  // continueAtStart, and stands for every record when no routine is set.
  TProgressReporter NewProgressReporter(std::int64_t total);
  TProgressReporter NewStepReporter(const std::string& step, std::int64_t total);
  TDataLostAsker NewDataLostAsker(bool continueAtStart = true) {
    return TDataLostAsker(FDataLostCallback, FDataLostData, continueAtStart);
  }
  // Records this cursor has read from the data file since it was made
  // (navigation, filter scans, key lists): an index-served filter reads
  // none to build its records, a scan reads every candidate.
  std::int64_t GetRecordsReadCount() const { return FRecordsRead; }
  // Index entries and visible-records bitmap words GetRecNo has examined
  // since the cursor was made: a walk that reads the number of each record
  // it reaches examines about as many as it walks.
  std::int64_t GetRecNoExaminedCount() const { return FRecNoExamined; }

  // ---- Adding and deleting indexes (CursorIndexAdmin.cpp) ----
  // Each needs a cursor opened exclusively (10253) and writable (11013),
  // and ends at the beginning of the index that was active (of the primary
  // index after a delete), with the range cleared.
  //
  // Defines the index and builds its keys from the live records in physical
  // order, reporting progress. The index file is backed up first and the
  // table's write lock held until the build ends; a build that does not
  // complete puts the index file back byte for byte and every record in
  // place. A record whose key is taken in a unique index, or whose key
  // cannot be built, is a question for the data-lost routine (the index name
  // for a duplicate, no context otherwise); its answer starts as
  // allowDataLoss, so without a routine a build that may not lose data stops
  // at the first such record. Continue leaves the record out: once every
  // record was read, those left out are deleted from the table. Stop ends
  // the build with the error of the record asked about (9729 for a
  // duplicate). Definition errors: 10026 for a key without fields or too
  // long ("Primary" for the primary index), and those of the index file
  // (9993, 9487, 10010, 10022, 10027, 12292), with nothing changed. A
  // primary index replaces the RecordID index, whose pages are freed.
  void AddPrimaryIndex(const TIndexDescriptor& definition, bool allowDataLoss);
  void AddSecondaryIndex(const TIndexDescriptor& definition, bool allowDataLoss);
  // The index whose trimmed name equals the trimmed name in any letter case
  // (an empty name: the primary index) is deleted, its pages freed; 10022
  // before anything changes when there is none. Deleting a defined primary
  // index gives the table its RecordID index back, built from the records.
  void DeleteIndex(const std::string& name);
  // Every secondary index, then the primary index as above; the full-text
  // index stays.
  void DeleteAllIndexes();
  // Unless it is the built-in RecordID primary index, which stays as it
  // is, index number's pages are freed and its definition removed (remove:
  // later secondary indexes move down) or, for a defined primary index, set
  // back to the RecordID index, built from the records when rebuild is set.
  // 8965 before any page is freed when the tree's links are damaged.
  void DeleteIndexNumber(std::uint8_t number, bool rebuild, bool remove);
  // Deletes stored record recordNumber, whose key could not go into index
  // builtIndex: its keys in every other index, its full-text words and its
  // BLOB values go, the record count falls and the slot is freed. Nothing
  // for a slot that holds no record.
  void DropLostRecord(std::int32_t recordNumber, std::uint8_t builtIndex);

  // ---- Table delete, rename, optimise, copy and empty ----------------------------
  // (CursorTableOps.cpp, CursorTableCopy.cpp.) Each keeps the RecordID and
  // RecordHash of every record it keeps, and the table's last RecordID and
  // auto-increment value.
  //
  // The guards of the administrative requests, each naming the table: 10253
  // unless the cursor was opened exclusively, 11013 when it is read-only,
  // 10031 when it is open.
  void RequireExclusive() const;
  void RequireWritable() const;
  void RequireClosed() const;
  // Commits the database's active transaction, except for the SQL engine's
  // own work cursors (temporary, in index order).
  void CommitPendingTransaction();
  // On a closed cursor whose table exists and is valid (11010, 12036, 12035)
  // and, when encrypted, opens with a password the session has or is given
  // (10498): deletes its files, or renames them to newName in the same
  // database. 11013 for a read-only database or a table in use elsewhere.
  // Every guard raises before a file is touched. The cursor keeps its name.
  void DeleteTable();
  void RenameTable(const std::string& newName);
  // The closed table's files to the backup extensions (older backup files
  // replaced), or to newName in the target database.
  void RenameToBackup();
  void MoveTableTo(TDataDirectory& target, const std::string& newName);
  // The open table's index file back to its header; the definitions stay.
  void EmptyIndexFile();
  // Rewrites the closed table in the order of the index named (empty: the
  // primary index) into new files that keep no deleted slot, and puts them
  // in the table's place; returns the records copied. The old files stay
  // under the backup extensions unless discardOldFiles. Opens the table
  // exclusively for the whole request (11013 while anyone else uses it) and
  // leaves the cursor closed. 8965 when the index reaches fewer records
  // than the table counts, before anything is swapped. A failure leaves the
  // table as it was and removes the copy.
  std::int32_t OptimizeTable(const std::string& indexName, bool discardOldFiles);
  // Copies the structure and the records this open cursor sees (its index,
  // range and filters decide which, and in which order) into the table
  // newName of targetDatabase (a folder path, the in-memory database's
  // name, or empty for this cursor's own database), replacing a table of
  // that name there. With copyIndexes the indexes come along, else the copy
  // has only its RecordID index. The cursor stays where it was. A failure
  // removes what the copy wrote.
  void CopyTable(const std::string& targetDatabase, const std::string& newName, bool copyIndexes);
  // Removes every record, key and BLOB value of the exclusively opened,
  // writable table; the structure and the text-index parameters stay. The
  // cursor stands before the first record.
  void EmptyTable();

  // ---- Table streams (CursorTableStream.cpp; layout in TableStreamBytes.h) ----
  // Plain: records only, loaded as new records. RecordKeeping: each record
  // carries its record number, RecordID, RecordHash and state, which a
  // load keeps.
  enum class TStreamMode : std::uint8_t { Plain = 0, RecordKeeping = 1 };
  // The field definitions and every record the cursor sees (its index,
  // range and filters decide which, and in which order), BLOB values with
  // their content. Leaves the cursor after its last record; progress goes
  // by records to the progress routine.
  std::vector<std::uint8_t> SaveToStream(TStreamMode mode);
  // Appends the records of block, each value going to the field of its
  // name (9985 for a name the cursor lacks) converted to that field's type.
  // A record-keeping load keeps each record's RecordID, refusing with 11312
  // one the table holds or the stream gave before, and stores the digest
  // of each record as stored. Format faults raise 11312 with their detail;
  // the records appended before one stay. Errors of the appends pass on
  // unchanged. Progress goes by bytes consumed. A plain load resynchronises
  // the cursor afterwards, also after a fault; a record-keeping load (the
  // refresh of an attached copy) leaves it as it was.
  void LoadFromStream(std::span<const std::uint8_t> block, TStreamMode mode);
  // The current record buffer, as last fetched (the record size).
  std::span<const std::uint8_t> GetCurrentRecordData() const { return FCurrentRecord; }
  // While set, an appended record keeps the RecordID its image carries (as
  // if every append asked KeepRecordID).
  void SetKeepCallerRecordIDs(bool value) { FKeepCallerRecordIDs = value; }
  bool KeepsCallerRecordIDs() const { return FKeepCallerRecordIDs; }

 private:
  bool FKeepCallerRecordIDs = false;

 public:
  // ---- Verify and repair (CursorVerifyRepair.cpp) ----
  // Checks the closed table for damage (verifyOnly) or checks and mends it:
  // the file headers, the text-index parameters, every physical record
  // (RecordID, digest, keys, BLOB chains, full-text words), the index trees
  // and the header counters. Each finding is a line to the log routine, the
  // steps go to the stepped-progress routine. Opens the table exclusively
  // for the run (11013 while anyone else uses it) and leaves the cursor
  // closed; 10031 when it is open, 11013 for repair on a read-only
  // database. True when nothing was found. A verify run writes no byte;
  // an index file that is missing or no index file of this engine is
  // reported and, by repair, made anew with every index rebuilt.
  // forceIndexRebuild: the indexes are rebuilt whatever the checks find.
  bool RepairTable(bool verifyOnly, bool forceIndexRebuild);
  // ---- Altering a table (CursorAlterTable.cpp, CursorAlterRebuild.cpp) ----
  // Gives the closed cursor's table the structure and properties of
  // arguments (TableAlter.h) and keeps its data, the cheapest way that is
  // enough: only the stored definitions (names, descriptions, header
  // values), only the changed indexes, or every record copied into a new
  // table that replaces the old files (the old ones under the backup
  // extensions unless NoBackup). The table is opened exclusively for the
  // whole request (11013 while anyone else uses it) and the cursor is closed
  // afterwards; 10031 when it is open. The new structure is validated before
  // anything changes. A record or value that cannot be carried over (or a
  // text cut by more than blanks) goes to the data-lost routine (the index
  // name for a key taken, the field name otherwise); without a routine it is
  // left out (the text cut). False when the routine said stop: no file changed.
  bool AlterTable(TAlterTableArguments arguments);
  // Zero-fills record (the record size) and stores every field's default.
  void InitRecord(std::span<std::uint8_t> record) const;

  // ---- Delimited-text import and export (CursorTextExport.cpp, CursorTextImport.cpp) ----
  // The file format and the text forms of values: TextTransferValues.h.
  // Lines end with CR LF; the import also takes LF alone. Each entry of a
  // field list names a field of the cursor by its field number; nullptr is
  // an empty entry: the export writes an empty value for it, the import
  // skips that column. A list without any field raises "No fields
  // specified". Both report progress to the progress routine in steps of
  // the session's progress step, and 100 at the end.
  //
  // Writes the records the cursor sees, in its order (from before its first
  // record), to the file fileName, replacing it; returns how many. Raises
  // 11310 before the file is made for a delimiter the import refuses, and
  // "Error exporting data value" naming the field for a value or header
  // name that has no text the import reads back (a text holding CR or LF);
  // the lines finished before a failure stay in the file.
  std::int32_t ExportTable(const std::string& fileName, const TTextTransferOptions& options,
                           std::span<const TFieldDescriptor* const> fields);
  // Appends a record for every line of the file fileName that holds a value
  // or a delimiter; returns how many. With options.Headers the list is
  // filled from the first line (9985 for a name the cursor lacks). Errors of
  // the file's text are 11309 with the line and column; a line longer than
  // 65,528 bytes with its line end, and a zero byte, are among them. The
  // records appended before a failure stay, and append failures (duplicate
  // keys, constraints, locks) pass unchanged. The cursor is resynchronised
  // with its table at the end.
  std::int32_t ImportTable(const std::string& fileName, const TTextTransferOptions& options,
                           std::vector<const TFieldDescriptor*>& fields);

 private:
  // Holds a read bracket for one public operation, also when it fails.
  class TReadBracket {
   public:
    explicit TReadBracket(TDataCursor& cursor) : FCursor(cursor) { FCursor.BeginRead(); }
    ~TReadBracket() { FCursor.EndRead(); }
    TReadBracket(const TReadBracket&) = delete;
    TReadBracket& operator=(const TReadBracket&) = delete;

   private:
    TDataCursor& FCursor;
  };

 public:
  // Keeps the table read lock that a read of this cursor took past the end
  // of that read, to the end of the hold: a caller reading many records in
  // a row pays for the lock, the table's change check and the unlock once
  // rather than at every cache miss. Each operation still runs its own read
  // bracket and change check. Other processes cannot change the table while
  // the lock is kept, so a hold is meant to be short.
  class TReadLockHold {
   public:
    explicit TReadLockHold(TDataCursor& cursor);
    ~TReadLockHold();
    TReadLockHold(const TReadLockHold&) = delete;
    TReadLockHold& operator=(const TReadLockHold&) = delete;

   private:
    TDataCursor& FCursor;
  };

  // While it lasts, the cursor's forward steps in natural order read a
  // data file larger than the record cache in runs beside the cache
  // (TRecordRun), as a filter's scan does: for a walk that looks at each
  // record once and keeps none (the rows of an SQL statement). A record
  // the cache holds is still taken from it, so this session's changes not
  // yet written are seen. The walker says how many of the cursor's
  // records it still visits before it gives the table read lock back; a
  // run never reaches past them, so no record of a run is used after the
  // lock it was read under went.
  class TRunWalk {
   public:
    explicit TRunWalk(TDataCursor& cursor);
    ~TRunWalk();
    TRunWalk(const TRunWalk&) = delete;
    TRunWalk& operator=(const TRunWalk&) = delete;
    // Visits, the next one included, before the read lock goes back.
    void SetVisitsBeforeRelease(std::int64_t visits);

   private:
    TDataCursor& FCursor;
    bool FOwns = false;
  };

 public:
  class TActiveIndexGuard {
   public:
    explicit TActiveIndexGuard(TDataCursor& cursor);
    ~TActiveIndexGuard();
    TActiveIndexGuard(const TActiveIndexGuard&) = delete;
    TActiveIndexGuard& operator=(const TActiveIndexGuard&) = delete;

   private:
    TDataCursor& FCursor;
    TReadBracket FBracket;
    std::uint8_t FIndexNumber;
    TCursorPosition FPosition;
    // Kept only when a range is set: reloading the index gives back an
    // inactive range of its layout, and a range is two key buffers of
    // several kilobytes that joins would otherwise copy twice per probe.
    std::optional<TKeyRange> FRange;
  };

 private:
  TDataTable& Table() const { return *FTable; }
  [[noreturn]] void Raise(TEngineErrorCode code) const;
  void LoadFieldDescriptors();
  void ClearState();

  // Read bracket.
  void BeginRead();
  void EndRead() noexcept;

  // Index definition and B-tree parts of the active index.
  void LoadIndexDefinition(std::uint8_t number);
  // Makes index number active (loading its definition again when it is
  // already) and finds the current record in it; the range is cleared.
  void SwitchIndex(std::uint8_t number);
  TBTreeSearch& Search() { return *FSearch; }
  // Places work on the first entry of the active index at or after low,
  // where a walk up to high starts: Found when low lies not above high and
  // such an entry exists; Restart when the index changed under the search.
  TSeekResult SeekKeyRangeStart(const std::uint8_t* low, const std::uint8_t* high, TCursorPosition& work);
  bool HasCounts() const;

  // Navigation core (the read bracket is held).
  void SetEmptyPosition();
  void MoveToFirst();
  void MoveToLast();
  void MoveByIndex(std::int32_t n);
  void MoveByNatural(std::int32_t n);
  void RebuildFilterState();
  void CalcRangeBounds();
  // The visible positions: every record slot in natural order, else the
  // range's (CalcRangeBounds).
  void UpdateRangeBounds();
  // Finds the record the cursor holds again after the table, the index,
  // the range or the filters changed: on it, or in the gap where it was
  // when it is gone or hidden now.
  void ResyncPosition();
  // Stands on the entry equal to key, or the nearest one after it, kept
  // inside the range.
  void SeekNearestKey(const std::uint8_t* key);
  // The visible record at or after the record number, else the last before
  // it.
  void ResyncNatural();
  // Natural order: on record number, no crack, no gap.
  void StandOnRecord(std::int32_t number);
  // n steps forwards (backwards, n < 0) in the active order.
  void MoveInOrder(std::int32_t n);
  // The steps a move of n must take from where the cursor stands: from the
  // gap before (after) its entry the first step forwards (backwards) is
  // reaching that entry. The cursor leaves the gap.
  std::int32_t StepsBeyondGap(std::int32_t n);
  // Where the cursor stands against the place it sought: 0 there, above 0
  // after it, below 0 before it. Index order compares the entry's key with
  // key, natural order the record number with number.
  int SideOfSought(const std::uint8_t* key, std::int32_t number) const;
  // Puts the cursor, standing on a record instead of the place it sought
  // (side as SideOfSought gives it), in the gap beside that record.
  void EnterGap(int side);
  // The number of the record in FCurrentRecord; 0 for none or a deleted
  // image.
  std::int32_t HeldRecordNumber() const;
  // A fetch was refused because another process changed the table: the
  // filter state and the position are found again, and a step under way in
  // direction goes on from there.
  void RefindAfterRefusedFetch(std::int32_t direction);
  // Loads the record the cursor stands on into FCurrentRecord (zeros
  // without one), retrying a fetch the cache refused until it is had.
  void FetchCurrentRecord(std::int32_t direction);
  // Forwards for directions 0 and 1, backwards for 2.
  void SkipHiddenRecords(std::int32_t direction);
  bool CurrentRecordVisible() const;
  std::int32_t NaturalReadAheadCount(std::int32_t maximum, bool forwards) const;
  // How a scan reads a record for its test. Run: the run it reads from
  // (loaded afresh, as far as the scan's read-ahead reaches, when it does
  // not hold the record), else the cache, reading ahead on a miss with
  // ReadAhead. InPlace: the test reads field values alone, so it may be
  // given the record where it lies; its bytes 1-4 then hold what the slot
  // stores there, where a copy holds the record number.
  struct TScanRead {
    TRecordRun* Run = nullptr;
    bool ReadAhead = false;
    bool InPlace = false;
    bool WithDigest = true;
  };
  // Record number as a scan's test reads it, or an empty span for a
  // deleted slot: in place (in the run's own buffer, or in the cache held
  // by pin) when asked and the stored record holds the whole record, else
  // copied into image.
  std::span<const std::uint8_t> ScanRecord(std::int32_t number, const TScanRead& read, TRecordPin& pin,
                                           std::vector<std::uint8_t>& image);
  // The bytes of record number from run, the run loaded afresh from there
  // as far as ahead reaches when it does not hold it; null when the run
  // cannot give it (appended and not yet written: the cache has it).
  // Changed: the load's lock found another process's change (the caches
  // were dropped).
  const std::uint8_t* RecordInRun(TRecordRun& run, std::int32_t number, const TScanReadAhead& ahead, bool& changed);
  // The end of a record read into target (GetRecordSize bytes, the record's
  // image first): the rest cleared, computed fields computed when live.
  bool FinishRecordRead(std::span<std::uint8_t> target, bool live);
  // Record number of the walk's run (TRunWalk), null when the walk cannot
  // give it; changed as above.
  const std::uint8_t* WalkRecord(std::int32_t number, bool& changed);
  // Makes bytes (size of them) the current record number, fetched.
  void TakeFetchedRecord(const std::uint8_t* bytes, std::size_t size, std::int32_t number);
  std::int32_t CurrentRecordNumber() const;
  TEngineErrorCode ReadResult(std::uint8_t* buffer) const;
  TEngineErrorCode StepRecord(std::uint8_t* buffer, bool forwards);
  void StartEdit(const std::uint8_t* callerRecord);

  // The key a range bound gives: its key, the key of its record, or
  // nullptr for an open bound.
  const std::uint8_t* BoundKey(const TRangeBound& bound, TKeyBuffer& key) const;

  // The cursor stands on an index entry whose key fields are key's (the
  // search of an exact key compares those), not in the gap beside one.
  bool OnEntryOfKey(const std::uint8_t* key) const;
  // Find and locate: a nearest seek of key, padded from length with the
  // lowest values, answering whether the entry reached equals it over
  // length (the key length when 0).
  bool SeekMatchingKey(std::uint8_t* key, std::uint32_t length);
  bool LocateByIndex(const TLocateOptions& options, const std::uint8_t* values);

  // ---- BLOB access (CursorBlobs.cpp) ----
  const TFieldDescriptor& BlobFieldDesc(std::int32_t field, bool tableNumbering) const;
  // The open buffer a field's handle names; 10030 when none.
  TBlobBuffer& ResolveBlobHandle(const TFieldDescriptor& field, std::span<const std::uint8_t> record) const;
  // Reads the value's chain; true when its blocks carry another version
  // than the buffer and the record must be read again.
  bool LoadBlob(TBlobBuffer& buffer);
  bool IsTextIndexField(const TFieldDescriptor& field);
  // The BLOB steps of a record write: stores the values of the open
  // buffers image's BLOB fields name, gives back the chains they replace
  // when they were opened from record recordNumber, puts the references
  // into image and frees the free-after-write buffers. All or nothing: a
  // failure gives back the blocks it wrote. True when the BLOB file changed.
  bool WriteBlobs(std::span<std::uint8_t> image, std::int32_t recordNumber);

  TBlobBufferList FBlobs;
  // ---- Write frame, default indexes, closed-table header ----------------------------
  // The bodies of the three writes (CursorWrites.cpp), run inside the frame.
  void AppendRecordBody(std::uint8_t* image, const TAppendOptions& options);
  void ModifyRecordBody(const std::uint8_t* image, const TModifyOptions& options);
  void DeleteRecordBody(const std::uint8_t* image, bool reposition);
  // Runs attempt (before trigger and body) under the record-error protocol,
  // or once for an internal cursor.
  void RunWriteFrame(TRecordErrorOperation operation, std::uint8_t* image, std::int32_t recordNumber,
                     const std::function<void()>& attempt);
  // The engine's trigger of kind; nothing for an internal cursor.
  void RunTrigger(TTriggerKind kind, std::uint8_t* oldImage, std::uint8_t* newImage, std::int32_t recordNumber);
  TDataHeader ReadClosedTableHeader(std::string* password);
  // ---- Table delete, rename, optimise, copy and empty ----
  // The checks of a request on a closed table.
  void CheckClosedTable();
  // Appends every record this cursor sees, in its order, to target (an
  // internal cursor of the copy's structure), reporting each to progress;
  // returns how many.
  std::int32_t CopyVisibleRecords(TDataCursor& target, TProgressReporter& progress);
  TDataHeader ReadClosedLegacyHeader(TEngineFile& file, std::string* password);
  // What completes the new files of an upgraded table (a table of the
  // folder named copyName) before they are swapped in: the table repair,
  // upgrading, with its index rebuild forced.
  void CompleteUpgradedCopy(const std::string& copyName, bool progressHandlerPresent, bool logHandlerPresent);
  // The record an append or modify body stored, numbered, for the after
  // trigger: repositioning may leave the cursor on another record.
  std::vector<std::uint8_t> FWrittenRecord;
  // ---- Full-text index (CursorTextIndex.cpp) ----
  // The parameters, read without a read bracket: the caller holds the
  // table write lock (a record write, a rebuild).
  const TTextIndexParams& LoadTextIndexParams();
  // Index 31's keys for one operation: what it changed is taken back
  // unless it is kept.
  TTextIndexKeys NewTextIndexKeys();
  void AddWords(TTextIndexKeys& keys, std::int16_t field, const std::string& fieldName, std::int32_t recordNumber,
                std::int32_t recordID, std::string_view text);
  bool UpdateWords(TTextIndexKeys& keys, std::int16_t field, const std::string& fieldName,
                   std::int32_t recordNumber, std::int32_t oldRecordID, std::int32_t newRecordID,
                   std::string_view oldText, std::string_view newText);
  void DeleteWords(TTextIndexKeys& keys, std::int16_t field, const std::string& fieldName, std::int32_t recordID,
                   std::string_view text);
  bool CheckWords(TTextIndexKeys& keys, std::int16_t field, const std::string& fieldName,
                  std::int32_t recordNumber, std::int32_t recordID, std::string_view text);
  void AddRecordWords(TTextIndexKeys& keys, std::span<const std::uint8_t> record, std::int32_t recordNumber);
  bool UpdateRecordWords(TTextIndexKeys& keys, std::span<const std::uint8_t> newRecord,
                         std::span<const std::uint8_t> oldRecord, std::int32_t recordNumber);
  void DeleteRecordWords(TTextIndexKeys& keys, std::span<const std::uint8_t> record);
  void AddMemoWords(TTextIndexKeys& keys, const TFieldDescriptor& field, std::int32_t recordNumber,
                    std::int32_t recordID, std::span<const TBlobBuffer* const> buffers);
  bool UpdateMemoWords(TTextIndexKeys& keys, const TFieldDescriptor& field, std::int32_t recordNumber,
                       std::int32_t oldRecordID, std::int32_t newRecordID,
                       std::span<const TBlobBuffer* const> buffers);
  void DeleteMemoWords(TTextIndexKeys& keys, const TFieldDescriptor& field, std::int32_t recordID,
                       std::span<const TBlobBuffer* const> buffers);
  // The descriptors of the full-text index's fields, in order.
  std::vector<const TFieldDescriptor*> TextIndexFields();
  // The changed open BLOB buffers of a memo field of the full-text index.
  std::vector<const TBlobBuffer*> ChangedTextIndexBlobs(const TFieldDescriptor& field,
                                                        std::span<const std::uint8_t> record) const;
  // The stored value of a memo field of record, read from the BLOB file;
  // false when the field is null.

  TDataDirectory& FDirectory;
  TDataTable* FTable = nullptr;
  std::string FTableName;
  std::string FDisplayName;
  TCursorOpenOptions FOptions;
  bool FReadOnly = false;
  bool FNoLocking = false;
  bool FSuppressChangeDetection = false;
  std::int32_t FDataChangeCount = 0;
  std::int32_t FIndexChangeCount = 0;
  std::int32_t FBlobChangeCount = 0;
  // Nesting of read brackets, and whether this cursor holds the table read
  // lock within the outermost one.
  int FReadDepth = 0;
  bool FReadLocked = false;
  // Open TReadLockHolds: while any is, the end of a read keeps the lock.
  int FReadLockHolds = 0;
  // Opened with PositionAtFirstRead and not read since: the position is
  // "before the first record", taken without reading the table.
  bool FUnread = false;

  TLocaleId FLocale = 0;
  std::uint16_t FRecordSize = 0;
  // Copies of the table's descriptors; their origin names the table field
  // unless the cursor is temporary.
  std::vector<TFieldDescriptor> FFieldDescs;
  bool FHasAutoInc = false;
  bool FHasValidation = false;
  bool FHasDefaults = false;
  std::unique_ptr<TFieldLookup> FFields;
  std::unique_ptr<TFieldAccess> FAccess;
  // ---- Own field lists and computed fields ----
  // The list GetFieldDesc addresses: the own list when installed.
  const TFieldLookup& CursorFields() const { return FOwnFields ? *FOwnFields : *FFields; }
  // The table's copy behind a field of the cursor's list; nullptr for a
  // computed field.
  const TFieldDescriptor* TableFieldOf(const TFieldDescriptor& cursorField) const;
  void ClearOwnFields();
  std::vector<TFieldDescriptor> FOwnFieldDescs;
  std::unique_ptr<TFieldLookup> FOwnFields;
  // Bytes the computed fields add after the table's record image.
  std::uint16_t FComputedBytes = 0;
  bool FHasComputedFields = false;
  bool FComputingFields = false;
  IExprEvaluationServices* FComputeServices = nullptr;
  std::uint32_t FOwnFieldsVersion = 0;
  std::vector<std::uint8_t> FCurrentRecord;
  std::vector<std::uint8_t> FEditRecord;
  // The copies an append works on.
  TRecordBufferPool FAppendBuffers;
  // The table's indexes as the record writes see them, kept between writes
  // while they still describe the table (none while a write has them out:
  // a write nested in it builds its own).
  class TRecordIndexesLease;
  std::unique_ptr<TRecordIndexes> FSpareRecordIndexes;
  std::optional<TDeferredIndexKeys> FDeferredKeys;
  void CheckNoDeferredKeys() const;

  // Active index.
  std::uint8_t FIndexNumber = 128;
  std::string FIndexName;
  TIndexDescriptor FIndexDef;
  std::vector<const TFieldDescriptor*> FKeyFieldDescs;
  std::unique_ptr<TIndexKeyComparer> FKeys;
  std::unique_ptr<TIndexFilePageStore> FStore;
  std::unique_ptr<TBTreeSearch> FSearch;
  // Where the active index's searches keep the pages they read, for as long
  // as a probe runs (ProbeDetachedFilter); nullptr otherwise.
  TKeptIndexPages* FKeptIndexPages = nullptr;
  // The parts of the index made active last, kept when another is made
  // active: a join's probe makes an index active and the natural order
  // again for every row of its source, and making the parts costs more
  // than the key search. Taken back only while the table's definition of
  // the index, its key fields and index file, and the locale are still
  // those they were made for.
  struct TParkedIndex {
    std::uint8_t Number = 0;
    TLocaleId Locale = 0;
    TIndexDescriptor Definition;
    std::vector<TKeyFieldShape> Fields;
    std::unique_ptr<TIndexKeyComparer> Keys;
    std::unique_ptr<TIndexFilePageStore> Store;
    std::unique_ptr<TBTreeSearch> Search;
  };
  std::optional<TParkedIndex> FParkedIndex;
  // Moves the active index's parts into FParkedIndex (when it is an index).
  void ParkIndexParts();
  // Makes the parked parts index number's when they still fit; false, and
  // nothing changed, otherwise.
  bool UnparkIndexParts(std::uint8_t number);
  class TKeptPagesScope;

  // Position: the B-tree entry in index order; the record number in
  // natural order.
  TCursorPosition FPosition;
  std::int32_t FRecordNumber = 0;
  // Range (index order) and visible records (natural order).
  TKeyRange FRange;
  std::int32_t FRangeStart = 0;
  std::int32_t FRangeEnd = 0;
  std::int32_t FVisibleCount = 0;
  TRecordsBitmap FVisibleRecords;

  // ---- Filters (CursorFilters.cpp) -------------------------------------------------------
  // FilteredMode from the active filters and the order.
  void UpdateRecordSetFlag();
  // Rebuilds one active filter's records: from the range's records, or
  // every slot, narrowed for a filter that runs after the others to the
  // records the active filters before it let through.
  void BuildFilterBitmap(std::size_t position);
  void BuildAllFilterBitmaps();
  void BuildRangeBitmap();
  // The record set and its count from the range and the active filters.
  void ComputeRecordSet();
  // The sorted key list of a small record set in index order.
  void BuildFilterKeyList();
  // The bitmaps were built for the table as it is now (no change by another
  // cursor or process since, and the range unchanged).
  bool FilterSetsCurrent() const;
  void MarkFilterSetsCurrent();
  // After this cursor appended or modified (deleted) record number: its
  // bits, the record set and the key list follow.
  void RecordWritten(std::int32_t number, std::span<const std::uint8_t> image);
  void RecordDeleted(std::int32_t number);
  // The position of a filter in the list; 10050 after recomputing the
  // record-set flag when the cursor does not hold it.
  std::size_t FilterPosition(const TFilter* filter);
  // Rebuilds the filters from position on that are built over the
  // records of the filters before them.
  void RebuildFiltersAfter(std::size_t position);
  // The end of every change of the filter list: the bitmaps that changed
  // (rebuild, or every bitmap when the table changed since they were
  // built), the record set, the key list, and the cursor before the first
  // record. TimeBuild: the time the bitmaps took becomes the filter build
  // time.
  void FinishFilterChange(const std::function<void()>& rebuild, bool timeBuild = false);
  // Sorted-key-list navigation.
  bool UsesFilterKeyList() const;
  void MoveByFilterKeys(std::int32_t n);
  void SeekFilterKey(std::size_t position);
  // Locate through a filter of "field = value" terms.
  bool LocateByFilter(const TLocateOptions& options, const std::uint8_t* values);
  TExpTokenPtr LocateCondition(const TLocateOptions& options, const std::uint8_t* values) const;

  // ---- Filter texts (CursorFilterText.cpp) ----
  // The filter text as a prepared tree: parsed, type-checked, normalised
  // and prepared with the options. Raises 10051 for every fault.
  TExpTokenPtr PrepareFilterText(const TAddFilterOptions& options);
  // The whole text as one expression; text left after it raises 10051 at
  // its first token.
  TExpTokenPtr ParseFilterExpression(const std::string& text);
  // Types the tree against the table's fields; 10051 unless boolean.
  void VerifyFilterExpression(TExpToken& tree);
  // The column callback of the type checker: a field of the table
  // (RecordID and RecordHash included).
  bool ResolveFilterField(TExpToken& column) const;
  // A comparison with the column on the right is turned round (5 < x
  // becomes x > 5), at the root and below NOT and signs only.
  static void NormalizeFilterExpression(TExpToken& tree);
  // The tick counter's reading.
  std::uint32_t ReadTicks() const;
  TTickSource FTickSource;
  double FFilterBuildTime = 0;
  // What filter trees of this cursor ask of the layers above.
  TCursorFilterServices FFilterServices;

  std::vector<std::unique_ptr<TFilter>> FFilters;
  bool FFilteredMode = false;
  // The records whose keys lie inside the range (filtered mode with a
  // range).
  TRecordsBitmap FRangeRecords;
  TFilterKeyList FFilterKeys;
  bool FFilterSetsValid = false;
  std::int32_t FFilterSetsStamp = 0;
  void* FProgressData = nullptr;
  TProgressCallback FProgressCallback;
  // ---- Full-text index ----
  TTextIndexParams FTextParams;
  // ---- Table information and progress callbacks ----
  void ClearReportCallbacks();
  void* FSteppedProgressData = nullptr;
  TStepProgressCallback FSteppedProgressCallback;
  void* FLogData = nullptr;
  TLogCallback FLogCallback;
  void* FDataLostData = nullptr;
  TDataLostCallback FDataLostCallback;
  std::int64_t FRecordsRead = 0;
  // ---- Key ranges and filter optimisation ----
  // The key layout of the active index's first field.
  struct TFirstKeyField {
    std::uint32_t KeySize = 0;
    TEngineDataType Type = 0;
    bool Descending = false;
    // Compared by the locale's collation.
    bool Collated = false;
  };
  TFirstKeyField FirstKeyField() const;
  // Byte offset of the key field covering position, with its index; false
  // in the suffix.
  bool KeyFieldAt(std::uint32_t position, std::size_t& field, std::uint32_t& offset) const;
  void PadKey(std::uint8_t* key, std::uint32_t position, bool high);
  // IncrementKeyByte (up) and DecrementKeyByte.
  bool StepKeyByte(std::uint8_t* key, std::uint32_t position, std::uint32_t length, bool up);
  // OptimizeCondition below the guard that keeps the active index;
  // holdsField tells whether node reads a column.
  std::uint8_t OptimizeNode(TExpToken& node, bool estimate, bool& holdsField);
  // The level and estimate of a node that is no operator over conditions.
  std::uint8_t OptimizeLeafCondition(TExpToken& node, bool estimate);
  // The estimates of a node an index serves with count entries.
  void SetIndexEstimate(TExpToken& node, std::int32_t count) const;
  void SetScanEstimate(TExpToken& node);
  std::unique_ptr<TCollationTable> FCollation;
  // The entries of the full-text index for one search word of field: its
  // records into bitmap when given; answers their number.
  std::int32_t TextWordEntries(std::int16_t field, const std::string& word, TRecordsBitmap* bitmap);

  // ---- Adding and deleting indexes ----
  // Takes stored record number (image record, slot pinned) out of the
  // table: its BLOB values, its keys in every index but keptIndex, its
  // full-text words; the record count falls and the slot is freed. All or
  // nothing: a failure puts back what was taken. True when the BLOB file
  // changed.
  bool RemoveStoredRecord(std::span<const std::uint8_t> record, std::int32_t number, TRecord& slot,
                          TRecordIndexes& indexes, std::optional<std::uint8_t> keptIndex = std::nullopt);
  // Copies slot number into record (the record size), reading ahead
  // forwards; false when the slot holds a deleted record.
  bool ReadPhysicalRecord(std::uint32_t number, std::vector<std::uint8_t>& record);
  // Adds index definition (primary or secondary), completed and checked,
  // and builds its keys.
  void AddIndex(TIndexDescriptor definition, bool primary, bool allowDataLoss);
  // Inserts the key of every live record into index number; the records
  // whose keys were left out go into lost. Raises the error of a record
  // that stopped the build.
  void BuildIndexKeys(std::uint8_t number, bool allowDataLoss, std::vector<std::int32_t>& lost);
  // The same with the asker of a longer operation, whose answers carry
  // over from index to index.
  void BuildIndexKeys(std::uint8_t number, TDataLostAsker& asker, std::vector<std::int32_t>& lost);
  // After an index change: no range, the active index index (loaded
  // again), the record set rebuilt, the cursor at the beginning.
  void ReselectIndexAfterChange(std::uint8_t index);

  // Runs change in natural order under the table write lock; afterwards,
  // also when it fails, ReselectIndexAfterChange(afterwards).
  void RunIndexChange(std::uint8_t afterwards, const std::function<void()>& change);
  // ---- Filter record scans ----
  // The scan under way, for the data file's read-ahead (set by the scan's
  // guard).
  TScanReadAhead FScanReadAhead;
  // The run of a TRunWalk under way, and the visits it has left before the
  // read lock goes back.
  std::unique_ptr<TRecordRun> FWalkRun;
  std::int64_t FWalkVisitsBeforeRelease = 1;
  // Counts the builds of every active filter's records, so that a change
  // of the filter list can tell that its read bracket's resynchronisation
  // built them already.
  std::uint32_t FFilterSetBuilds = 0;
  // The stored bytes of the column ReadFilterFieldValue reads now.
  mutable std::vector<std::uint8_t> FFilterFieldValue;

  // ---- Altering a table ----
  // The text-index parameters the alteration leaves: the given ones, the
  // table's own where none are given, stop words sorted under the new
  // locale.
  TTextIndexParams CompleteAlteredTextParams(const TAlterTableArguments& arguments);
  TAlterWay ChooseAlterWay(const TAlterTableArguments& arguments, const TTextIndexParams& textParams);
  // The primary and secondary indexes (new ones included) and the
  // full-text index (31) whose keys must be built again. 9985 for a key
  // field the new fields lack.
  std::vector<std::uint8_t> AlteredIndexes(const TAlterTableArguments& arguments,
                                           const TTextIndexParams& textParams);
  // The field and index definitions and header values, written in place.
  void RewriteAlteredDefinitions(const TAlterTableArguments& arguments);
  void RewriteDefinitions(const TAlterTableArguments& arguments);
  // False when the data-lost routine stopped it (the index file put back).
  bool RebuildAlteredIndexes(const TAlterTableArguments& arguments, const TTextIndexParams& textParams);
  // Puts every live record's words into the (empty) full-text index.
  void IndexAllRecordWords();
  // False when the data-lost routine stopped it (the new table removed).
  bool RebuildAlteredTable(const TAlterTableArguments& arguments, const TTextIndexParams& textParams,
                           TProgressReporter& progress);
  // The highest value, converted to the new type, of each field that
  // becomes auto-increment; 0 when none.
  std::int32_t HighestValueOfNewAutoIncFields(const std::vector<TFieldDescriptor>& fields);
  // Gives the copy the requested last auto-increment value and the old
  // table's last RecordID, each when higher, and writes it to disk.
  void FinishAlteredCopy(TDataCursor& target, std::int32_t lastAutoIncValue);

  // ---- Verify and repair ----
  // Open with the table's verify flag and whether an unusable index file
  // stays as it is (the open then fails) rather than being made anew.
  void OpenTable(const TCursorOpenOptions& options, bool verify, bool keepIndexFile);
  void OpenForRepair(bool keepIndexFile);
  struct TRepairRun;
  // The whole run; upgrading: blocks stamped otherwise than their record
  // take its stamp (the upgrade of an older table).
  bool RunTableRepair(bool verifyOnly, bool upgrading, bool forceIndexRebuild);
  // Whether the stored digest of a slot reading deleted is that of its
  // fields: a delete clears it.
  bool DeletedSlotDigestHolds(std::span<const std::uint8_t> record);
  // False when the record walk cannot go on after the headers.
  bool RepairTableHeaders(TRepairRun& run);
  void RepairTextIndexParams(TRepairRun& run);
  std::int32_t ReplacementRecordID(TRepairRun& run, std::int32_t counter);
  // The physical records a run walks: the header's count, but no more
  // than the data file holds.
  std::uint32_t WalkableRecordCount();
  // ReadPhysicalRecord, without reading ahead when the run must not.
  bool ReadRunRecord(const TRepairRun& run, std::uint32_t number, std::vector<std::uint8_t>& record);
  void GatherRecordIDs(TRepairRun& run);
  // The survey: every physical record read, nothing written; what repair
  // is to change goes into the run (RepairRun.h).
  void SurveyRecords(TRepairRun& run);
  void SurveyRecordID(TRepairRun& run, std::span<std::uint8_t> record, std::int32_t number, std::int32_t& recordID,
                      TSlotRepair& repair);
  void SurveyDeletedRecordBlobs(TRepairRun& run, std::span<const std::uint8_t> record, std::int32_t number,
                                std::int32_t recordID, TSlotRepair& repair);
  // Indexes: the key builders, none when the indexes are invalid already.
  void SurveyLiveRecord(TRepairRun& run, std::span<const std::uint8_t> record, std::int32_t number,
                        std::int32_t recordID, const TRecordIndexes* indexes, TSlotRepair& repair);
  // Per slot 1 .. slots: some entry of some index names it; nothing when an
  // index cannot be read whole (CursorSlotEvidence.cpp).
  std::optional<std::vector<bool>> ReadIndexedSlots(std::uint32_t slots);
  // Whether the index holds the record's key at its number.
  bool IndexHoldsRecord(std::uint8_t index, std::span<const std::uint8_t> record, std::int32_t number,
                        const TRecordIndexes& indexes);
  void CheckRecordKeys(TRepairRun& run, std::span<const std::uint8_t> record, std::int32_t number,
                       const TRecordIndexes& indexes);
  void SurveyRecordBlobs(TRepairRun& run, std::span<const std::uint8_t> record, std::int32_t number,
                         std::int32_t recordID, TSlotRepair& repair);
  // The decision on shared BLOB blocks and the free-block chain, then the
  // survey's lines.
  void DecideRecordRepairs(TRepairRun& run);
  // Repair only: writes what the survey and the decision settled.
  void ApplyRecordRepairs(TRepairRun& run);
  void VerifyIndexTrees(TRepairRun& run);
  void RebuildIndexes(TRepairRun& run);
  void RebuildRecordKeys(TRepairRun& run, std::uint32_t r, TRecordIndexes& indexes);
  // Before the rebuild: a unique index in which two records whose digests
  // held share a key is not the index they were written under. Repair
  // removes it (the primary index becomes the one on RecordID), so that the
  // rebuild deletes no sound record as a duplicate; verify says it will
  // (CursorKeyCollision.cpp).
  void DropIndexesSoundRecordsShareKeysIn(TRepairRun& run);
  // The first two records (physical numbers, lower first) whose digests
  // held and which share a key in index.
  std::optional<std::pair<std::int32_t, std::int32_t>> FindSoundRecordsSharingKey(TRepairRun& run,
                                                                                 std::uint8_t index);
  // A record whose key collides in a unique index during the rebuild: its
  // BLOB values go and its slot is freed.
  void DropCollidingRecord(std::span<const std::uint8_t> record, std::int32_t number);
  void RepairHeaderCounters(TRepairRun& run);
  // The free chains and the owners of BLOB blocks (CursorRepairChains.cpp).
  void CheckDeletedRecordChain(TRepairRun& run);
  void CheckFreeIndexPageChain(TRepairRun& run);
  // With every tree sound: each index page belongs to exactly one tree,
  // parameter chain or the free chain.
  void CheckIndexPageOwners(TRepairRun& run, const std::map<std::int32_t, int>& owners);
  // Which value keeps a block several chains hold; the losers are emptied.
  void DecideBlobBlockOwners(TRepairRun& run);
  // The free-block chain against the blocks the kept values own.
  void CheckFreeBlobBlocks(TRepairRun& run);
  // Every BLOB field of record (a slot's bytes) names no block and no
  // stamp: what a deleted slot holds once its chains were given back.
  void ClearBlobReferences(std::span<std::uint8_t> record) const;
  void ClearBlobReference(const TFieldDescriptor& field, std::span<std::uint8_t> record) const;

 public:
  // ---- Sequence numbers and record copies (for the dataset components) ----
  // GetRecNo and SetToRecNo number the records the cursor sees, 1-based, in
  // its order within the range and the filters.
  //
  // Stands on the recNo-th visible record; false, with the cursor where it
  // was, when there is no such record.
  bool SetToRecNo(std::int32_t recNo);
  // Prepares buffer (the record size, or nullptr) as a new record that
  // repeats the current one: zeros, then every non-null field's value
  // written with force, except auto-increment fields, which the append
  // numbers anew. A BLOB value is copied into a new open value of buffer
  // (freed by the next record write, or with the record's other values
  // when the new record is given up), so that the new record owns its own.
  // 8709 with no current record, buffer untouched; else 0.
  TEngineErrorCode CloneCurrentRecord(std::uint8_t* buffer);
  // At least one filter narrows the view (natural order alone does not).
  bool HasActiveFilter() const;
  // The BLOB field (a cursor field position, or with tableNumbering a table
  // field number) of record holds an open value of this cursor, which
  // FreeBlob can give back. 9985 for a field that is no BLOB field.
  bool HoldsOpenBlob(std::int32_t field, std::span<const std::uint8_t> record, bool tableNumbering = false) const;

 private:
  // Visible records of natural order numbered up to number.
  std::int32_t CountVisibleUpTo(std::int32_t number) const;
  // Visible records first + 1 .. last (bits first .. last - 1).
  std::int32_t CountVisibleBetween(std::uint32_t first, std::uint32_t last) const;
  // The current entry's number among the visible entries of the range.
  std::int32_t FilteredRecNo() const;
  // The entries of the range before target (an entry position) counted
  // from the start, and the visible ones among them.
  std::int32_t CountVisibleEntriesBefore(std::int32_t target) const;
  // The current entry's number counted from the anchor's entry over the
  // entries between them; none when a step meets another process's change.
  std::optional<std::int32_t> FilteredRecNoFromAnchor(std::int32_t target) const;
  // The current entry's number when the anchor stands on it (filtered
  // index order, no gap, nothing changed since it was set).
  std::optional<std::int32_t> FilteredRecNoHere() const;

  // Where GetRecNo last counted (a record number in natural order, an entry
  // position under filters) and the number it gave there. The next count
  // goes from there over the records or entries between, instead of from
  // the start: a dataset asks the number of every record it fetches, and
  // counted from the start each time a walk over N records would examine
  // N * N / 2. The anchor holds while everything its count went over is
  // as it was: the visible-records bitmap (FRecordSetEpoch moves with each
  // change of it), the table (a write of any cursor of this process, or
  // another process's change once seen, moves its change counters), the
  // index and the range.
  struct TRecNoStamp {
    std::uint64_t SetEpoch = 0;
    std::int32_t DataChanges = 0;
    std::int32_t IndexChanges = 0;
    std::int32_t Records = 0;
    std::uint8_t Index = 0;
    std::int32_t RangeStart = 0;
    bool operator==(const TRecNoStamp&) const = default;
  };
  struct TRecNoAnchor {
    bool Valid = false;
    TRecNoStamp Stamp;
    std::int32_t Place = 0;
    std::int32_t RecNo = 0;
  };
  TRecNoStamp CurrentRecNoStamp() const;
  void RecordSetChanged() { ++FRecordSetEpoch; }
  std::uint64_t FRecordSetEpoch = 0;
  mutable TRecNoAnchor FRecNoAnchor;
  mutable std::int64_t FRecNoExamined = 0;
  void CopyFieldIntoClone(std::int32_t field, std::span<std::uint8_t> source, std::span<std::uint8_t> target);
};

}  // namespace tarn
