// Index selection, the navigation core, ranges, visibility and counts of
// the record cursor.
//
// Index order stands on one B-tree entry (TCursorPosition); natural order
// on a physical record number, stepping over the set bits of the
// visible-records bitmap. The bitmap holds every slot of the data file:
// deleted slots are hidden by IsRecordVisible, which looks at the record
// itself, so a slot deleted after the bitmap was built never shows.
//
// Finding the current record again after the table changed leaves the
// cursor in the gap where the record was when it is gone (or hidden now):
// beside the record reached, which the next step towards it gives without
// moving (TCursorPosition's gap). So a record deleted by another cursor or
// process is never followed by a skipped one.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "engine/base/KeyEncoders.h"
#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/FieldKey.h"
#include "engine/storage/RecordImage.h"

namespace tarn {

// ---- Index selection ----------------------------------------------------------------------

void TDataCursor::SetIndexName(const std::string& name) {
  if (name.empty()) {
    SetIndexNumber(0);
    return;
  }
  if (FIndexNumber != NaturalOrderIndex && FIndexNumber != 0 && CompareShortText(name, FIndexName) == 0) return;
  const std::uint8_t count = Table().GetSecondaryIndexCount();
  for (std::uint8_t n = 1; n <= count; ++n) {
    if (CompareShortText(Table().GetIndexDef(n).Name, name) == 0) {
      SetIndexNumber(n);
      return;
    }
  }
  RaiseError(err::InvalidIndexName, {.Database = GetDatabaseName(), .Table = GetDisplayName(), .Index = name});
}

void TDataCursor::SetIndexNumber(std::uint8_t number) {
  if (number != 0 && number != NaturalOrderIndex && number > Table().GetSecondaryIndexCount()) {
    RaiseError(err::InvalidIndexName,
               {.Database = GetDatabaseName(), .Table = GetDisplayName(), .Index = std::to_string(number)});
  }
  if (number == FIndexNumber) return;
  SwitchIndex(number);
}

void TDataCursor::SwitchIndex(std::uint8_t number) {
  if (FUnread && !FRange.IsActive() && GetFilterCount() == 0) {
    // Nothing was read to stand on: before the first record of the new
    // index. The first read rebuilds the record set and positions the
    // cursor, whether the table changed or not.
    LoadIndexDefinition(number);
    FRecordNumber = 0;
    FPosition.SetAtBOF(true);
    FPosition.SetAtEOF(false);
    UpdateRangeBounds();
    UpdateRecordSetFlag();
    return;
  }
  TReadBracket bracket(*this);
  // The current record stays current: natural order finds it by its
  // number, an index by its key in the record last fetched.
  const bool wasBOF = AtBOF();
  const bool wasEOF = AtEOF();
  const TPositionGap gap = FPosition.GetGap();
  const std::int32_t gapRecord = FPosition.GetGapRecord();
  const std::int32_t current = CurrentRecordNumber();
  // Filters built over the range's records are built again without it.
  if (FRange.IsActive()) FFilterSetsValid = false;
  LoadIndexDefinition(number);
  FPosition.SetAtBOF(wasBOF);
  FPosition.SetAtEOF(wasEOF);
  FPosition.SetGap(gap, gapRecord);
  FRecordNumber = IsNaturalOrder() ? current : 0;
  RebuildFilterState();
  ResyncPosition();
}

bool TDataCursor::IndexExists(const std::string& name) { return Table().IndexExists(name); }

bool TDataCursor::HasRecordIDPrimaryIndex() { return Table().HasRecordIDPrimaryIndex(); }

std::int32_t TDataCursor::GetSecondaryIndexCount() { return Table().GetSecondaryIndexCount(); }

void TDataCursor::SetIndexDef(std::uint8_t number, const TIndexDescriptor& definition) {
  Table().SetIndexDef(number, definition);
  if (number == FIndexNumber) SwitchIndex(number);
}

void TDataCursor::UpdateIndexDef(std::uint8_t number, const TIndexDescriptor& definition) {
  Table().UpdateIndexDef(number, definition);
  if (number == FIndexNumber) SwitchIndex(number);
}

void TDataCursor::ParkIndexParts() {
  if (!FKeys || !FStore || !FSearch || FIndexNumber == NaturalOrderIndex) return;
  FStore->KeepPagesIn(nullptr);
  TParkedIndex parked;
  parked.Number = FIndexNumber;
  parked.Locale = FLocale;
  parked.Definition = std::move(FIndexDef);
  for (const TFieldDescriptor* field : FKeyFieldDescs) parked.Fields.push_back(TKeyFieldShape::Of(field));
  parked.Keys = std::move(FKeys);
  parked.Store = std::move(FStore);
  parked.Search = std::move(FSearch);
  FParkedIndex = std::move(parked);
}

bool TDataCursor::UnparkIndexParts(std::uint8_t number) {
  if (!FParkedIndex || FParkedIndex->Number != number || FParkedIndex->Locale != FLocale) return false;
  TParkedIndex& parked = *FParkedIndex;
  const TIndexDescriptor& now = Table().GetIndexDef(number);
  if (!(parked.Definition == now) || !parked.Store->Serves(Table().Standard().Index)) return false;
  const std::size_t count = std::min<std::size_t>(now.KeyFieldCount, MaxIndexKeyFields);
  if (parked.Fields.size() != count) return false;
  for (std::size_t k = 0; k < count; ++k) {
    const TFieldDescriptor* field = Table().GetFieldDef(now.KeyFields[k]);
    if (field == nullptr || !(parked.Fields[k] == TKeyFieldShape::Of(field))) return false;
  }
  FIndexDef = std::move(parked.Definition);
  FKeyFieldDescs.clear();
  for (const TKeyFieldShape& field : parked.Fields) FKeyFieldDescs.push_back(field.Field);
  FKeys = std::move(parked.Keys);
  FStore = std::move(parked.Store);
  FSearch = std::move(parked.Search);
  FParkedIndex.reset();
  return true;
}

void TDataCursor::LoadIndexDefinition(std::uint8_t number) {
  ParkIndexParts();
  FSearch.reset();
  FStore.reset();
  FKeys.reset();
  FKeyFieldDescs.clear();
  FPosition = TCursorPosition();
  FIndexNumber = number;
  if (number == NaturalOrderIndex) {
    FIndexDef = TIndexDescriptor();
    FIndexName.clear();
    FRange.SetLayout({}, 0, true);
    return;
  }
  if (UnparkIndexParts(number)) {
    FIndexName = FIndexDef.Name;
    FStore->KeepPagesIn(FKeptIndexPages);
  } else {
    FIndexDef = Table().GetIndexDef(number);
    FIndexName = FIndexDef.Name;
    const std::size_t count = std::min<std::size_t>(FIndexDef.KeyFieldCount, MaxIndexKeyFields);
    for (std::size_t k = 0; k < count; ++k) {
      const TFieldDescriptor* field = Table().GetFieldDef(FIndexDef.KeyFields[k]);
      if (field == nullptr) Raise(err::HeaderCorrupt);
      FKeyFieldDescs.push_back(field);
    }
    FKeys = std::make_unique<TIndexKeyComparer>(TIndexKeyComparer::ForIndex(
        number, FIndexDef, [this](std::int16_t n) -> const TFieldDescriptor* { return Table().GetFieldDef(n); },
        FLocale, ErrorArgs()));
    FStore = std::make_unique<TIndexFilePageStore>(Table().Standard().Index, number, this);
    FStore->KeepPagesIn(FKeptIndexPages);
    FSearch = std::make_unique<TBTreeSearch>(*FStore, *FKeys);
  }
  std::vector<TKeyRange::TField> layout;
  for (std::size_t k = 0; k < FKeyFieldDescs.size(); ++k) {
    layout.push_back({1 + GetFieldKeySize(*FKeyFieldDescs[k]), FIndexDef.FieldDescending[k] != 0});
  }
  FRange.SetLayout(std::move(layout), FKeys->GetKeyLength(), FKeys->IsUnique());
}

std::uint16_t TDataCursor::GetKeyLength() const { return IsNaturalOrder() ? 4 : FKeys->GetKeyLength(); }

void TDataCursor::BuildKey(std::span<const std::uint8_t> record, std::uint8_t* key) const {
  std::memset(key, 0, KeyBufferSize);
  std::size_t offset = 0;
  for (std::size_t k = 0; k < FKeyFieldDescs.size(); ++k) {
    const TFieldDescriptor& field = *FKeyFieldDescs[k];
    const std::size_t keySize = GetFieldKeySize(field);
    const bool system = IsSystemField(field);
    const std::size_t valueOffset = system ? field.Offset : field.Offset + 1u;
    if (valueOffset + field.PhysicalSize > record.size() || offset + 1 + keySize > KeyBufferSize) {
      Raise(err::DataBuffersCorrupt);
    }
    const bool hasValue = system || record[field.Offset] != 0;
    key[offset] = hasValue ? 1 : 0;
    if (hasValue) BuildFieldKey(field, record.data() + valueOffset, key + offset, FLocale, FIndexDef.CaseInsensitive);
    offset += 1 + keySize;
  }
  if (!FKeys->IsUnique() && offset + 4 <= KeyBufferSize) {
    EncodeIntegerKey(TRecordImage(const_cast<std::uint8_t*>(record.data())).GetRecordID(), key + offset);
  }
}

// ---- Counts and visibility ----------------------------------------------------------------

std::int32_t TDataCursor::GetRecordCount() const {
  if (IsNaturalOrder() || FFilteredMode) return std::max(FVisibleCount, 0);
  if (FRangeStart <= 0 || FRangeEnd < FRangeStart) return 0;
  return FRangeEnd - FRangeStart + 1;
}

std::int32_t TDataCursor::GetRecNo() const {
  if (GetRecordCount() == 0) return 0;
  if (IsNaturalOrder()) return FRecordNumber > 0 ? CountVisibleUpTo(FRecordNumber) : 0;
  if (FPosition.GetPosition() == 0) return 0;
  if (FFilteredMode) return FilteredRecNo();
  return FPosition.GetPosition() - FRangeStart + 1;
}

bool TDataCursor::HasActiveFilter() const {
  return std::any_of(FFilters.begin(), FFilters.end(), [](const auto& filter) { return filter->IsActive(); });
}

TDataCursor::TRecNoStamp TDataCursor::CurrentRecNoStamp() const {
  return {.SetEpoch = FRecordSetEpoch,
          .DataChanges = Table().GetDataChangeCount(),
          .IndexChanges = Table().GetIndexChangeCount(),
          .Records = Table().GetRecordCount(),
          .Index = FIndexNumber,
          .RangeStart = FRange.IsActive() ? FRangeStart : 0};
}

std::int32_t TDataCursor::CountVisibleUpTo(std::int32_t number) const {
  if (FVisibleRecords.Bits() == nullptr || number <= 0) return 0;
  const auto last = std::min<std::uint32_t>(static_cast<std::uint32_t>(number), FVisibleRecords.Size());
  const TRecNoStamp stamp = CurrentRecNoStamp();
  std::int32_t count;
  const TRecNoAnchor& anchor = FRecNoAnchor;
  const auto from = static_cast<std::uint32_t>(anchor.Place);
  if (anchor.Valid && anchor.Stamp == stamp && (from > last ? from - last : last - from) < last) {
    count = from <= last ? anchor.RecNo + CountVisibleBetween(from, last)
                         : anchor.RecNo - CountVisibleBetween(last, from);
  } else {
    count = CountVisibleBetween(0, last);
  }
  FRecNoAnchor = {.Valid = true, .Stamp = stamp, .Place = static_cast<std::int32_t>(last), .RecNo = count};
  return count;
}

std::int32_t TDataCursor::CountVisibleBetween(std::uint32_t first, std::uint32_t last) const {
  const std::uint32_t* words = FVisibleRecords.Bits();
  if (words == nullptr || first >= last) return 0;
  // Bit b of word w stands for record 32 * w + b + 1.
  const auto below = [](std::uint32_t bits) { return bits == 0 ? 0u : (1u << bits) - 1; };
  const std::uint32_t firstWord = first / 32;
  const std::uint32_t lastWord = last / 32;
  std::int64_t count = 0;
  if (firstWord == lastWord) {
    count = std::popcount(words[firstWord] & below(last % 32) & ~below(first % 32));
    ++FRecNoExamined;
    return static_cast<std::int32_t>(count);
  }
  count += std::popcount(words[firstWord] & ~below(first % 32));
  for (std::uint32_t w = firstWord + 1; w < lastWord; ++w) count += std::popcount(words[w]);
  FRecNoExamined += lastWord - firstWord;
  if (const std::uint32_t rest = last % 32; rest != 0) {
    count += std::popcount(words[lastWord] & below(rest));
    ++FRecNoExamined;
  }
  return static_cast<std::int32_t>(count);
}

std::int32_t TDataCursor::FilteredRecNo() const {
  if (UsesFilterKeyList()) {
    const std::size_t at = FFilterKeys.LowerBound(FPosition.GetCurrentKey(), *FKeys);
    return static_cast<std::int32_t>(std::min(at + 1, FFilterKeys.Size()));
  }
  const std::int32_t target = FPosition.GetPosition();
  const TRecNoStamp stamp = CurrentRecNoStamp();
  const TRecNoAnchor& anchor = FRecNoAnchor;
  std::optional<std::int32_t> number;
  if (anchor.Valid && anchor.Stamp == stamp) number = FilteredRecNoFromAnchor(target);
  if (!number) number = CountVisibleEntriesBefore(target) + 1;
  FRecNoAnchor = {.Valid = true, .Stamp = stamp, .Place = target, .RecNo = *number};
  return *number;
}

std::optional<std::int32_t> TDataCursor::FilteredRecNoHere() const {
  if (!FFilteredMode || UsesFilterKeyList() || !FPosition.HasEntry() || FPosition.GetGap() != TPositionGap::None) {
    return std::nullopt;
  }
  const TRecNoAnchor& anchor = FRecNoAnchor;
  if (!anchor.Valid || anchor.Place != FPosition.GetPosition() || !(anchor.Stamp == CurrentRecNoStamp())) {
    return std::nullopt;
  }
  return anchor.RecNo;
}

std::optional<std::int32_t> TDataCursor::FilteredRecNoFromAnchor(std::int32_t target) const {
  const std::int32_t from = FRecNoAnchor.Place;
  if (from == target) return FRecNoAnchor.RecNo;
  // Farther from the anchor than from the start, the count from the start
  // examines fewer entries.
  const std::int32_t first = FRange.IsActive() ? FRangeStart : 1;
  const std::int64_t distance = std::abs(static_cast<std::int64_t>(target) - from);
  if (distance >= static_cast<std::int64_t>(target) - first) return std::nullopt;
  // The walk goes from the current entry to the anchor's: a cursor in the
  // gap a record left holds the entry beside it, which steps do not start
  // from.
  if (!FPosition.HasEntry() || FPosition.GetGap() != TPositionGap::None) return std::nullopt;
  const bool backwards = target > from;
  TCursorPosition work(FPosition);
  // Entries (from, target] walking back, [target, from) walking on; the
  // current entry's own visibility never counts (see FilteredRecNo), the
  // anchor's does when walking back: its number counts the visible entries
  // before it.
  std::int32_t visible = 0;
  if (!backwards && FVisibleRecords.TestBit(work.GetCurrentRecordNumber())) ++visible;
  ++FRecNoExamined;
  while (work.GetPosition() != from) {
    const TStepResult step = backwards ? FSearch->StepPrior(work) : FSearch->StepNext(work);
    if (step.Restart || !step.Moved) return std::nullopt;
    ++FRecNoExamined;
    if (work.GetPosition() == from && !backwards) break;
    if (FVisibleRecords.TestBit(work.GetCurrentRecordNumber())) ++visible;
  }
  return backwards ? FRecNoAnchor.RecNo + visible : FRecNoAnchor.RecNo - visible;
}

std::int32_t TDataCursor::CountVisibleEntriesBefore(std::int32_t target) const {
  // The entries of the range up to the current one are walked and the
  // visible ones counted. The current entry counts even when it was hidden
  // since, as the next visible record then takes its number.
  for (;;) {
    TCursorPosition work;
    TSeekResult seek = FRange.IsActive() ? FSearch->SeekPosition(FRangeStart, work) : FSearch->MoveToFirst(work);
    if (seek.Restart) continue;
    std::int32_t count = 0;
    bool restart = false;
    while (work.HasEntry() && work.GetPosition() < target) {
      ++FRecNoExamined;
      if (FVisibleRecords.TestBit(work.GetCurrentRecordNumber())) ++count;
      const TStepResult step = FSearch->StepNext(work);
      if (step.Restart) {
        restart = true;
        break;
      }
      if (!step.Moved) break;
    }
    if (!restart) return count;
  }
}

std::int32_t TDataCursor::GetRecordNumber() const { return GetRecordCount() == 0 ? 0 : CurrentRecordNumber(); }

std::int32_t TDataCursor::CurrentRecordNumber() const {
  if (IsNaturalOrder()) return FRecordNumber;
  return FPosition.HasEntry() ? FPosition.GetCurrentRecordNumber() : 0;
}

bool TDataCursor::IsRecordVisible(std::int32_t recordNumber, std::span<const std::uint8_t> record) const {
  // A deleted slot is never a record, whatever the order.
  if (record.empty() || record[RecordStateOffset] == RecordStateDeleted) return false;
  // The record set: in natural order every slot, narrowed by the range and
  // the active filters.
  if (IsNaturalOrder() || FFilteredMode) return FVisibleRecords.TestBit(recordNumber);
  return true;
}

bool TDataCursor::CurrentRecordVisible() const {
  const std::int32_t number = CurrentRecordNumber();
  return number > 0 && IsRecordVisible(number, FCurrentRecord);
}

// ---- Filter state and range bounds -----------------------------------------------------------

void TDataCursor::UpdateRangeBounds() {
  if (IsNaturalOrder()) {
    const std::int32_t count = Table().GetRecordCount();
    FRangeStart = count > 0 ? 1 : 0;
    FRangeEnd = std::max(count, 0);
  } else {
    CalcRangeBounds();
  }
}

void TDataCursor::RebuildFilterState() {
  UpdateRangeBounds();
  UpdateRecordSetFlag();
  if (!FFilteredMode) return;
  // The bitmaps stay when only this cursor's own writes, which kept them
  // in step, changed the table since they were built.
  if (!FilterSetsCurrent()) BuildAllFilterBitmaps();
  ComputeRecordSet();
  BuildFilterKeyList();
}

void TDataCursor::CalcRangeBounds() {
  if (!FRange.IsActive()) {
    const std::int32_t count = Table().GetRecordCount();
    FRangeStart = count > 0 ? 1 : 0;
    FRangeEnd = std::max(count, 0);
    return;
  }
  TRangeBounds bounds;
  do bounds = Search().CountRangeBounds(FRange.StartKey(), FRange.EndKey());
  while (bounds.Restart);
  // An empty range is 0 and 0, never a negative count.
  if (bounds.Count() == 0) {
    FRangeStart = 0;
    FRangeEnd = 0;
  } else {
    FRangeStart = bounds.Start;
    FRangeEnd = bounds.End;
  }
}

// ---- Positioning ------------------------------------------------------------------------------

void TDataCursor::SetEmptyPosition() {
  if (IsNaturalOrder() || FStore == nullptr) {
    FPosition = TCursorPosition();
    FPosition.SetAtBOF(true);
    FPosition.SetAtEOF(true);
  } else {
    FPosition.SetEmpty(FStore->GetPageSize(), FStore->GetKeyParams());
  }
  FRangeStart = 0;
  FRangeEnd = 0;
  FVisibleCount = 0;
  FRecordNumber = 0;
}

void TDataCursor::MoveToFirst() {
  if (GetRecordCount() == 0) {
    SetEmptyPosition();
    return;
  }
  if (IsNaturalOrder()) {
    std::int32_t number = 0;
    if (!FVisibleRecords.StepForward(number, 1)) {
      SetEmptyPosition();
      return;
    }
    StandOnRecord(number);
    return;
  }
  if (UsesFilterKeyList()) {
    SeekFilterKey(0);
    return;
  }
  TSeekResult result;
  do {
    result = FRange.IsActive() ? Search().SeekPosition(FRangeStart, FPosition) : Search().MoveToFirst(FPosition);
  } while (result.Restart);
  if (!FPosition.HasEntry()) {
    SetEmptyPosition();
    return;
  }
  FPosition.SetAtBOF(false);
  FPosition.SetAtEOF(false);
}

void TDataCursor::MoveToLast() {
  if (GetRecordCount() == 0) {
    SetEmptyPosition();
    return;
  }
  if (IsNaturalOrder()) {
    std::int32_t number = static_cast<std::int32_t>(FVisibleRecords.Size()) + 1;
    if (!FVisibleRecords.StepBackward(number, 1)) {
      SetEmptyPosition();
      return;
    }
    StandOnRecord(number);
    return;
  }
  if (UsesFilterKeyList()) {
    SeekFilterKey(FFilterKeys.Size() - 1);
    return;
  }
  TSeekResult result;
  do {
    result = FRange.IsActive() ? Search().SeekPosition(FRangeEnd, FPosition) : Search().MoveToLast(FPosition);
  } while (result.Restart);
  if (!FPosition.HasEntry()) {
    SetEmptyPosition();
    return;
  }
  FPosition.SetAtBOF(false);
  FPosition.SetAtEOF(false);
}

void TDataCursor::StandOnRecord(std::int32_t number) {
  FRecordNumber = number;
  FPosition.SetAtBOF(false);
  FPosition.SetAtEOF(false);
  FPosition.LeaveGap();
}

std::int32_t TDataCursor::StepsBeyondGap(std::int32_t n) {
  const TPositionGap gap = FPosition.GetGap();
  if (gap == TPositionGap::None) return n;
  FPosition.LeaveGap();
  if (n > 0 && gap == TPositionGap::BeforeEntry) return n - 1;
  if (n < 0 && gap == TPositionGap::AfterEntry) return n + 1;
  return n;
}

void TDataCursor::MoveInOrder(std::int32_t n) {
  if (IsNaturalOrder()) MoveByNatural(n); else MoveByIndex(n);
}

void TDataCursor::MoveByNatural(std::int32_t n) {
  if (FVisibleCount <= 0) {
    SetEmptyPosition();
    return;
  }
  n = StepsBeyondGap(n);
  if (n == 0) return;
  std::int32_t number = FRecordNumber;
  const bool moved = n > 0 ? FVisibleRecords.StepForward(number, n) : FVisibleRecords.StepBackward(number, -n);
  if (moved) {
    StandOnRecord(number);
  } else {
    FPosition.SetAtBOF(n < 0);
    FPosition.SetAtEOF(n > 0);
  }
}

void TDataCursor::MoveByIndex(std::int32_t n) {
  for (bool restarted = false;; restarted = true) {
    if (GetRecordCount() == 0) {
      SetEmptyPosition();
      return;
    }
    n = StepsBeyondGap(n);
    if (n == 0) return;
    if (UsesFilterKeyList()) {
      MoveByFilterKeys(n);
      return;
    }
    if (!FPosition.HasEntry()) {
      // Nothing to step from: the first step lands on the end it starts at.
      if (n > 0) MoveToFirst(); else MoveToLast();
      n += n > 0 ? -1 : 1;
      if (n == 0 || !FPosition.HasEntry()) return;
    }
    // The walk steps the position itself (a copy of it would copy its page
    // at every move); the key it starts from is kept for a restart, the
    // rest of the buffer cleared only then.
    TKeyBuffer key;
    std::memcpy(key.data(), FPosition.GetCurrentKey(), GetKeyLength());
    TStepOptions options;
    if (FRange.IsActive()) options.Bound = n > 0 ? FRange.EndKey() : FRange.StartKey();
    bool restart = false;
    const std::int32_t steps = n > 0 ? n : -n;
    // The start's number when known (0 when not); after a restart the
    // index changed under the walk, and its number is counted when asked.
    const std::int32_t startRecNo = restarted ? 0 : FilteredRecNoHere().value_or(0);
    const bool startVisible = startRecNo > 0 && FVisibleRecords.TestBit(FPosition.GetCurrentRecordNumber());
    // In filtered mode only entries of the record set count as steps.
    std::int32_t taken = 0;
    while (taken < steps) {
      const TStepResult step = n > 0 ? Search().StepNext(FPosition, options) : Search().StepPrior(FPosition, options);
      if (step.Restart) {
        restart = true;
        break;
      }
      if (!step.Moved) {
        FPosition.SetAtBOF(n < 0);
        FPosition.SetAtEOF(n > 0);
        break;
      }
      if (!FFilteredMode || FVisibleRecords.TestBit(FPosition.GetCurrentRecordNumber())) ++taken;
    }
    if (!restart) {
      // The walk passed every visible entry between its start and its end,
      // so the end's number follows from the start's without a count: a
      // filtered dataset asks it at every record it fetches.
      if (startRecNo > 0 && taken == steps) {
        const std::int32_t number = n > 0 ? startRecNo + (startVisible ? 1 : 0) + taken - 1 : startRecNo - taken;
        FRecNoAnchor.Place = FPosition.GetPosition();
        FRecNoAnchor.RecNo = number;
      }
      return;
    }
    // The index changed under the walk: find the entry it started from
    // again (the gap where it was, when it is gone) and walk once more from
    // there.
    std::fill(key.begin() + GetKeyLength(), key.end(), std::uint8_t{0});
    SeekNearestKey(key.data());
    if (FPosition.HasEntry()) EnterGap(SideOfSought(key.data(), 0));
  }
}

void TDataCursor::MoveBy(std::int32_t n) {
  if (n == 0) return;
  TReadBracket bracket(*this);
  MoveInOrder(n);
  const std::int32_t direction = n > 0 ? 1 : 2;
  FetchCurrentRecord(direction);
  SkipHiddenRecords(direction);
}

bool TDataCursor::SetToRecNo(std::int32_t recNo) {
  TReadBracket bracket(*this);
  if (recNo < 1 || recNo > GetRecordCount()) return false;
  const TCursorPosition saved(FPosition);
  const std::int32_t savedNumber = FRecordNumber;
  if (IsNaturalOrder() || (FFilteredMode && !UsesFilterKeyList())) {
    // Counting starts on the first visible record: the first entry of an
    // index may be one the filters hide.
    MoveToFirst();
    FetchCurrentRecord(1);
    SkipHiddenRecords(1);
    if (recNo > 1 && !(AtBOF() && AtEOF())) MoveInOrder(recNo - 1);
  } else if (UsesFilterKeyList()) {
    SeekFilterKey(static_cast<std::size_t>(recNo - 1));
  } else {
    TSeekResult result;
    do result = Search().SeekPosition(static_cast<std::int64_t>(FRangeStart) + recNo - 1, FPosition);
    while (result.Restart);
    if (FPosition.HasEntry()) {
      FPosition.SetAtBOF(false);
      FPosition.SetAtEOF(false);
    }
  }
  FetchCurrentRecord(1);
  if (!AtBOF() && !AtEOF() && CurrentRecordVisible()) return true;
  // The count promised a record the walk did not reach (one deleted since):
  // the cursor stays where it was.
  FPosition = saved;
  FRecordNumber = savedNumber;
  FetchCurrentRecord(0);
  return false;
}

void TDataCursor::SetToBegin() {
  TReadBracket bracket(*this);
  MoveToFirst();
  FetchCurrentRecord(1);
  SkipHiddenRecords(1);
  if (!(AtBOF() && AtEOF())) {
    FPosition.SetAtBOF(true);
    FPosition.SetAtEOF(false);
  }
}

void TDataCursor::SetToEnd() {
  TReadBracket bracket(*this);
  MoveToLast();
  FetchCurrentRecord(2);
  SkipHiddenRecords(2);
  if (!(AtBOF() && AtEOF())) {
    FPosition.SetAtBOF(false);
    FPosition.SetAtEOF(true);
  }
}

void TDataCursor::SkipHiddenRecords(std::int32_t direction) {
  const bool forwards = direction != 2;
  // A record the set already leaves out changes nothing: the record
  // numbers counted so far stay good (a walk to the end passes the hidden
  // records after the last visible one on its way back).
  auto hide = [this] {
    const std::int32_t number = CurrentRecordNumber();
    if ((IsNaturalOrder() || FFilteredMode) && FVisibleRecords.TestBit(number)) {
      FVisibleRecords.ClearBit(number);
      RecordSetChanged();
    }
  };
  auto atEnd = [this, forwards] { return forwards ? AtEOF() : AtBOF(); };
  auto atStart = [this, forwards] { return forwards ? AtBOF() : AtEOF(); };
  while (!atEnd()) {
    if (CurrentRecordVisible()) return;
    hide();
    MoveInOrder(forwards ? 1 : -1);
    FetchCurrentRecord(forwards ? 1 : 2);
  }
  // Past the end in the direction of travel: turn back to the nearest
  // visible record, which then stands at that end.
  while (!atStart()) {
    if (CurrentRecordVisible()) {
      FPosition.SetAtBOF(!forwards);
      FPosition.SetAtEOF(forwards);
      return;
    }
    hide();
    MoveInOrder(forwards ? -1 : 1);
    FetchCurrentRecord(forwards ? 2 : 1);
    if (atStart() && CurrentRecordVisible()) {
      FPosition.SetAtBOF(!forwards);
      FPosition.SetAtEOF(forwards);
      return;
    }
  }
  if (!CurrentRecordVisible()) {
    SetEmptyPosition();
    std::fill(FCurrentRecord.begin(), FCurrentRecord.end(), 0);
  }
}

// ---- Re-finding the current record ----------------------------------------------------------

void TDataCursor::ResyncPosition() {
  const bool wasBOF = AtBOF();
  const bool wasEOF = AtEOF();
  // The record the cursor holds is sought again: by its key in index order,
  // by its number in natural order. A gap the cursor stood in stays with
  // it while that record is still there. A record this cursor deleted
  // itself (its buffer holds the deleted image) is no place to keep: the
  // delete moves on to the record found.
  const std::int32_t held = HeldRecordNumber();
  const std::int32_t heldID = held > 0 ? ReadI32LE(FCurrentRecord.data() + RecordIDOffset) : 0;
  const TPositionGap gap = FPosition.GapFor(held);
  const std::int32_t number = FRecordNumber;
  TKeyBuffer key{};
  FPosition.LeaveGap();
  if (IsNaturalOrder()) {
    ResyncNatural();
  } else if (GetRecordCount() == 0) {
    SetEmptyPosition();
  } else {
    BuildKey(FCurrentRecord, key.data());
    SeekNearestKey(key.data());
  }
  FetchCurrentRecord(0);
  SkipHiddenRecords(0);
  if (AtBOF() && AtEOF()) return;
  // A cursor before the first record (or with none) stays before the
  // first; one past the last stays past it, so that a record added after
  // it is the next.
  if (wasBOF) {
    FPosition.SetAtBOF(true);
    FPosition.SetAtEOF(false);
    return;
  }
  if (wasEOF) {
    FPosition.SetAtEOF(true);
    return;
  }
  if (held <= 0 || AtBOF() || AtEOF()) return;
  // Found again, even under a key another cursor changed, it keeps its
  // place; gone or hidden, the cursor is in the gap where it was.
  const int side = SideOfSought(key.data(), number);
  if (side == 0 || (CurrentRecordNumber() == held && ReadI32LE(FCurrentRecord.data() + RecordIDOffset) == heldID)) {
    FPosition.SetGap(gap, CurrentRecordNumber());
  } else {
    EnterGap(side);
  }
}

std::int32_t TDataCursor::HeldRecordNumber() const {
  if (FCurrentRecord.empty() || FCurrentRecord[RecordStateOffset] == RecordStateDeleted) return 0;
  return ReadI32LE(FCurrentRecord.data() + 1);
}

int TDataCursor::SideOfSought(const std::uint8_t* key, std::int32_t number) const {
  if (IsNaturalOrder()) return CompareIntegers(FRecordNumber, number);
  if (!FPosition.HasEntry()) return 0;
  return FKeys->Compare(FPosition.GetCurrentKey(), key);
}

void TDataCursor::EnterGap(int side) {
  if (side == 0 || AtBOF() || AtEOF() || CurrentRecordNumber() <= 0) return;
  FPosition.SetGap(side > 0 ? TPositionGap::BeforeEntry : TPositionGap::AfterEntry, CurrentRecordNumber());
}

void TDataCursor::ResyncNatural() {
  if (FVisibleCount <= 0) {
    SetEmptyPosition();
    return;
  }
  // The cursor stands on the record found: a position before the first or
  // past the last record it had (an empty table's included) is put back
  // by the caller. Left set, those flags would stop the walk over hidden
  // records at once, and a deleted record found here would then empty the
  // whole cursor.
  std::int32_t number = FRecordNumber > 0 ? FRecordNumber - 1 : 0;
  if (FVisibleRecords.StepForward(number, 1)) return StandOnRecord(number);
  number = FRecordNumber + 1;
  if (FVisibleRecords.StepBackward(number, 1)) return StandOnRecord(number);
  SetEmptyPosition();
}

void TDataCursor::SeekNearestKey(const std::uint8_t* key) {
  TSeekResult result;
  do result = Search().SeekKey(key, {.NearestAfter = true}, FPosition);
  while (result.Restart);
  if (!FPosition.HasEntry()) {
    SetEmptyPosition();
    return;
  }
  if (!FRange.IsActive()) return;
  if (FKeys->Compare(FPosition.GetCurrentKey(), FRange.StartKey()) < 0) {
    MoveToFirst();
  } else if (FKeys->Compare(FPosition.GetCurrentKey(), FRange.EndKey()) > 0) {
    MoveToLast();
    if (FPosition.HasEntry()) FPosition.SetAtEOF(true);
  }
}

// ---- Ranges -----------------------------------------------------------------------------------

const std::uint8_t* TDataCursor::BoundKey(const TRangeBound& bound, TKeyBuffer& key) const {
  if (bound.Key != nullptr) return bound.Key;
  if (bound.Record == nullptr) return nullptr;
  BuildKey(std::span<const std::uint8_t>(bound.Record, FRecordSize), key.data());
  return key.data();
}

void TDataCursor::SetRange(const TRangeOptions& options) {
  if (IsNaturalOrder()) Raise(err::InvalidIndexName);
  TReadBracket bracket(*this);
  TKeyBuffer start;
  TKeyBuffer end;
  FRange.Set(BoundKey(options.Start, start), options.Start.FieldCount, BoundKey(options.End, end),
             options.End.FieldCount);
  FFilterSetsValid = false;
  RebuildFilterState();
  ResyncPosition();
}

void TDataCursor::ResetRange() {
  TReadBracket bracket(*this);
  FRange.Clear();
  FFilterSetsValid = false;
  RebuildFilterState();
  ResyncPosition();
}

// ---- Read-ahead --------------------------------------------------------------------------------

std::int32_t TDataCursor::GetReadAheadCount(std::int32_t maximum, std::int32_t direction) {
  if (maximum < 1) return 1;
  const bool forwards = direction != 2;
  if (FScanReadAhead.IsActive()) return FScanReadAhead.Count(maximum, forwards);
  if (!IsNaturalOrder()) {
    return std::max(1, TBTreeSearch::CountConsecutiveRecords(FPosition, maximum, forwards));
  }
  return NaturalReadAheadCount(maximum, forwards);
}

std::int32_t TDataCursor::NaturalReadAheadCount(std::int32_t maximum, bool forwards) const {
  // Runs of visible records, reading on across a gap of hidden ones no
  // wider than a quarter of the maximum: one read of a few unwanted records
  // costs less than a second read.
  const auto size = static_cast<std::int64_t>(FVisibleRecords.Size());
  const std::int64_t step = forwards ? 1 : -1;
  auto inside = [size](std::int64_t j) { return j >= 1 && j <= size; };
  auto visible = [this](std::int64_t j) { return FVisibleRecords.TestBit(static_cast<std::int32_t>(j)); };
  std::int32_t count = 1;
  std::int64_t j = static_cast<std::int64_t>(FRecordNumber) + step;
  while (count < maximum && inside(j)) {
    while (count < maximum && inside(j) && visible(j)) {
      ++count;
      j += step;
    }
    j += step;
    const std::int64_t start = j;
    while (count < maximum && inside(j) && (j - start) * step <= maximum / 4 && !visible(j)) j += step;
    if (!inside(j) || !visible(j)) break;
  }
  return count;
}

std::int32_t TDataCursor::GetBlobReadAheadCount(std::int32_t maximum) { return std::min(maximum, 1); }

}  // namespace tarn
