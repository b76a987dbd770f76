// The engine dataset's record buffers: reading records into them, counts,
// record numbers, bookmarks and positioning.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "dataset/DatabaseError.h"
#include "engine/base/EngineError.h"
#include "engine/components/TarnDataSet.h"
#include "engine/components/TarnEngine.h"

namespace tarn {

namespace {

// Whether counts follow the filters (the engine component's setting) or
// give the table's total under a filter.
bool FilterRecordCountsOn() { return GetEngineComponent().GetFilterRecordCounts(); }

}  // namespace

// ---- Buffers --------------------------------------------------------------------------------

dataset::TRecordBuffer TTarnDataSet::AllocRecordBuffer() { return FLayout.NewBuffer().release(); }

// A stream may be working on the buffer: it ends first.
void TTarnDataSet::FreeRecordBuffer(dataset::TRecordBuffer& buffer) {
  RecordBlobs().EndStreams();
  delete[] buffer;
  buffer = nullptr;
}

std::size_t TTarnDataSet::GetRecordSize() const { return FLayout.GetRecordSize(); }

void TTarnDataSet::InternalInitRecord(dataset::TRecordBuffer buffer) {
  GetCursor()->InitRecord({buffer, FLayout.GetRecordSize()});
}

void TTarnDataSet::ClearCalcFields(dataset::TRecordBuffer buffer) { FLayout.ClearCalcFields(buffer); }

void TTarnDataSet::InitRecord(dataset::TRecordBuffer buffer) {
  TTarnBaseDataSet::InitRecord(buffer);
  FLayout.SetBookmarkFlag(buffer, dataset::TBookmarkFlag::Inserted);
  FLayout.SetSequenceNumber(buffer, 0);
}

// ---- Records --------------------------------------------------------------------------------

dataset::TGetResult TTarnDataSet::GetRecord(dataset::TRecordBuffer buffer, dataset::TGetMode mode, bool doCheck) {
  TDataCursor* cursor = GetCursor();
  if (cursor == nullptr) return dataset::TGetResult::Error;
  TEngineErrorCode code = ReadOK;
  std::string message;
  try {
    switch (mode) {
      case dataset::TGetMode::Current: code = cursor->GetCurrentRecord(buffer, false); break;
      case dataset::TGetMode::Next: code = cursor->GetNextRecord(buffer); break;
      case dataset::TGetMode::Prior: code = cursor->GetPriorRecord(buffer); break;
    }
  } catch (const std::exception& e) {
    // Any failure of the read is an answer like the end of the table: it is
    // raised below only when the caller asked for a check.
    code = GetExceptionErrorCode(e);
    message = e.what();
  } catch (...) {
    code = err::UnknownOSError;
  }
  switch (code) {
    case ReadOK: {
      FLayout.SetBookmarkFlag(buffer, dataset::TBookmarkFlag::Current);
      FLayout.SetSequenceNumber(buffer, cursor->GetRecNo());
      GetCalcFields(buffer);
      const std::vector<std::uint8_t> bookmark = cursor->GetBookmark();
      std::memcpy(FLayout.BookmarkData(buffer), bookmark.data(),
                  std::min(bookmark.size(), FLayout.GetBookmarkSize()));
      return dataset::TGetResult::OK;
    }
    case err::BeginningOfTable:
      FLayout.SetSequenceNumber(buffer, cursor->GetRecNo());
      return dataset::TGetResult::Bof;
    case err::EndOfTable:
    case err::NoCurrentRecord:
      // A cursor in an empty view stands on no record, as at the end: no
      // failure, so that Error is left to reads that failed.
      FLayout.SetSequenceNumber(buffer, cursor->GetRecNo());
      return dataset::TGetResult::Eof;
    default:
      FLayout.SetSequenceNumber(buffer, cursor->GetRecNo());
      if (doCheck) {
        TErrorArgs args = cursor->ErrorArgs();
        args.Message = message;
        RaiseError(code, args);
      }
      return dataset::TGetResult::Error;
  }
}

bool TTarnDataSet::GetCurrentRecord(dataset::TRecordBuffer buffer) {
  if (GetCursor() == nullptr || IsEmpty() ||
      FLayout.GetBookmarkFlag(ActiveBuffer()) != dataset::TBookmarkFlag::Current) {
    return false;
  }
  UpdateCursorPos();
  return GetCursor()->GetCurrentRecord(buffer, false) == ReadOK;
}

void TTarnDataSet::InternalFirst() { GetCursor()->SetToBegin(); }

void TTarnDataSet::InternalLast() { GetCursor()->SetToEnd(); }

// ---- Counts and record numbers ----------------------------------------------------------

int TTarnDataSet::GetRecordCount() {
  CheckActive();
  TDataCursor* cursor = GetCursor();
  if (cursor == nullptr) return 0;
  if (!FilterRecordCountsOn() && (cursor->HasActiveFilter() || IsLiveResult())) {
    return cursor->GetTableRecordCount();
  }
  return cursor->GetRecordCount();
}

int TTarnDataSet::GetExactRecordCount() {
  CheckActive();
  return GetCursor() == nullptr ? 0 : GetCursor()->GetRecordCount();
}

bool TTarnDataSet::IsSequenced() {
  const TDataCursor* cursor = GetCursor();
  if (cursor == nullptr) return false;
  if (FilterRecordCountsOn()) return true;
  return !cursor->HasActiveFilter() && !IsLiveResult();
}

int TTarnDataSet::GetRecNo() {
  CheckActive();
  const dataset::TRecordBuffer buffer =
      GetState() == dataset::TDataSetState::CalcFields ? CalcBuffer() : ActiveBuffer();
  return buffer == nullptr ? 0 : FLayout.GetSequenceNumber(buffer);
}

void TTarnDataSet::SetRecNo(int recNo) {
  CheckBrowseMode();
  if (recNo == GetRecNo()) return;
  TDataCursor& cursor = *GetCursor();
  // A number the view does not hold moves nothing and scrolls nothing.
  if (recNo < 1 || recNo > cursor.GetRecordCount()) return;
  DoBeforeScroll();
  if (!cursor.SetToRecNo(recNo)) return;
  CursorPosChanged();
  Resync({dataset::TResyncOption::Exact, dataset::TResyncOption::Center});
  DoAfterScroll();
}

// ---- Bookmarks ------------------------------------------------------------------------------

dataset::TBookmarkFlag TTarnDataSet::GetBookmarkFlag(dataset::TRecordBuffer buffer) {
  return FLayout.GetBookmarkFlag(buffer);
}

void TTarnDataSet::SetBookmarkFlag(dataset::TRecordBuffer buffer, dataset::TBookmarkFlag flag) {
  FLayout.SetBookmarkFlag(buffer, flag);
}

void TTarnDataSet::GetBookmarkData(dataset::TRecordBuffer buffer, void* data) {
  std::memcpy(data, FLayout.BookmarkData(buffer), FLayout.GetBookmarkSize());
}

void TTarnDataSet::SetBookmarkData(dataset::TRecordBuffer buffer, const void* data) {
  std::memcpy(FLayout.BookmarkData(buffer), data, FLayout.GetBookmarkSize());
}

// A record deleted since its bookmark was taken is not found: landing on
// the record after it would show another record as the bookmarked one.
void TTarnDataSet::InternalGotoBookmark(const void* bookmark) {
  const bool found =
      GetCursor()->SetToBookmark({static_cast<const std::uint8_t*>(bookmark), FLayout.GetBookmarkSize()}, false);
  if (found) return;
  // The cursor may have moved to the nearest record: the framework must
  // put it back on the active record before it next reads.
  CursorPosChanged();
  dataset::DatabaseError(dataset::dsmsg::RecordNotFound, this);
}

// Before a write the nearest record will do: the write's own check of the
// record's digest refuses one that is not the record read.
void TTarnDataSet::InternalSetToRecord(dataset::TRecordBuffer buffer) {
  GetCursor()->SetToBookmark({FLayout.BookmarkData(buffer), FLayout.GetBookmarkSize()}, false);
}

bool TTarnDataSet::BookmarkValid(const dataset::TBookmark& bookmark) {
  if (GetCursor() == nullptr || bookmark.empty()) return false;
  CursorPosChanged();
  return GetCursor()->SetToBookmark(bookmark, false);
}

int TTarnDataSet::CompareBookmarks(const dataset::TBookmark& a, const dataset::TBookmark& b) {
  if (a.empty() && b.empty()) return 0;
  if (b.empty()) return -1;
  if (a.empty()) return 1;
  if (GetCursor() == nullptr) return 0;
  return GetCursor()->CompareBookmarks(a, b);
}

}  // namespace tarn
