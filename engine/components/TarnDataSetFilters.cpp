// The engine dataset's filters: Filter, FilterOptions, Filtered and
// OnFilterRecord as cursor filters, and FindRecord, which searches with
// them even while the dataset is not filtered.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/components/DataSetFilters.h"
#include "engine/components/TarnDataSet.h"

namespace tarn {

namespace {

void FreeFilters(TDataSetFilters* filters) { delete filters; }

// Moves the cursor to the next (prior) record that passes the filters in
// force: from the first (last) record with restart, else from where the
// cursor stands or, given a bookmark, from the record it names. A record
// that fails the filters (or is gone) leaves the cursor in the gap where it
// would stand, from which the step gives the first record after it (the
// last before it) that passes.
TEngineErrorCode StepToMatch(TDataCursor& cursor, bool restart, bool goForward, std::span<const std::uint8_t> from) {
  if (restart) {
    if (goForward) cursor.SetToBegin(); else cursor.SetToEnd();
  } else if (!from.empty()) {
    cursor.SetToBookmark(from, false);
  }
  return goForward ? cursor.GetNextRecord(nullptr) : cursor.GetPriorRecord(nullptr);
}

}  // namespace

TDataSetFilters& TTarnDataSet::Filters() {
  if (!FFilters) {
    FFilters = TDataSetPartPtr<TDataSetFilters>(new TDataSetFilters(*GetCursor(), [this] { CursorPosChanged(); }),
                                                FreeFilters);
  }
  return *FFilters;
}

void TTarnDataSet::ActivateFilters() {
  TRecordFilterCallback callback;
  if (GetOnFilterRecord()) callback = FilterCallback();
  Filters().Activate(GetFilter(), GetFilterOptions(), std::move(callback), nullptr);
}

void TTarnDataSet::DeactivateFilters() {
  if (FFilters) FFilters->Deactivate();
}

void TTarnDataSet::ForgetFilters() { FFilters.reset(); }

std::uint8_t* TTarnDataSet::GetFilterBuffer() const { return FFilters ? FFilters->GetFilterBuffer() : nullptr; }

double TTarnDataSet::GetFilterTime() const { return FFilters ? FFilters->GetFilterTime() : 0; }

void TTarnDataSet::SetFiltered(bool value) {
  if (!GetActive()) {
    TTarnBaseDataSet::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  if (value != GetFiltered()) {
    TTarnBaseDataSet::SetFiltered(value);
    try {
      if (value) ActivateFilters(); else DeactivateFilters();
    } catch (...) {
      // A filter text the cursor refuses leaves the dataset unfiltered,
      // not claiming a filter that is not in force.
      TTarnBaseDataSet::SetFiltered(false);
      DeactivateFilters();
      CursorPosChanged();
      throw;
    }
  }
  First();
}

void TTarnDataSet::SetFilterText(const std::string& text) { SetFilterData(text, GetFilterOptions()); }

void TTarnDataSet::SetFilterOptions(dataset::TFilterOptions options) { SetFilterData(GetFilter(), options); }

void TTarnDataSet::SetFilterData(const std::string& text, dataset::TFilterOptions options) {
  const bool live = GetActive() && GetFiltered();
  if (live) {
    CheckBrowseMode();
    if (text != GetFilter() || options != GetFilterOptions()) {
      TDataSetFilters& filters = Filters();
      TFilter* filter = filters.BuildExpression(text, options);
      filters.SetFilterTime(filters.Replace(TDataSetFilters::TKind::Expression, filter, true));
    }
  }
  TTarnBaseDataSet::SetFilterText(text);
  TTarnBaseDataSet::SetFilterOptions(options);
  if (live) First();
}

void TTarnDataSet::SetOnFilterRecord(dataset::TFilterRecordEvent handler) {
  if (!GetActive() || !GetFiltered()) {
    TTarnBaseDataSet::SetOnFilterRecord(std::move(handler));
    return;
  }
  CheckBrowseMode();
  TTarnBaseDataSet::SetOnFilterRecord(std::move(handler));
  TDataSetFilters& filters = Filters();
  TFilter* filter = GetOnFilterRecord() ? filters.BuildCallback(FilterCallback(), nullptr) : nullptr;
  filters.SetFilterTime(filters.Replace(TDataSetFilters::TKind::Callback, filter, true));
  First();
}

TRecordFilterCallback TTarnDataSet::FilterCallback() {
  return [this](void*, std::uint16_t size, const std::uint8_t* record, std::int32_t) {
    return FilterRecord(record, size);
  };
}

bool TTarnDataSet::FilterRecord(const std::uint8_t* record, std::size_t size) {
  // The handler reads, and may write, fields of the record tested: it gets
  // a copy, never the cursor's own image of it.
  std::vector<std::uint8_t> copy(GetLayout().GetBufferSize(), 0);
  std::memcpy(copy.data(), record, std::min(size, GetLayout().GetRecordSize()));
  TDataSetFilters::TFilterBufferScope buffer(Filters(), copy.data());
  TTempState state(*this, dataset::TDataSetState::Filter);
  bool accept = true;
  try {
    if (const dataset::TFilterRecordEvent& handler = GetOnFilterRecord()) handler(*this, accept);
  } catch (...) {
    InternalHandleException();
  }
  return accept;
}

bool TTarnDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  UpdateCursorPos();
  TDataCursor& cursor = *GetCursor();
  const bool findFilters = !GetFiltered();
  // Putting filters in force stands the cursor before the first record: a
  // search that goes on from the active record finds it again first.
  const std::vector<std::uint8_t> from = restart || !findFilters ? std::vector<std::uint8_t>{} : cursor.GetBookmark();
  std::vector<std::uint8_t> found;
  try {
    if (findFilters) ActivateFilters();
    if (StepToMatch(cursor, restart, goForward, from) == ReadOK) found = cursor.GetBookmark();
    if (findFilters) {
      DeactivateFilters();
      // Taking the filters off stood the cursor before the first record.
      if (!found.empty() && !cursor.SetToBookmark(found, false)) found.clear();
    }
  } catch (...) {
    try {
      if (findFilters) DeactivateFilters();
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  if (found.empty()) return false;
  return ShowFoundRecord();
}

}  // namespace tarn
