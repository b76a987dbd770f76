// The record cursor's filters: the filter list, the bitmaps of its active
// filters and of the range, the record set they make together with its
// count, the sorted key list of a small record set, and how all of them
// follow this cursor's record writes.
//
// The bitmaps describe the table as it was when they were built: the data
// change count of that moment is kept with them. A rebuild of the filter
// state (another cursor or process changed the table, a new range) builds
// them again only when that count no longer matches; this cursor's own
// writes keep them current record by record, so a write never rescans the
// table.
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/base/LittleEndian.h"
#include "engine/base/OSTime.h"
#include "engine/base/WideText.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/RecordPin.h"
#include "engine/storage/BlobBuffer.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataFile.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/RecordImage.h"
#include "engine/storage/RecordRun.h"

namespace tarn {

namespace {

constexpr std::size_t MaxFilters = 64;

// Copies the size bytes of record number into image; false when the slot is
// deleted.
bool CopyRecordImage(const std::uint8_t* bytes, std::size_t size, std::int32_t number, std::span<std::uint8_t> image) {
  size = std::min(size, image.size());
  std::memcpy(image.data(), bytes, size);
  std::fill(image.begin() + static_cast<std::ptrdiff_t>(size), image.end(), 0);
  if (image[RecordStateOffset] == RecordStateDeleted) return false;
  WriteI32LE(image.data() + 1, number);
  return true;
}

// Pins record number of table's cache. A read the cache refuses (another
// process changed the table, and the cursor now holds the read lock) is
// tried again until it is had. ReadAhead: a miss reads on forwards as far
// as the cursor says.
void PinRecord(TDataTable& table, TCacheCursor* cursor, std::int32_t number, bool readAhead, bool withDigest,
               TRecordPin& pin) {
  while (!table.GetRecordBuffer(cursor, static_cast<std::uint32_t>(number), readAhead, readAhead ? 1 : 0, pin.Record,
                                withDigest)) {
  }
  if (pin.Record == nullptr) RaiseError(err::DataBuffersCorrupt);
}

// Copies record number into image (the record size); false when the slot
// is deleted.
bool ReadRecordImage(TDataTable& table, TCacheCursor* cursor, std::int32_t number, std::span<std::uint8_t> image) {
  TRecordPin pin(table);
  PinRecord(table, cursor, number, false, true, pin);
  return CopyRecordImage(pin.Record->Bytes(), static_cast<std::size_t>(pin.Record->Size), number, image);
}

// Whether record passes test; a record another writer changed under the
// test (8708) is left out, any other error passes on.
bool TestScanned(const TDataCursor::TRecordTest& test, std::span<const std::uint8_t> record, std::int32_t number) {
  try {
    return test(record, number);
  } catch (const ETarnEngineError& e) {
    if (e.ErrorCode != err::RecordChanged) throw;
    return false;
  }
}

// Brings the cached records a scan of a bitmap reaches next into the
// processor's cache ahead of their tests: a record's buffer object kFar set
// bits ahead, then its bytes (read through the object, at hand by then)
// kNear ahead. Read one by one from buffers spread over the heap, each
// record would otherwise make the scan wait on memory. The bits the scan
// clears behind it do not move what lies ahead.
class TScanPrefetch {
 public:
  // File: the cache the scan reads through; null, nothing is asked.
  TScanPrefetch(const TBufferedFile* file, const TRecordsBitmap& bitmap) : FFile(file), FBitmap(bitmap) {
    if (FFile == nullptr) return;
    for (int i = 0; i < kFar && FFar >= 0; ++i) Advance(FFar);
    for (int i = 0; i < kNear && FNear >= 0; ++i) Advance(FNear);
  }

  // The scan moved on by one record.
  void Step() {
    if (FFile == nullptr) return;
    if (FFar > 0) FFile->PrefetchUnit(static_cast<std::uint32_t>(FFar), false);
    if (FNear > 0) FFile->PrefetchUnit(static_cast<std::uint32_t>(FNear), true);
    Advance(FFar);
    Advance(FNear);
  }

 private:
  static constexpr int kFar = 8;
  static constexpr int kNear = 4;

  // To the next set bit; -1 past the last.
  void Advance(std::int32_t& number) const {
    if (number >= 0 && !FBitmap.StepForward(number, 1)) number = -1;
  }

  const TBufferedFile* FFile;
  const TRecordsBitmap& FBitmap;
  std::int32_t FFar = 0;
  std::int32_t FNear = 0;
};

}  // namespace

bool TDataCursor::ReadRecordAt(std::int32_t number, std::uint8_t* buffer) {
  TReadBracket bracket(*this);
  ++FRecordsRead;
  // Straight into the caller's buffer: a join reads a record this way for
  // each of its source rows.
  const std::span<std::uint8_t> target(buffer, GetRecordSize());
  return FinishRecordRead(target, ReadRecordImage(Table(), this, number, target.first(FRecordSize)));
}

bool TDataCursor::FinishRecordRead(std::span<std::uint8_t> target, bool live) {
  std::fill(target.begin() + static_cast<std::ptrdiff_t>(FRecordSize), target.end(), 0);
  if (live && FHasComputedFields) ComputeFields(target);
  return live;
}

bool TDataCursor::ReadRecordBeside(std::int32_t number, std::uint8_t* buffer, std::optional<TRecordRun>& run) {
  TStandardTableFiles* files = Table().StandardOrNull();
  if (files == nullptr || !TRecordRun::Serves(files->Data)) return ReadRecordAt(number, buffer);
  if (!run || !run->Reads(files->Data)) run.emplace(files->Data);
  TReadBracket bracket(*this);
  // No scan goes on from it: the record alone is read.
  bool changed = false;
  const std::uint8_t* bytes = RecordInRun(*run, number, TScanReadAhead(), changed);
  // Not in the file yet (appended by this session), or the file changed
  // under the read: the cache has it.
  if (bytes == nullptr) return ReadRecordAt(number, buffer);
  ++FRecordsRead;
  const std::span<std::uint8_t> target(buffer, GetRecordSize());
  return FinishRecordRead(target, CopyRecordImage(bytes, run->RecordSize(), number, target.first(FRecordSize)));
}

const std::uint8_t* TDataCursor::RecordInRun(TRecordRun& run, std::int32_t number, const TScanReadAhead& ahead,
                                             bool& changed) {
  const auto unit = static_cast<std::uint32_t>(number);
  changed = false;
  if (const std::uint8_t* bytes = run.Find(unit)) return bytes;
  const auto count = static_cast<std::uint32_t>(ahead.Count(static_cast<std::int32_t>(run.MaxRecords()), true));
  changed = run.Load(this, unit, count);
  return run.Find(unit);
}

std::span<const std::uint8_t> TDataCursor::ScanRecord(std::int32_t number, const TScanRead& read, TRecordPin& pin,
                                                     std::vector<std::uint8_t>& image) {
  // Tested where it lies the record is never copied: only the records a
  // walk then reaches are.
  const auto taken = [&](const std::uint8_t* bytes, std::size_t size, bool stays) -> std::span<const std::uint8_t> {
    if (read.InPlace && stays && size >= FRecordSize) {
      if (bytes[RecordStateOffset] == RecordStateDeleted) return {};
      return {bytes, FRecordSize};
    }
    if (!CopyRecordImage(bytes, size, number, image)) return {};
    return image;
  };
  if (read.Run != nullptr) {
    // A change another process made is seen here as at a cache miss: the
    // record is then read from the file as it is now.
    bool changed = false;
    // A record the run does not hold (appended and not yet written) comes
    // through the cache; one the cache holds is not kept from being
    // dropped, so it is copied at once.
    if (const std::uint8_t* bytes = RecordInRun(*read.Run, number, FScanReadAhead, changed)) {
      return taken(bytes, read.Run->RecordSize(), read.Run->OwnsBytes(bytes));
    }
  }
  PinRecord(Table(), this, number, read.ReadAhead, read.WithDigest, pin);
  return taken(pin.Record->Bytes(), static_cast<std::size_t>(pin.Record->Size), true);
}

std::int32_t TDataCursor::CheckedDataChangeCount() {
  TReadBracket bracket(*this);
  return Table().GetDataChangeCount();
}

// ---- The filter list --------------------------------------------------------------------------

TFilter& TDataCursor::AddFilter(const TAddFilterOptions& options) {
  // A tree handed over is freed on every refusal.
  TExpTokenPtr owned(options.Expression != nullptr && options.OwnsExpression ? options.Expression : nullptr);
  if (FFilters.size() >= MaxFilters) Raise(err::TooManyFilters);
  std::unique_ptr<TFilter> filter;
  if (!options.FilterText.empty()) {
    // The filter owns the tree it was made from; a tree handed over beside
    // the text is freed unused.
    TExpToken* prepared = PrepareFilterText(options).release();
    filter = std::make_unique<TFilter>(*this, prepared, true, options.EstimateCosts, options.RunsAfterOthers,
                                       options.Services);
  } else if (options.Expression != nullptr) {
    owned.release();
    filter = std::make_unique<TFilter>(*this, options.Expression, options.OwnsExpression, options.EstimateCosts,
                                       options.RunsAfterOthers, options.Services);
  } else if (options.Callback) {
    filter = std::make_unique<TFilter>(*this, options.Callback, options.CallbackData, options.RunsAfterOthers,
                                       options.CallbackReadsFieldsOnly);
  } else {
    RaiseError(err::FilterError,
               {.Database = GetDatabaseName(), .Table = GetDisplayName(), .Message = "invalid filter specified"});
  }
  // Filters that run after the others come last, so that the filters
  // before them have narrowed the records they test.
  auto at = FFilters.end();
  if (!options.RunsAfterOthers) {
    at = std::find_if(FFilters.begin(), FFilters.end(), [](const auto& f) { return f->IsRestricted(); });
  }
  return **FFilters.insert(at, std::move(filter));
}

std::size_t TDataCursor::FilterPosition(const TFilter* filter) {
  const auto found =
      std::find_if(FFilters.begin(), FFilters.end(), [filter](const auto& f) { return f.get() == filter; });
  if (found == FFilters.end()) {
    UpdateRecordSetFlag();
    Raise(err::InvalidFilterHandle);
  }
  return static_cast<std::size_t>(found - FFilters.begin());
}

void TDataCursor::DropFilter(TFilter* filter) {
  if (filter == nullptr) {
    FFilters.clear();
    FinishFilterChange([] {});
    return;
  }
  const std::size_t position = FilterPosition(filter);
  FFilters.erase(FFilters.begin() + static_cast<std::ptrdiff_t>(position));
  FinishFilterChange([this, position] { RebuildFiltersAfter(position); });
}

void TDataCursor::ActivateFilter(TFilter* filter) {
  std::vector<TFilter*> activated;
  std::function<void()> rebuild;
  if (filter == nullptr) {
    for (const auto& f : FFilters) {
      if (!f->IsActive()) activated.push_back(f.get());
    }
    rebuild = [this] {
      for (std::size_t p = 0; p < FFilters.size(); ++p) BuildFilterBitmap(p);
    };
  } else {
    const std::size_t position = FilterPosition(filter);
    if (!filter->IsActive()) activated.push_back(filter);
    rebuild = [this, position] { BuildFilterBitmap(position); };
  }
  for (TFilter* f : activated) f->Activate();
  try {
    FinishFilterChange(rebuild, true);
  } catch (...) {
    // A filter whose records could not be found takes no part: the view
    // stays as it was before.
    for (TFilter* f : activated) f->Deactivate();
    UpdateRecordSetFlag();
    throw;
  }
}

void TDataCursor::DeactivateFilter(TFilter* filter) {
  if (filter == nullptr) {
    for (const auto& f : FFilters) f->Deactivate();
    FinishFilterChange([] {});
    return;
  }
  const std::size_t position = FilterPosition(filter);
  filter->Deactivate();
  FinishFilterChange([this, position] { RebuildFiltersAfter(position + 1); });
}

void TDataCursor::RebuildFiltersAfter(std::size_t position) {
  // A filter built over the records of the filters before it must not keep
  // the narrowing of one that no longer takes part.
  for (std::size_t p = position; p < FFilters.size(); ++p) {
    if (FFilters[p]->BuildsOverEarlierFilters()) BuildFilterBitmap(p);
  }
}

void TDataCursor::FinishFilterChange(const std::function<void()>& rebuild, bool timeBuild) {
  UpdateRecordSetFlag();
  // The build time takes in a build that the read bracket's
  // resynchronisation makes.
  const std::uint32_t start = timeBuild ? ReadTicks() : 0;
  const std::uint32_t builds = FFilterSetBuilds;
  TReadBracket bracket(*this);
  // The bracket found the table changed and built every active filter's
  // records, with the list as it is now: building them again would read
  // the table a second time for nothing.
  const bool builtByResync = builds != FFilterSetBuilds;
  UpdateRangeBounds();
  try {
    if (FFilteredMode && GetPhysicalRecordCount() > 0 && !builtByResync) {
      if (FilterSetsCurrent()) {
        BuildRangeBitmap();
        rebuild();
      } else {
        BuildAllFilterBitmaps();
      }
    }
    if (timeBuild) {
      const std::uint32_t elapsed = ElapsedTicks(start, ReadTicks());
      FFilterBuildTime = static_cast<double>(elapsed) / 1000.0;
    }
  } catch (...) {
    // Bitmaps left half built are built again at the next rebuild.
    FFilterSetsValid = false;
    throw;
  }
  ComputeRecordSet();
  BuildFilterKeyList();
  SetToBegin();
}

void TDataCursor::UpdateRecordSetFlag() {
  FFilteredMode = IsNaturalOrder() ||
                  std::any_of(FFilters.begin(), FFilters.end(), [](const auto& f) { return f->IsActive(); });
}

void TDataCursor::SetProgressCallback(void* data, TProgressCallback callback) {
  FProgressData = data;
  FProgressCallback = std::move(callback);
}

std::int32_t TDataCursor::GetPhysicalRecordCount() {
  return static_cast<std::int32_t>(Table().GetPhysicalRecordCount());
}

// ---- Building the bitmaps ---------------------------------------------------------------------

bool TDataCursor::FilterSetsCurrent() const {
  return FFilterSetsValid && FFilterSetsStamp == Table().GetDataChangeCount();
}

void TDataCursor::MarkFilterSetsCurrent() {
  FFilterSetsValid = true;
  FFilterSetsStamp = Table().GetDataChangeCount();
}

void TDataCursor::BuildRangeBitmap() {
  if (!FRange.IsActive() || IsNaturalOrder()) {
    FRangeRecords.SetSize(0);
    return;
  }
  FRangeRecords.SetSize(GetPhysicalRecordCount());
  BitmapFromKeyRange(FRange.StartKey(), FRange.EndKey(), FRangeRecords);
}

void TDataCursor::BuildAllFilterBitmaps() {
  // A change that comes while the bitmaps are built shows in the count
  // taken before, so that the next rebuild does not skip it.
  const std::int32_t stamp = Table().GetDataChangeCount();
  if (FFilteredMode && GetPhysicalRecordCount() > 0) {
    BuildRangeBitmap();
    for (std::size_t p = 0; p < FFilters.size(); ++p) BuildFilterBitmap(p);
  }
  ++FFilterSetBuilds;
  FFilterSetsValid = true;
  FFilterSetsStamp = stamp;
}

void TDataCursor::BuildFilterBitmap(std::size_t position) {
  TFilter& filter = *FFilters[position];
  const std::int32_t slots = GetPhysicalRecordCount();
  if (!filter.IsActive() || slots <= 0) return;
  TRecordsBitmap& records = filter.Records();
  records.SetSize(slots);
  TFilterBuildMode mode = TFilterBuildMode::AllRecords;
  if (FRange.IsActive() && !IsNaturalOrder()) {
    FRangeRecords.SetSize(slots);
    records.CopyFrom(FRangeRecords);
    mode = TFilterBuildMode::Restricted;
  } else {
    records.SetAll();
  }
  if (filter.BuildsOverEarlierFilters()) {
    for (std::size_t p = 0; p < position; ++p) {
      TFilter& earlier = *FFilters[p];
      if (!earlier.IsActive()) continue;
      earlier.Records().SetSize(slots);
      if (mode == TFilterBuildMode::AllRecords) records.CopyFrom(earlier.Records());
      else records.IntersectWith(earlier.Records());
      mode = TFilterBuildMode::Restricted;
    }
  }
  filter.BuildRecordsBitmap(mode);
}

void TDataCursor::ScanFilterBitmap(TRecordsBitmap& bitmap, const TRecordTest& test, TFilterBuildMode mode,
                                   bool testsDigest, bool fieldsOnly) {
  TReadBracket bracket(*this);
  if (mode != TFilterBuildMode::Restricted) bitmap.SetAll();
  const std::int64_t visits = mode == TFilterBuildMode::Restricted ? bitmap.CountSetBits() : bitmap.Size();
  const std::int64_t lockCount = std::max<std::int64_t>(1, Table().Engine().Settings().TableMaxReadLockCount);
  const std::int64_t interval = std::max<std::int64_t>(1, visits / lockCount);
  TProgressReporter progress = NewProgressReporter(visits);
  std::vector<std::uint8_t> image(FRecordSize);
  // A miss reads on over the records the scan visits next, up to the next
  // release of the read lock.
  TScanReadAheadGuard readAhead(FScanReadAhead, bitmap);
  // Of a file larger than the record cache the records are read in runs
  // beside the cache, within the same bounds.
  std::optional<TRecordRun> run;
  TStandardTableFiles* files = Table().StandardOrNull();
  if (files != nullptr && TRecordRun::Serves(files->Data, testsDigest)) run.emplace(files->Data);
  // Read in runs the records lie in order already.
  TScanPrefetch prefetch(run || files == nullptr ? nullptr : &files->Data, bitmap);
  std::int32_t number = 0;
  std::int64_t done = 0;
  while (bitmap.StepForward(number, 1)) {
    prefetch.Step();
    bool passes = false;
    // Under strict change detection a cache miss takes no lock: the scan
    // takes back the lock it gave up before it reads on.
    if (StrictChangeDetection()) AcquireReadLock();
    ++FRecordsRead;
    FScanReadAhead.MoveTo(number, interval - done % interval);
    {
      TRecordPin pin(Table());
      const std::span<const std::uint8_t> record = ScanRecord(
          number, {.Run = run ? &*run : nullptr, .ReadAhead = true, .InPlace = fieldsOnly, .WithDigest = testsDigest},
          pin, image);
      if (!record.empty()) passes = TestScanned(test, record, number);
    }
    if (!passes) bitmap.ClearBit(number);
    ++done;
    // Writers of other processes get a turn; the next read takes the lock
    // again (a cache miss, or the scan itself under strict detection).
    if (done % interval == 0) ReleaseReadLock();
    progress.Advance(done);
  }
  progress.Finish();
}

void TDataCursor::ScanFilterList(std::vector<std::int32_t>& records, const TRecordTest& test) {
  TReadBracket bracket(*this);
  TProgressReporter progress = NewProgressReporter(static_cast<std::int64_t>(records.size()));
  std::vector<std::uint8_t> image(FRecordSize);
  std::int64_t done = 0;
  std::erase_if(records, [&](std::int32_t number) {
    ++FRecordsRead;
    bool passes = false;
    {
      TRecordPin pin(Table());
      const std::span<const std::uint8_t> record = ScanRecord(number, {.InPlace = true}, pin, image);
      if (!record.empty()) passes = TestScanned(test, record, number);
    }
    progress.Advance(++done);
    return !passes;
  });
  progress.Finish();
}

void TDataCursor::ClearDeletedRecords(TRecordsBitmap& bitmap) {
  ScanFilterBitmap(bitmap, [](std::span<const std::uint8_t>, std::int32_t) { return true; },
                   TFilterBuildMode::Restricted, false, true);
}

// ---- Record set and key list ------------------------------------------------------------------

void TDataCursor::ComputeRecordSet() {
  if (!FFilteredMode) return;
  RecordSetChanged();
  const std::int32_t slots = GetPhysicalRecordCount();
  FVisibleRecords.SetSize(std::max(slots, 0));
  if (slots <= 0) {
    FVisibleCount = 0;
    return;
  }
  const bool ranged = FRange.IsActive() && !IsNaturalOrder();
  if (ranged) {
    FRangeRecords.SetSize(slots);
    FVisibleRecords.CopyFrom(FRangeRecords);
  } else {
    FVisibleRecords.SetAll();
  }
  bool anyActive = false;
  for (const auto& filter : FFilters) {
    if (!filter->IsActive()) continue;
    filter->Records().SetSize(slots);
    FVisibleRecords.IntersectWith(filter->Records());
    anyActive = true;
  }
  const auto setBits = static_cast<std::int32_t>(FVisibleRecords.CountSetBits());
  const std::int32_t tableCount = Table().GetRecordCount();
  if (ranged) {
    FVisibleCount = std::min(setBits, tableCount);
  } else {
    // Without filters every slot is set, deleted ones too: those are
    // hidden when the cursor reaches them.
    FVisibleCount = anyActive ? setBits : tableCount;
  }
}

void TDataCursor::BuildFilterKeyList() {
  FFilterKeys.Clear();
  const std::int32_t slots = GetPhysicalRecordCount();
  if (!FFilteredMode || slots <= 0 || IsNaturalOrder() || FRange.IsActive() || FVisibleCount <= 0) return;
  const std::int64_t threshold = Table().Engine().Settings().TableFilterIndexThreshhold;
  if (static_cast<std::int64_t>(FVisibleCount) * 100 > threshold * slots) return;
  TReadBracket bracket(*this);
  FFilterKeys.Start(FIndexNumber, GetKeyLength(), static_cast<std::size_t>(FVisibleCount));
  std::vector<std::uint8_t> image(FRecordSize);
  TKeyBuffer key;
  std::int32_t number = 0;
  while (FVisibleRecords.StepForward(number, 1)) {
    ++FRecordsRead;
    if (!ReadRecordImage(Table(), this, number, image)) continue;
    BuildKey(image, key.data());
    FFilterKeys.Append(key.data(), number);
  }
  FFilterKeys.Sort(*FKeys);
}

// ---- Following this cursor's writes -----------------------------------------------------------

void TDataCursor::RecordWritten(std::int32_t number, std::span<const std::uint8_t> image) {
  if (!FFilteredMode) return;
  const std::int32_t slots = GetPhysicalRecordCount();
  if (slots <= 0 || number <= 0) return;
  if (FRange.IsActive() && !IsNaturalOrder()) {
    FRangeRecords.SetSize(slots);
    TKeyBuffer key;
    BuildKey(image, key.data());
    const bool inside =
        FKeys->Compare(key.data(), FRange.StartKey()) >= 0 && FKeys->Compare(key.data(), FRange.EndKey()) <= 0;
    if (inside) FRangeRecords.SetBit(number); else FRangeRecords.ClearBit(number);
  }
  for (const auto& filter : FFilters) {
    if (filter->IsActive()) filter->UpdateRecord(number, image);
  }
  // The write lock showed every other change before this write: bitmaps
  // that were current stay current with it.
  if (FFilterSetsValid) MarkFilterSetsCurrent();
  ComputeRecordSet();
  if (!FFilterKeys.IsEmpty() && FFilterKeys.GetIndexNumber() == FIndexNumber && !IsNaturalOrder()) {
    FFilterKeys.Remove(number);
    if (FVisibleRecords.TestBit(number)) {
      TKeyBuffer key;
      BuildKey(image, key.data());
      FFilterKeys.Insert(key.data(), number, *FKeys);
    }
  }
}

void TDataCursor::RecordDeleted(std::int32_t number) {
  if (!FFilteredMode || GetPhysicalRecordCount() <= 0) return;
  FRangeRecords.ClearBit(number);
  for (const auto& filter : FFilters) {
    if (filter->IsActive()) filter->RemoveRecord(number);
  }
  if (FFilterSetsValid) MarkFilterSetsCurrent();
  ComputeRecordSet();
  FFilterKeys.Remove(number);
}

// ---- Key ranges -------------------------------------------------------------------------------

std::int32_t TDataCursor::CountKeyRange(const std::uint8_t* low, const std::uint8_t* high) {
  if (IsNaturalOrder()) Raise(err::InvalidIndexName);
  TReadBracket bracket(*this);
  TRangeBounds bounds;
  do bounds = Search().CountRangeBounds(low, high);
  while (bounds.Restart);
  return bounds.Count();
}

void TDataCursor::BitmapFromKeyRange(const std::uint8_t* low, const std::uint8_t* high, TRecordsBitmap& bitmap,
                                     const TKeyTest& accept) {
  if (IsNaturalOrder()) Raise(err::InvalidIndexName);
  TReadBracket bracket(*this);
  for (;;) {
    // A walk that starts again after the table changed under it starts
    // from nothing: the bits of the first walk may name moved records.
    bitmap.ClearAll();
    TCursorPosition work;
    const TSeekResult start = SeekKeyRangeStart(low, high, work);
    if (start.Restart) continue;
    if (!start.Found || Search().MarkKeyRange(work, high, bitmap, accept)) return;
  }
}

TSeekResult TDataCursor::SeekKeyRangeStart(const std::uint8_t* low, const std::uint8_t* high, TCursorPosition& work) {
  if (FKeys->Compare(low, high) > 0) return {};
  const TSeekResult seek = Search().SeekKey(low, {.NearestAfter = true}, work);
  if (seek.Restart) return seek;
  // Every entry lies below low: the last one is reached with EOF.
  if (!work.HasEntry() || FKeys->Compare(work.GetCurrentKey(), low) < 0) return {};
  return {.Found = true};
}

void TDataCursor::RecordsFromKeyRange(const std::uint8_t* low, const std::uint8_t* high,
                                      std::vector<std::int32_t>& records, const TKeyTest& accept) {
  if (IsNaturalOrder()) Raise(err::InvalidIndexName);
  TReadBracket bracket(*this);
  records.clear();
  if (FKeys->Compare(low, high) > 0) return;
  for (;;) {
    // A walk that starts again after the table changed under it starts
    // from nothing, as the bitmap's does.
    records.clear();
    const auto slots = static_cast<std::int32_t>(std::max(GetPhysicalRecordCount(), 0));
    const bool complete = Search().VisitKeysFrom(low, high, accept, [&](std::int32_t record) {
      if (record > slots) RaiseError(err::IndexBuffersCorrupt, ErrorArgs());
      records.push_back(record);
    });
    if (!complete) continue;
    std::sort(records.begin(), records.end());
    return;
  }
}

// ---- Evaluating filter trees ------------------------------------------------------------------

TEvaluationContext TDataCursor::FilterEvaluationContext(const std::uint8_t* record) {
  TEvaluationContext context;
  context.RecordBuffer = record;
  context.Owner = this;
  context.FieldCallback = [this](const TExprOwner&, const void* buffer, TExpToken& column) {
    ReadFilterFieldValue(buffer, column);
  };
  context.Locale = FLocale;
  context.Services = &FFilterServices;
  return context;
}

void TDataCursor::ReadFilterFieldValue(const void* record, TExpToken& column) const {
  if (std::holds_alternative<std::monostate>(column.Owner)) column.Owner = const_cast<TDataCursor*>(this);
  const TFieldDescriptor* field = Table().GetFieldDefByNumber(column.FieldNumber);
  if (field == nullptr || record == nullptr) {
    RaiseError(err::InvalidFieldName,
               {.Database = GetDatabaseName(), .Table = GetDisplayName(), .Field = column.Name});
  }
  const std::span<const std::uint8_t> image(static_cast<const std::uint8_t*>(record), FRecordSize);
  if (field->DataType == dt::Blob) {
    // The stored value, or the value as changed that a record being edited
    // holds open in this cursor (computed fields read edited records); a
    // null memo compares as an empty text.
    std::vector<std::uint8_t> value;
    if (const TBlobBuffer* open = OpenBlobOfRecord(field->FieldNumber, image)) {
      column.IsNull = image[field->Offset] == 0;
      if (!column.IsNull) value = open->GetValue();
    } else {
      column.IsNull = !const_cast<TDataCursor*>(this)->ReadStoredBlob(*field, image, value);
    }
    if (field->SubType == st::Memo) {
      column.SetStringValue(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
    } else {
      column.SetDataSize(static_cast<std::int32_t>(value.size()));
      if (!value.empty()) std::memcpy(column.Value(), value.data(), value.size());
    }
    return;
  }
  if (field->DataType == dt::String && field->SubType != st::WideString) {
    // A text straight from the record, up to its end within the field; a
    // null one below, as stored.
    if (const std::uint8_t* stored = FAccess->StoredValue(*field, image)) {
      const std::size_t length = TextLength(stored, FieldValueSize(*field));
      column.IsNull = false;
      column.SetDataSize(static_cast<std::int32_t>(length + 1));
      std::memcpy(column.Value(), stored, length);
      column.Value()[length] = 0;
      return;
    }
  }
  // One buffer for every column of every record a scan tests: reading a
  // value allocates nothing.
  std::vector<std::uint8_t>& value = FFilterFieldValue;
  value.resize(FieldValueSize(*field));
  column.IsNull = FAccess->ReadFieldValue(*field, image, value.data());
  if (field->DataType == dt::String && field->SubType == st::WideString) {
    // Filters see wide text in the table's code page.
    column.SetStringValue(EncodeLocaleText(FLocale, value.data(), WideTextLength(value.data(), value.size() / WideUnitSize)));
    return;
  }
  if (field->DataType == dt::String) {
    const std::size_t length = TextLength(value.data(), value.size());
    column.SetDataSize(static_cast<std::int32_t>(length + 1));
    std::memcpy(column.Value(), value.data(), length);
    column.Value()[length] = 0;
    return;
  }
  column.SetDataSize(static_cast<std::int32_t>(value.size()));
  if (!value.empty()) std::memcpy(column.Value(), value.data(), value.size());
}

// ---- Sorted-key-list navigation ---------------------------------------------------------------

bool TDataCursor::UsesFilterKeyList() const {
  return FFilteredMode && !IsNaturalOrder() && !FFilterKeys.IsEmpty() &&
         FFilterKeys.GetIndexNumber() == FIndexNumber;
}

void TDataCursor::SeekFilterKey(std::size_t position) {
  TSeekResult result;
  do result = Search().SeekKey(FFilterKeys.KeyAt(position), {}, FPosition);
  while (result.Restart);
  if (!result.Found) {
    SetEmptyPosition();
    return;
  }
  FPosition.SetAtBOF(false);
  FPosition.SetAtEOF(false);
}

void TDataCursor::MoveByFilterKeys(std::int32_t n) {
  const auto size = static_cast<std::int64_t>(FFilterKeys.Size());
  std::int64_t base = n > 0 ? -1 : size;
  if (FPosition.HasEntry()) {
    // A current entry that is no item (hidden since) counts as the gap
    // before the next item.
    const auto next = static_cast<std::int64_t>(FFilterKeys.LowerBound(FPosition.GetCurrentKey(), *FKeys));
    const bool onItem = next < size && FKeys->Compare(FFilterKeys.KeyAt(static_cast<std::size_t>(next)),
                                                      FPosition.GetCurrentKey()) == 0;
    base = onItem || n < 0 ? next : next - 1;
  }
  std::int64_t target = base + n;
  bool atBOF = false;
  bool atEOF = false;
  if (target < 0) {
    target = 0;
    atBOF = true;
  } else if (target >= size) {
    target = size - 1;
    atEOF = true;
  }
  SeekFilterKey(static_cast<std::size_t>(target));
  if (!FPosition.HasEntry()) return;
  FPosition.SetAtBOF(atBOF);
  FPosition.SetAtEOF(atEOF);
}

}  // namespace tarn
