// TDataCursor: checking a closed table for damage and, when asked, mending
// it. One run walks the headers, every physical record (its RecordID, its
// digest, its keys, its BLOB chains, its full-text words), the trees of the
// indexes and the header counters; every finding is one log line. Past the
// headers a run reads first (SurveyRecords), decides (DecideRecordRepairs:
// which value keeps a shared block, the free chains) and logs, and only a
// repair then writes (ApplyRecordRepairs), so verify's lines say what
// repair will do. A verify run writes nothing: whatever it changes in the
// cache is dropped at close.
#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/DateTime.h"
#include "engine/base/DateTimeFormat.h"
#include "engine/base/Digest.h"
#include "engine/base/FormatSettings.h"
#include "engine/base/LocaleStringList.h"
#include "engine/base/LittleEndian.h"
#include "engine/cursor/BTreeSearch.h"
#include "engine/cursor/BlobChainCheck.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/RecordPin.h"
#include "engine/cursor/RecordSystemFields.h"
#include "engine/cursor/RecordWriter.h"
#include "engine/cursor/RepairRun.h"
#include "engine/cursor/TextParamsFileStore.h"
#include "engine/storage/BlobFile.h"
#include "engine/storage/DataFile.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/EngineHooks.h"
#include "engine/storage/RecordImage.h"
#include "engine/storage/TableSwap.h"

namespace tarn {

namespace {

constexpr std::int32_t LargestInteger = std::numeric_limits<std::int32_t>::max();

// The header check's lines go to the cursor's log routine.
class TCursorRepairLog : public TRepairLog {
 public:
  explicit TCursorRepairLog(TDataCursor& cursor) : FCursor(cursor) {}
  void Log(const std::string& line) override { FCursor.ReportLog(line); }

 private:
  TDataCursor& FCursor;
};

// Closes the cursor at the end of a run, also when an error passes; a
// verify run drops whatever the cache holds.
class TRepairCloser {
 public:
  TRepairCloser(TDataCursor& cursor, bool discard) : FCursor(cursor), FDiscard(discard) {}
  ~TRepairCloser() {
    try {
      FCursor.Close(FDiscard);
    } catch (...) {
      // The run's own outcome is the one to report.
    }
  }
  TRepairCloser(const TRepairCloser&) = delete;
  TRepairCloser& operator=(const TRepairCloser&) = delete;
  // The close writes nothing either.
  void Discard() { FDiscard = true; }

 private:
  TDataCursor& FCursor;
  bool FDiscard;
};

std::string CurrentTimeText() {
  const TFormatSettings settings = TFormatSettings::UsEnglish();
  return FormatDateTimeText(settings.ShortDateFormat + " " + settings.ShortTimeFormat, GetCurrentDateTime(),
                            settings);
}

std::string RecordText(std::int32_t recordNumber, std::int32_t recordID) {
  return std::to_string(recordNumber) + " (logical record ID of " + std::to_string(recordID) + ")";
}

// The BLOB slot of a record field: value flag, first block, version stamp.
struct TBlobReference {
  bool HasValue = false;
  std::int32_t FirstBlock = 0;
  std::int32_t Stamp = 0;
};

// A damaged header may place the field past the record's end: that is
// refused as damaged buffers rather than read beyond the record.
TBlobReference ReadBlobReference(const TFieldDescriptor& field, std::span<const std::uint8_t> record) {
  constexpr std::size_t kSlotBytes = 9;
  if (static_cast<std::size_t>(field.Offset) + kSlotBytes > record.size())
    RaiseError(err::DataBuffersCorrupt, TErrorArgs());
  const std::uint8_t* slot = record.data() + field.Offset;
  return {.HasValue = slot[0] != 0, .FirstBlock = ReadI32LE(slot + 1), .Stamp = ReadI32LE(slot + 5)};
}

// The line naming a BLOB value whose size the mended chain changes, with
// the size its first block gave and the bytes the chain holds.
std::string ResizedValueLine(const TFieldDescriptor& field, std::int32_t number, std::int32_t recordID,
                             const TBlobChainSurvey& chain) {
  return "BLOB value in field " + field.FieldName + " for physical record # " + RecordText(number, recordID) +
         " holds " + std::to_string(chain.Counted) + " bytes, not " + std::to_string(chain.Stored);
}

}  // namespace

bool TDataCursor::RepairTable(bool verifyOnly, bool forceIndexRebuild) {
  return RunTableRepair(verifyOnly, false, forceIndexRebuild);
}

bool TDataCursor::RunTableRepair(bool verifyOnly, bool upgrading, bool forceIndexRebuild) {
  CommitPendingTransaction();
  RequireClosed();
  TRepairRun run{.VerifyOnly = verifyOnly, .Upgrading = upgrading, .ForceRebuild = forceIndexRebuild};
  // Held by value: closing clears the cursor's slots before the end line.
  const TLogCallback logCallback = FLogCallback;
  void* const logData = FLogData;
  const std::string name = GetDisplayName();
  const std::string verb = verifyOnly ? "Verification" : "Repair";
  const auto logStartOrEnd = [&](const std::string& what) {
    if (logCallback) logCallback(logData, verb + " of table " + name + " " + what + " at " + CurrentTimeText());
  };

  // A swap marker that is not one stops every open; a repair sets it aside
  // when the table's own files are a whole table.
  const std::optional<TSetAsideMarker> markerSetAside =
      verifyOnly ? std::nullopt : SetAsideInvalidSwapMarker(FDirectory, FTableName);
  // An index file that is missing or not one of this engine's is never
  // made anew behind the run's back: verify reports it, repair rebuilds
  // the indexes once the file was made anew.
  bool indexFileUnusable = false;
  try {
    OpenForRepair(true);
  } catch (const ETarnEngineError& error) {
    if (error.ErrorDetail != UnusableIndexFileDetail) throw;
    indexFileUnusable = true;
  }
  // Whether the table may be written is known once its files are open.
  if (!verifyOnly && IsOpen() && FReadOnly) {
    Close(true);
    Raise(err::AccessDenied);
  }
  if (indexFileUnusable) {
    if (verifyOnly) {
      logStartOrEnd("started");
      if (logCallback) logCallback(logData, "Index file for table " + name + " is missing or invalid");
      logStartOrEnd("completed");
      return false;
    }
    OpenForRepair(false);
  }
  bool result = false;
  {
    TRepairCloser closer(*this, verifyOnly);
    logStartOrEnd("started");
    if (markerSetAside) {
      ReportLog("Invalid swap marker " + markerSetAside->Marker + " for table " + name + " set aside as " +
                markerSetAside->SetAsideAs + ", error fixed");
      run.Result = false;
    }
    if (indexFileUnusable) {
      ReportLog("Index file for table " + name + " is missing or invalid, error fixed");
      run.Result = false;
      run.IndexesValid = false;
    }
    // What the header said before the header step mends it.
    run.FreeRecordHeadAtStart = static_cast<std::int32_t>(Table().GetDataHeader().FreeRecordHead);
    run.RecordCountAtStart = Table().GetDataHeader().RecordCount;
    run.Evidence.CountedSlots = static_cast<std::int64_t>(Table().GetDataHeader().NextRecordNumber) - 1;
    run.LastRecordIDAtStart = Table().GetLastRecordID();
    run.Evidence.LastRecordID = run.LastRecordIDAtStart;
    const bool usable = RepairTableHeaders(run);
    if (usable) {
      // Read and decide; a repair then writes.
      GatherRecordIDs(run);
      CheckDeletedRecordChain(run);
      CheckFreeIndexPageChain(run);
      SurveyRecords(run);
      DecideRecordRepairs(run);
      if (!run.VerifyOnly) ApplyRecordRepairs(run);
      if (run.IndexesValid) VerifyIndexTrees(run);
      if (run.ForceRebuild || !run.IndexesValid) {
        DropIndexesSoundRecordsShareKeysIn(run);
        RebuildIndexes(run);
      }
      RepairHeaderCounters(run);
    } else if (!indexFileUnusable) {
      // A header fault that cannot be fixed leaves every file as it was,
      // change counters included.
      closer.Discard();
    }
    if (!verifyOnly && usable) {
      FlushBuffers({.Force = true, .DataHeaderChanged = true, .IndexHeaderChanged = true,
                    .BlobHeaderChanged = Table().HasBlobFields()});
      Table().CommitIndexRebuild();
    }
    result = run.Result;
    logStartOrEnd("completed");
  }
  return result;
}

void TDataCursor::OpenForRepair(bool keepIndexFile) {
  OpenTable({.Exclusive = true, .NaturalOrderOnOpen = true}, false, keepIndexFile);
}

bool TDataCursor::RepairTableHeaders(TRepairRun& run) {
  TProgressReporter progress =
      NewStepReporter(run.VerifyOnly ? "Verifying headers" : "Repairing headers", 100);
  TCursorRepairLog log(*this);
  const TFileHeaderResults headers = Table().RepairFileHeaders(log, run.VerifyOnly);
  if (!headers.Data || !headers.Index || !headers.Blob) run.Result = false;
  if (!headers.Index) run.IndexesValid = false;
  if (!headers.Usable) return false;
  if (!run.VerifyOnly) {
    // The header repair may have changed the sizes the cursor reads with.
    FRecordSize = Table().GetRecordSize();
    LoadFieldDescriptors();
    FCurrentRecord.assign(FRecordSize, 0);
    FEditRecord.assign(FRecordSize, 0);
  }
  if (Table().HasBlobFields()) {
    TBlobFile& blob = Table().Standard().Blob;
    TBlobFileStore store(blob, this);
    const std::int64_t held = std::max<std::int64_t>(0, blob.GetSize() - blob.GetHeaderSize()) / blob.GetBlockSize();
    run.WalkableBlocks = static_cast<std::int32_t>(std::min<std::int64_t>(store.GetBlockCount(), held));
  }
  RepairTextIndexParams(run);
  progress.Finish();
  return true;
}

void TDataCursor::RepairTextIndexParams(TRepairRun& run) {
  try {
    FTextParams.Reset();
    GetTextIndexParams();
    return;
  } catch (const ETarnEngineError&) {
  }
  ReportLog(run.Fixed("Invalid or corrupt text indexing parameters in index"));
  if (run.VerifyOnly) return;
  std::vector<std::string> words;
  TCharSet spaceChars;
  TCharSet includeChars;
  TEngineHooks::GetDefaultTextIndexParams(words, spaceChars, includeChars);
  TLocaleStringList stopWords;
  stopWords.SetDuplicates(TDuplicates::dupIgnore);
  stopWords.SetSorted(true);
  stopWords.SetLocale(FLocale);
  for (const std::string& word : words) stopWords.Add(word);
  FTextParams.Set(FLocale, &stopWords, spaceChars, includeChars);
  TTextParamsFileStore store(Table().Standard().Index, this);
  FTextParams.Write(store);
  run.IndexesValid = false;
}

// The RecordID a record without a usable one gets: the counter's next
// value (wrapping after the largest integer to 1) that no record carries
// and none was given before.
std::int32_t TDataCursor::ReplacementRecordID(TRepairRun& run, std::int32_t counter) {
  std::int32_t candidate = counter;
  do {
    candidate = candidate >= LargestInteger ? 1 : candidate + 1;
  } while (run.Carried.count(candidate) != 0 || run.Seen.count(candidate) != 0);
  run.Carried.insert(candidate);
  return candidate;
}

std::uint32_t TDataCursor::WalkableRecordCount() {
  // A verify run leaves a header that counts more slots than the file
  // holds as it is (and reports it): the walk stops at the file's end.
  TDataFile& data = Table().Standard().Data;
  const std::int64_t bytes = std::max<std::int64_t>(0, data.GetSize() - data.GetHeaderSize());
  const std::int64_t slots = FRecordSize == 0 ? 0 : bytes / FRecordSize;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(Table().GetPhysicalRecordCount(), slots));
}

bool TDataCursor::ReadRunRecord(const TRepairRun& run, std::uint32_t number, std::vector<std::uint8_t>& record) {
  if (run.ReadAhead) return ReadPhysicalRecord(number, record);
  record.assign(FRecordSize, 0);
  TRecordPin pin(Table());
  while (!Table().GetRecordBuffer(this, number, false, 0, pin.Record)) {
  }
  if (pin.Record == nullptr) Raise(err::DataBuffersCorrupt);
  std::copy_n(pin.Record->Bytes(), std::min<std::size_t>(pin.Record->Size, record.size()), record.begin());
  return record[RecordStateOffset] != RecordStateDeleted;
}

void TDataCursor::GatherRecordIDs(TRepairRun& run) {
  const std::uint32_t count = WalkableRecordCount();
  // Reading ahead would reach past the end of a file shorter than its
  // header says.
  run.ReadAhead = count == Table().GetPhysicalRecordCount();
  std::vector<std::uint8_t> record;
  // Slots reading deleted whose digest holds, with their RecordIDs: a
  // delete clears the digest, so these may hold live records.
  std::vector<std::pair<std::int32_t, std::int32_t>> whole;
  for (std::uint32_t r = 1; r <= count; ++r) {
    const auto number = static_cast<std::int32_t>(r);
    const bool live = ReadRunRecord(run, r, record);
    const std::int32_t recordID = ReadI32LE(record.data() + RecordIDOffset);
    if (!live) {
      run.DeletedSlots.insert(number);
      if (DeletedSlotDigestHolds(record)) whole.emplace_back(number, recordID);
    }
    run.Carried.insert(recordID);
  }
  run.Carried.erase(0);
  if (whole.empty()) return;
  TSlotEvidence evidence = run.Evidence;
  if (run.IndexesValid) evidence.Indexed = ReadIndexedSlots(count);
  evidence.UncountedRecords =
      run.RecordCountAtStart - (static_cast<std::int64_t>(count) - static_cast<std::int64_t>(run.DeletedSlots.size()));
  evidence.DeletedWithDigest = static_cast<std::int64_t>(whole.size());
  for (const auto& [number, recordID] : whole) {
    const TSlotFate fate =
        DecideSlotFate(evidence, {.Number = number, .RecordID = recordID, .Deleted = true, .DigestHeld = true});
    if (fate.Kind != TSlotFateKind::Revive) continue;
    run.RevivedSlots[number] = fate.Reason;
    run.DeletedSlots.erase(number);
  }
}

bool TDataCursor::DeletedSlotDigestHolds(std::span<const std::uint8_t> record) {
  try {
    const TDigest computed = ComputeRecordHash(*FFields, record, FRecordSize, ErrorArgs());
    TDigest stored{};
    std::copy_n(record.data() + RecordHashOffset, stored.size(), stored.begin());
    return SameDigest(computed, stored);
  } catch (const ETarnEngineError&) {
    return false;
  }
}

void TDataCursor::SurveyRecords(TRepairRun& run) {
  const std::uint32_t count = WalkableRecordCount();
  run.ExpectedLastRecordID = run.LastRecordIDAtStart;
  run.ChecksumHeld.assign(count + 1, true);
  run.IndexesReadable = run.IndexesValid && !run.ForceRebuild;
  if (run.IndexesReadable) run.Evidence.Indexed = ReadIndexedSlots(count);
  TProgressReporter progress = NewStepReporter(
      run.VerifyOnly ? "Verifying record, index, and BLOB data" : "Repairing record, index, and BLOB data", count);
  // Definitions the header step found faulty build no keys: the indexes
  // are invalid already and are rebuilt from the mended definitions.
  std::optional<TRecordIndexes> indexes;
  if (!run.ForceRebuild && run.IndexesValid) {
    try {
      indexes.emplace(Table(), this, FLocale, ErrorArgs());
    } catch (const ETarnEngineError&) {
      run.IndexesValid = false;
    }
  }
  std::vector<std::uint8_t> record;
  for (std::uint32_t r = 1; r <= count; ++r) {
    const auto number = static_cast<std::int32_t>(r);
    std::int32_t recordID = 0;
    TSlotRepair repair;
    try {
      {
        TRecordPin pin(Table());
        while (!Table().GetRecordBuffer(this, r, run.ReadAhead, run.ReadAhead ? 1 : 0, pin.Record)) {
        }
        if (pin.Record == nullptr) Raise(err::DataBuffersCorrupt);
        record.assign(FRecordSize, 0);
        std::copy_n(pin.Record->Bytes(), std::min<std::size_t>(pin.Record->Size, record.size()), record.begin());
      }
      recordID = ReadI32LE(record.data() + RecordIDOffset);
      SurveyRecordID(run, record, number, recordID, repair);
      const std::uint8_t state = record[RecordStateOffset];
      const auto revived = run.RevivedSlots.find(number);
      if (state == RecordStateDeleted && revived == run.RevivedSlots.end()) {
        SurveyDeletedRecordBlobs(run, record, number, recordID, repair);
        // Repair emptied the chain with the header: every deleted slot goes
        // back on it, the last one first, unless the chain is kept. (A slot
        // whose digest held was kept as a live record already.)
        repair.Free = !run.FreeChainSound &&
                      DecideSlotFate(run.Evidence,
                                     {.Number = number, .RecordID = recordID, .Deleted = true, .DigestHeld = false})
                              .Kind == TSlotFateKind::Relink;
      } else {
        if (state != 0) {
          run.Note(run.Fixed("Invalid record state " + std::to_string(state) + " for physical record # " +
                             RecordText(number, recordID)));
          if (revived != run.RevivedSlots.end()) {
            run.Note("Physical record # " + RecordText(number, recordID) + " holds a live record: " +
                     revived->second);
          }
          repair.MakeLive = true;
        }
        SurveyLiveRecord(run, record, number, recordID, indexes ? &*indexes : nullptr, repair);
      }
    } catch (const ETarnEngineError& error) {
      run.Note("Unexpected error '" + std::string(error.what()) + "'" +
               (run.VerifyOnly ? " during verification for physical record # " : " during repair for physical record # ") +
               std::to_string(number) + " (logical record ID of " + std::to_string(recordID) + "), " +
               (run.VerifyOnly ? "continuing with verification" : "continuing with repair"));
    }
    const bool changes = repair.NewRecordID != 0 || repair.MakeLive || repair.Digest || !repair.EmptyFields.empty() ||
                         repair.Free;
    if (changes) {
      repair.RecordID = recordID;
      run.Slots[number] = std::move(repair);
    }
    progress.Advance(r);
  }
  progress.Finish();
}

void TDataCursor::SurveyRecordID(TRepairRun& run, std::span<std::uint8_t> record, std::int32_t number,
                                 std::int32_t& recordID, TSlotRepair& repair) {
  if (recordID == 0 || run.Seen.count(recordID) != 0) {
    run.Note(run.Fixed("Record ID " + std::to_string(recordID) + " for physical record # " + std::to_string(number) +
                       " is invalid"));
    recordID = ReplacementRecordID(run, run.ExpectedLastRecordID);
    run.ExpectedLastRecordID = recordID;
    repair.NewRecordID = recordID;
    WriteI32LE(record.data() + RecordIDOffset, recordID);
  }
  run.Seen.insert(recordID);
  run.HighestRecordID = std::max(run.HighestRecordID, recordID);
}

void TDataCursor::SurveyDeletedRecordBlobs(TRepairRun& run, std::span<const std::uint8_t> record, std::int32_t number,
                                           std::int32_t recordID, TSlotRepair& repair) {
  if (!Table().HasBlobFields()) return;
  for (std::size_t i = 0; i < FFieldDescs.size(); ++i) {
    const TFieldDescriptor& field = FFieldDescs[i];
    if (field.DataType != dt::Blob) continue;
    const TBlobReference reference = ReadBlobReference(field, record);
    if (reference.FirstBlock == 0 && !reference.HasValue) continue;
    run.Note(run.Fixed("Invalid BLOB offset into BLOB file for physical record # " + RecordText(number, recordID)));
    repair.EmptyFields.insert(i);
  }
}

void TDataCursor::SurveyLiveRecord(TRepairRun& run, std::span<const std::uint8_t> record, std::int32_t number,
                                   std::int32_t recordID, const TRecordIndexes* indexes, TSlotRepair& repair) {
  const TDigest computed = ComputeRecordHash(*FFields, record, FRecordSize, ErrorArgs());
  TDigest stored{};
  std::copy_n(record.data() + RecordHashOffset, stored.size(), stored.begin());
  if (!SameDigest(computed, stored)) {
    const std::string finding = std::string("Checksum for physical record # ") + std::to_string(number) +
                                " (logical record ID of " + std::to_string(recordID) + ") is invalid and " +
                                "the data is most likely corrupted";
    run.ChecksumHeld[static_cast<std::size_t>(number)] = false;
    // A record changed on disk keeps its data under a new digest. Only an
    // append cut short goes: its bytes never belonged together. Its BLOB
    // references may name another record's blocks, so they are cleared,
    // not freed; the indexes are built anew, so that no word or key is
    // left at the slot.
    const TSlotFate fate =
        DecideSlotFate(run.Evidence, {.Number = number, .RecordID = recordID, .DigestHeld = false});
    if (fate.Kind == TSlotFateKind::Drop) {
      run.Note(finding + (run.VerifyOnly ? ", physical record will be deleted" : ", error fixed but physical record deleted"));
      run.Note("Physical record # " + RecordText(number, recordID) + " was an append cut short: " + fate.Reason);
      for (std::size_t i = 0; i < FFieldDescs.size(); ++i) {
        if (FFieldDescs[i].DataType == dt::Blob) repair.EmptyFields.insert(i);
      }
      repair.MakeLive = false;
      repair.Free = true;
      run.IndexesValid = false;
      return;
    }
    run.Note(run.Fixed(finding));
    repair.Digest = computed;
  }
  ++run.LiveRecords;
  if (!run.ForceRebuild && run.IndexesValid && indexes != nullptr) CheckRecordKeys(run, record, number, *indexes);
  if (FHasAutoInc) {
    for (const TFieldDescriptor& field : FFieldDescs) {
      if (!IsAutoIncField(field)) continue;
      // Read by this descriptor, not looked up by its number: a damaged
      // header may give two fields one number.
      std::uint8_t value[4] = {};
      if (FieldValueSize(field) != sizeof value || FAccess->ReadFieldValue(field, record, value)) continue;
      run.HighestAutoInc = std::max(run.HighestAutoInc, ReadI32LE(value));
    }
  }
  if (Table().HasBlobFields()) SurveyRecordBlobs(run, record, number, recordID, repair);
  if (!run.ForceRebuild && run.IndexesValid && HasTextIndex()) {
    try {
      if (!CheckRecordWords(record, number)) run.IndexesValid = false;
    } catch (const ETarnEngineError&) {
      run.IndexesValid = false;
    }
  }
}

bool TDataCursor::IndexHoldsRecord(std::uint8_t index, std::span<const std::uint8_t> record, std::int32_t number,
                                   const TRecordIndexes& indexes) {
  const auto field = [this](std::int16_t n) -> const TFieldDescriptor* { return Table().GetFieldDef(n); };
  const TIndexKeyComparer keys =
      TIndexKeyComparer::ForIndex(index, Table().GetIndexDef(index), field, FLocale, ErrorArgs());
  TIndexFilePageStore store(Table().Standard().Index, index, this);
  TBTreeSearch search(store, keys);
  TKeyBuffer key{};
  indexes.BuildKey(index, record, key.data());
  return search.KeyHasRecord(key.data(), number).Found;
}

void TDataCursor::CheckRecordKeys(TRepairRun& run, std::span<const std::uint8_t> record, std::int32_t number,
                                  const TRecordIndexes& indexes) {
  try {
    for (std::uint8_t n = 0; n < indexes.Count(); ++n) {
      if (!IndexHoldsRecord(n, record, number, indexes)) {
        run.IndexesValid = false;
        return;
      }
    }
  } catch (const ETarnEngineError&) {
    run.IndexesValid = false;
  }
}

void TDataCursor::SurveyRecordBlobs(TRepairRun& run, std::span<const std::uint8_t> record, std::int32_t number,
                                    std::int32_t recordID, TSlotRepair& repair) {
  TBlobFileStore store(Table().Standard().Blob, this);
  // A value repair empties or cuts holds other words than the text index.
  bool changed = false;
  for (std::size_t i = 0; i < FFieldDescs.size(); ++i) {
    const TFieldDescriptor& field = FFieldDescs[i];
    if (field.DataType != dt::Blob) continue;
    const TBlobReference reference = ReadBlobReference(field, record);
    if (reference.FirstBlock == 0 && !reference.HasValue) continue;
    const bool outside = reference.FirstBlock < 0 || reference.FirstBlock > run.WalkableBlocks;
    if (!reference.HasValue || outside || reference.FirstBlock == 0) {
      // The value empties: a null that points nowhere, stamp cleared too,
      // so that the next run finds nothing to report.
      run.Note(run.Fixed("Invalid BLOB offset into BLOB file for physical record # " + RecordText(number, recordID)));
      repair.EmptyFields.insert(i);
      changed = true;
      continue;
    }
    const TBlobValueOwner owner{number, field.FieldNumber};
    TBlobChainSurvey chain = SurveyBlobChain(
        {.Store = store, .BlockBound = run.WalkableBlocks, .Upgrading = run.Upgrading, .Stamp = reference.Stamp},
        reference.FirstBlock);
    if (!chain.Sound()) {
      run.Note(chain.Fault + std::to_string(number) + " (logical record ID of " + std::to_string(recordID) +
                   (run.VerifyOnly ? ")" : "), error fixed"),
               owner);
    }
    // The value the user reads changes: say which, and by how much.
    if (chain.SizeDiffers) run.Note(run.Fixed(ResizedValueLine(field, number, recordID, chain)), owner);
    changed = changed || chain.Empties || chain.Cut || chain.SizeDiffers;
    if (chain.Empties) {
      repair.EmptyFields.insert(i);
      continue;
    }
    run.Values[owner] = {.Field = i, .RecordID = recordID, .Stamp = reference.Stamp, .Chain = std::move(chain)};
  }
  if (changed && HasTextIndex()) run.IndexesValid = false;
}

void TDataCursor::DecideRecordRepairs(TRepairRun& run) {
  if (Table().HasBlobFields()) DecideBlobBlockOwners(run);
  std::set<TBlobValueOwner> lost;
  for (const TLostBlobValue& value : run.LostValues) lost.insert(value.Owner);
  for (const TPendingLine& line : run.Pending) {
    if (!line.Value || lost.count(*line.Value) == 0) ReportLog(line.Text);
  }
  run.Pending.clear();
  for (const TLostBlobValue& value : run.LostValues) {
    const std::int32_t recordID = run.Slots.at(value.Owner.Record).RecordID;
    run.Finding(*this, "BLOB block # " + std::to_string(value.Block) + " of physical record # " +
                           std::to_string(value.Owner.Record) + " (logical record ID of " + std::to_string(recordID) +
                           ") is also held by another value");
  }
  if (Table().HasBlobFields()) CheckFreeBlobBlocks(run);
}

void TDataCursor::ApplyRecordRepairs(TRepairRun& run) {
  if (run.FreeChainSound) Table().SetFreeRecordNumber(run.FreeRecordHeadAtStart);
  for (auto& [number, repair] : run.Slots) {
    try {
      TRecordPin pin(Table());
      while (!Table().GetRecordBuffer(this, static_cast<std::uint32_t>(number), false, 0, pin.Record)) {
      }
      if (pin.Record == nullptr) Raise(err::DataBuffersCorrupt);
      TRecord& slot = *pin.Record;
      const std::span<std::uint8_t> bytes(slot.Bytes(), slot.Size);
      if (repair.NewRecordID != 0) slot.SetRecordID(repair.NewRecordID);
      if (repair.MakeLive) {
        bytes[RecordStateOffset] = 0;
        slot.Dirty = true;
      }
      for (const std::size_t field : repair.EmptyFields) ClearBlobReference(FFieldDescs[field], bytes);
      if (!repair.EmptyFields.empty()) slot.Dirty = true;
      if (repair.Digest) slot.SetRecordHash(*repair.Digest);
      if (repair.Free) Table().FreeRecordSlot(slot);
    } catch (const ETarnEngineError& error) {
      ReportLog("Unexpected error '" + std::string(error.what()) + "' during repair for physical record # " +
                std::to_string(number) + " (logical record ID of " + std::to_string(repair.RecordID) +
                "), continuing with repair");
      run.Result = false;
    }
  }
  if (run.ExpectedLastRecordID != run.LastRecordIDAtStart) Table().SetLastRecordID(run.ExpectedLastRecordID);
  if (!Table().HasBlobFields()) return;
  TBlobFileStore store(Table().Standard().Blob, this);
  for (const auto& [owner, value] : run.Values) MendBlobChain(store, value.Chain, value.Stamp);
  if (!run.RelinkFreeBlocks) return;
  // The chain runs from the lowest free block up.
  store.SetFreeBlockNumber(0);
  for (std::int32_t n = run.WalkableBlocks; n >= 1; --n) {
    if (run.OwnedBlocks.count(n) == 0) FreeBlock(store, n);
  }
}

void TDataCursor::VerifyIndexTrees(TRepairRun& run) {
  const std::uint8_t secondary = Table().GetSecondaryIndexCount();
  TProgressReporter progress =
      NewStepReporter(run.VerifyOnly ? "Verifying index data" : "Repairing index data", secondary);
  const auto field = [this](std::int16_t n) -> const TFieldDescriptor* { return Table().GetFieldDef(n); };
  const auto physical = static_cast<std::int32_t>(Table().GetPhysicalRecordCount());
  // How many trees and chains hold each index page.
  std::map<std::int32_t, int> owners;
  for (std::uint8_t n = 0; n <= secondary && run.IndexesValid; ++n) {
    try {
      const TIndexKeyComparer keys =
          TIndexKeyComparer::ForIndex(n, Table().GetIndexDef(n), field, FLocale, ErrorArgs());
      TIndexFilePageStore store(Table().Standard().Index, n, this);
      TBTreeSearch search(store, keys);
      std::set<std::int32_t> pages;
      if (!search.VerifyIndex({.RecordCount = physical, .KeyCount = run.LiveRecords, .Pages = &pages})) {
        run.IndexesValid = false;
      }
      for (const std::int32_t page : pages) ++owners[page];
    } catch (const ETarnEngineError&) {
      run.IndexesValid = false;
    }
    progress.Advance(n);
  }
  if (run.IndexesValid && HasTextIndex()) {
    // The words' tree: its keys were checked against the records already.
    try {
      const TIndexKeyComparer keys = TIndexKeyComparer::ForIndex(
          TextIndexNumber, Table().GetIndexDef(TextIndexNumber), field, FLocale, ErrorArgs());
      TIndexFilePageStore store(Table().Standard().Index, TextIndexNumber, this);
      TBTreeSearch search(store, keys);
      std::set<std::int32_t> pages;
      if (!search.VerifyIndex({.RecordCount = physical, .Pages = &pages})) run.IndexesValid = false;
      for (const std::int32_t page : pages) ++owners[page];
    } catch (const ETarnEngineError&) {
      run.IndexesValid = false;
    }
  }
  if (run.IndexesValid) CheckIndexPageOwners(run, owners);
  progress.Finish();
}

void TDataCursor::RebuildIndexes(TRepairRun& run) {
  if (run.VerifyOnly) {
    ReportLog("Indexes do not match record data and are invalid");
    run.Result = false;
    return;
  }
  if (!run.ForceRebuild) ReportLog("Indexes do not match record data and are invalid, starting to fix indexes");
  GetTextIndexParams();
  const TLocaleStringList stopWords = FTextParams.GetStopWords();
  const TCharSet spaceChars = FTextParams.GetSpaceChars();
  const TCharSet includeChars = FTextParams.GetIncludeChars();
  // Under a swap: a run cut short leaves the old index file, not half of a
  // new one. The new files of an upgrade are rebuilt in place: they are no
  // table's yet, and the upgrade's own swap removes them when it is cut
  // short.
  if (run.Upgrading) {
    Table().EmptyIndexFile();
  } else {
    Table().BeginIndexRebuild();
  }
  FTextParams.Set(stopWords.GetLocale(), &stopWords, spaceChars, includeChars);
  TTextParamsFileStore paramsStore(Table().Standard().Index, this);
  FTextParams.Write(paramsStore);

  const std::uint32_t count = Table().GetPhysicalRecordCount();
  TProgressReporter progress = NewStepReporter(run.ForceRebuild ? "Rebuilding indexes" : "Repairing indexes", count);
  TRecordIndexes indexes(Table(), this, FLocale, ErrorArgs());
  // Of two records that collide in a unique index, the one whose digest
  // held keeps its place: those records go in first, in physical order.
  std::uint32_t done = 0;
  for (const bool held : {true, false}) {
    for (std::uint32_t r = 1; r <= count; ++r) {
      if (run.ChecksumHeld.size() > r && run.ChecksumHeld[r] != held) continue;
      if (run.ChecksumHeld.size() <= r && !held) continue;
      RebuildRecordKeys(run, r, indexes);
      progress.Advance(++done);
    }
  }
  progress.Finish();
  if (!run.ForceRebuild) {
    ReportLog("Invalid indexes fixed");
    run.Result = false;
  }
}

void TDataCursor::RebuildRecordKeys(TRepairRun& run, std::uint32_t r, TRecordIndexes& indexes) {
  const auto number = static_cast<std::int32_t>(r);
  std::vector<std::uint8_t> record;
  std::int32_t recordID = 0;
  try {
    if (!ReadPhysicalRecord(r, record)) return;
    recordID = ReadI32LE(record.data() + RecordIDOffset);
    indexes.InsertKeys(record, number, true);
    IndexRecordWords(record, number);
  } catch (const ETarnEngineError& error) {
    if (error.ErrorCode != err::DuplicateKey) {
      ReportLog("Unexpected error '" + std::string(error.what()) +
                "' during rebuild of index keys for physical record # " + RecordText(number, recordID) +
                ", continuing with repair");
      run.Result = false;
      return;
    }
    ReportLog("Error rebuilding index keys for physical record # " + RecordText(number, recordID) +
              ", error fixed but physical record deleted");
    run.Result = false;
    DropCollidingRecord(record, number);
    --run.LiveRecords;
  }
}

void TDataCursor::DropCollidingRecord(std::span<const std::uint8_t> record, std::int32_t number) {
  if (Table().HasBlobFields()) {
    std::vector<std::uint8_t> blobImage(record.begin(), record.end());
    WriteI32LE(blobImage.data() + RecordLinkOffset, number);
    try {
      EmptyRecordBlobs(blobImage);
      WriteBlobs(blobImage, number);
    } catch (const ETarnEngineError&) {
      // A chain too damaged to read is left to the next repair's BLOB check.
      CloseRecordBlobs(blobImage, true);
    }
  }
  TRecordPin pin(Table());
  while (!Table().GetRecordBuffer(this, static_cast<std::uint32_t>(number), false, 0, pin.Record)) {
  }
  if (pin.Record == nullptr) Raise(err::DataBuffersCorrupt);
  if (Table().HasBlobFields()) ClearBlobReferences(std::span<std::uint8_t>(pin.Record->Bytes(), pin.Record->Size));
  Table().FreeRecordSlot(*pin.Record);
}

void TDataCursor::RepairHeaderCounters(TRepairRun& run) {
  const std::string suffix = run.VerifyOnly ? "" : ", error fixed";
  if (run.VerifyOnly) {
    if (run.ExpectedLastRecordID < run.HighestRecordID || run.ExpectedLastRecordID == LargestInteger) {
      ReportLog("Invalid next available record ID of " + std::to_string(run.ExpectedLastRecordID));
      run.Result = false;
    }
  } else {
    const std::int32_t current = Table().GetLastRecordID();
    if (current < run.HighestRecordID || run.LastRecordIDAtStart == LargestInteger) {
      ReportLog("Invalid next available record ID of " + std::to_string(current) + suffix);
      run.Result = false;
      Table().SetLastRecordID(run.HighestRecordID);
    }
  }
  const std::int32_t lastAutoInc = Table().GetLastAutoIncValue();
  if (lastAutoInc < run.HighestAutoInc || lastAutoInc == LargestInteger) {
    ReportLog("Invalid next available auto-increment value of " + std::to_string(lastAutoInc) + suffix);
    run.Result = false;
    if (!run.VerifyOnly) Table().SetLastAutoIncValue(run.HighestAutoInc);
  }
  const std::int32_t recordCount = Table().GetRecordCount();
  if (recordCount != run.LiveRecords) {
    ReportLog("Invalid total record count of " + std::to_string(recordCount) + suffix);
    run.Result = false;
    if (!run.VerifyOnly) Table().SetRecordCount(run.LiveRecords);
  }
}

}  // namespace tarn
