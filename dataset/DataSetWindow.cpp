// The record window: its buffers, filling it from the cursor, moving
// through it, refilling it around a record, and bookmarks.
#include <algorithm>

#include "dataset/DataLink.h"
#include "dataset/DataSet.h"
#include "dataset/DataSource.h"
#include "dataset/DatabaseError.h"

namespace dataset {

TRecordBuffer TDataSet::ActiveBuffer() const {
  return FBuffers.empty() ? nullptr : FBuffers[static_cast<std::size_t>(FActiveRecord)];
}

TRecordBuffer TDataSet::TempBuffer() const {
  return FBuffers.empty() ? nullptr : FBuffers[static_cast<std::size_t>(FRecordCount)];
}

void TDataSet::UpdateBufferCount() {
  if (!FInternalOpenComplete) return;
  int wanted = 1;
  for (TDataSource* source : FDataSources)
    for (TDataLink* link : source->FDataLinks) wanted = std::max(wanted, link->GetBufferCount());
  SetBufferCount(wanted);
}

void TDataSet::SetBufferCount(int count) {
  if (count == FBufferCount) return;
  if (count < FBufferCount) ShrinkWindow(count);
  AllocateBuffers(count + 1);
  FBufferCount = count;
  // A new record is not on the cursor: the window fills again after it.
  if (FState == TDataSetState::Insert) return;
  GetNextRecords();
  AdjustFirstRecord(GetPriorRecords());
}

// Keeps the active record: records after it leave first, then those before.
void TDataSet::ShrinkWindow(int count) {
  int excess = FRecordCount - count;
  if (excess <= 0) return;
  const int dropAfter = std::min(excess, FRecordCount - 1 - FActiveRecord);
  FRecordCount -= dropAfter;
  excess -= dropAfter;
  for (int i = 0; i < excess; ++i) MoveBuffer(0, static_cast<int>(FBuffers.size()) - 1);
  FRecordCount -= excess;
  FActiveRecord -= excess;
  AdjustFirstRecord(-excess);
  CursorPosChanged();
}

void TDataSet::AllocateBuffers(int slots) {
  while (FBuffers.size() > static_cast<std::size_t>(slots)) {
    FreeRecordBuffer(FBuffers.back());
    FBuffers.pop_back();
  }
  while (FBuffers.size() < static_cast<std::size_t>(slots)) FBuffers.push_back(AllocRecordBuffer());
  if (FCalcArea == nullptr) FCalcArea = AllocRecordBuffer();
  FCalcBuffer = FCalcArea;
}

void TDataSet::FreeBuffers() {
  while (!FBuffers.empty()) {
    FreeRecordBuffer(FBuffers.back());
    FBuffers.pop_back();
  }
  if (FCalcArea != nullptr) FreeRecordBuffer(FCalcArea);
  FCalcArea = nullptr;
  FCalcBuffer = nullptr;
}

void TDataSet::RelayoutRecordBuffers(const std::function<void()>& layout) {
  UpdateCursorPos();
  ClearBuffers();
  FreeBuffers();
  try {
    layout();
    AllocateBuffers(FBufferCount + 1);
  } catch (...) {
    try {
      GoInactive();
    } catch (...) {
      // The failure of the layout is the one reported.
    }
    throw;
  }
}

void TDataSet::AdjustFirstRecord(int delta) {
  if (delta == 0) return;
  for (TDataSource* source : FDataSources)
    for (TDataLink* link : source->FDataLinks)
      if (link->GetActive()) link->FFirstRecord += delta;
}

// Takes the buffer at From out of the list and puts it back at To.
void TDataSet::MoveBuffer(int from, int to) {
  if (from == to) return;
  const TRecordBuffer buffer = FBuffers[static_cast<std::size_t>(from)];
  FBuffers.erase(FBuffers.begin() + from);
  FBuffers.insert(FBuffers.begin() + to, buffer);
}

void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBof = false;
  FEof = false;
}

void TDataSet::ClearBuffers() {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBof = true;
  FEof = true;
}

// A new record stands where it was inserted: the cursor goes to the record
// it was inserted before (its bookmark), to the start or to the end.
void TDataSet::SetCurrentRecord(int index) {
  if (FCurrentRecord == index) return;
  const TRecordBuffer buffer = FBuffers[static_cast<std::size_t>(index)];
  switch (GetBookmarkFlag(buffer)) {
    case TBookmarkFlag::Current:
    case TBookmarkFlag::Inserted: InternalSetToRecord(buffer); break;
    case TBookmarkFlag::Bof: InternalFirst(); break;
    case TBookmarkFlag::Eof: InternalLast(); break;
  }
  FCurrentRecord = index;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

// Reads the record after the window's last one into the window; a full
// window drops its first record.
bool TDataSet::GetNextRecord() {
  if (FRecordCount > 0) SetCurrentRecord(FRecordCount - 1);
  if (GetRecord(FBuffers[static_cast<std::size_t>(FRecordCount)], TGetMode::Next, true) != TGetResult::OK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0)
    ActivateBuffers();
  else if (FRecordCount < FBufferCount)
    ++FRecordCount;
  else
    MoveBuffer(0, FRecordCount);
  FCurrentRecord = FRecordCount - 1;
  return true;
}

// Reads the record before the window's first one into its front; a full
// window drops its last record.
bool TDataSet::GetPriorRecord() {
  if (FRecordCount > 0) SetCurrentRecord(0);
  if (GetRecord(FBuffers[static_cast<std::size_t>(FRecordCount)], TGetMode::Prior, true) != TGetResult::OK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else {
    MoveBuffer(FRecordCount, 0);
    if (FRecordCount < FBufferCount) {
      ++FRecordCount;
      ++FActiveRecord;
    }
  }
  FCurrentRecord = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int count = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++count;
  return count;
}

int TDataSet::GetPriorRecords() {
  int count = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++count;
  return count;
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    DataEvent(TDataEvent::DataSetChange);
    throw;
  }
  FBof = true;
  DataEvent(TDataEvent::DataSetChange);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    DataEvent(TDataEvent::DataSetChange);
    throw;
  }
  FEof = true;
  DataEvent(TDataEvent::DataSetChange);
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  DoBeforeScroll();
  if ((distance > 0 && FEof) || (distance < 0 && FBof) || distance == 0) return 0;
  FBof = false;
  FEof = false;
  int moved = 0;
  int shift = 0;  // how far the window's records moved in their buffers
  try {
    moved = distance > 0 ? ScrollForward(distance, shift) : -ScrollBackward(-distance, shift);
  } catch (...) {
    DataEvent(TDataEvent::DataSetScroll, {nullptr, shift});
    throw;
  }
  DataEvent(TDataEvent::DataSetScroll, {nullptr, shift});
  if (moved != 0) DoAfterScroll();
  return moved;
}

// Moves up to Count records on, inside the window where it can; fetching
// into a full window drops its first record (Shift goes down by one).
int TDataSet::ScrollForward(int count, int& shift) {
  int moved = 0;
  for (; moved < count; ++moved) {
    if (FActiveRecord < FRecordCount - 1) {
      ++FActiveRecord;
      continue;
    }
    const bool full = FRecordCount == FBufferCount;
    if (!GetNextRecord()) {
      FEof = true;
      break;
    }
    if (full) --shift;
    FActiveRecord = FRecordCount - 1;
  }
  return moved;
}

// Moves up to Count records back; a record fetched in front moves the
// window's records one buffer on (Shift goes up by one).
int TDataSet::ScrollBackward(int count, int& shift) {
  int moved = 0;
  for (; moved < count; ++moved) {
    if (FActiveRecord > 0) {
      --FActiveRecord;
      continue;
    }
    if (!GetPriorRecord()) {
      FBof = true;
      break;
    }
    ++shift;
    FActiveRecord = 0;
  }
  return moved;
}

// Reads the cursor's record into Scratch: exactly that one, or else the
// nearest; false when there is none. The cursor's own record may have gone
// (deleted, or out of the view now): the cursor then stands before or after
// its neighbours, which the read answers as Bof or Eof, no failure. Every
// read is checked, so that a record that cannot be read is reported, never
// skipped for its neighbour or shown as none.
bool TDataSet::FetchWindowFrom(TRecordBuffer scratch, TResyncMode mode) {
  if (mode.Contains(TResyncOption::Exact)) {
    CursorPosChanged();
    if (GetRecord(scratch, TGetMode::Current, true) != TGetResult::OK) DatabaseError(dsmsg::RecordNotFound, this);
    return true;
  }
  try {
    return GetRecord(scratch, TGetMode::Current, true) == TGetResult::OK ||
           GetRecord(scratch, TGetMode::Next, true) == TGetResult::OK ||
           GetRecord(scratch, TGetMode::Prior, true) == TGetResult::OK;
  } catch (...) {
    CursorPosChanged();
    throw;
  }
}

// A refill that cannot read leaves the window as it was.
void TDataSet::Resync(TResyncMode mode) {
  if (FBuffers.empty()) return;
  if (!FetchWindowFrom(TempBuffer(), mode)) {
    ClearBuffers();
    DataEvent(TDataEvent::DataSetChange);
    return;
  }
  int before = mode.Contains(TResyncOption::Center) ? (FBufferCount - 1) / 2 : FActiveRecord;
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  try {
    while (before > 0 && GetPriorRecord()) --before;
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    DataEvent(TDataEvent::DataSetChange);
    throw;
  }
  DataEvent(TDataEvent::DataSetChange);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  UpdateCursorPos();
  try {
    InternalRefresh();
  } catch (...) {
    try {
      Resync({});
    } catch (...) {
      // The refresh's own failure is the one reported.
    }
    throw;
  }
  Resync({});
  DoAfterRefresh();
}

TBookmark TDataSet::GetBookmark() {
  const bool available = (FState == TDataSetState::Browse || FState == TDataSetState::Edit ||
                          FState == TDataSetState::Insert) &&
                         !IsEmpty() && GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::Current;
  if (!available) return {};
  TBookmark bookmark(FBookmarkSize);
  GetBookmarkData(ActiveBuffer(), bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  Resync({TResyncOption::Exact, TResyncOption::Center});
  DoAfterScroll();
}

}  // namespace dataset
