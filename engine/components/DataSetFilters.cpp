/*
 * Builds, swaps and switches the two filters a dataset puts on its cursor. A filter is first added
 * to the cursor by one of the build methods, and Replace then stores its handle, drops the old
 * filter and, when live, activates the new one. Activate runs that path for both kinds.
 */
#include "engine/components/DataSetFilters.h"

#include <utility>

#include "engine/cursor/DataCursor.h"

namespace tarn {

TDataSetFilters::TDataSetFilters(TDataCursor& cursor, std::function<void()> positionChanged)
    : FCursor(cursor), FPositionChanged(std::move(positionChanged)) {}

TFilter* TDataSetFilters::BuildExpression(const std::string& text, dataset::TFilterOptions options) {
  if (text.empty()) return nullptr;
  return &FCursor.AddFilter({.FilterText = text,
                             .NoPartialCompare = options.Contains(dataset::TFilterOption::NoPartialCompare),
                             .CaseInsensitive = options.Contains(dataset::TFilterOption::CaseInsensitive)});
}

TFilter* TDataSetFilters::BuildCallback(TRecordFilterCallback callback, void* data) {
  // The dataset's handler reads the record through the dataset's fields,
  // and no field of a dataset is the record's digest.
  return &FCursor.AddFilter({.Callback = std::move(callback),
                             .CallbackData = data,
                             .CallbackReadsFieldsOnly = true,
                             .RunsAfterOthers = true});
}

double TDataSetFilters::Replace(TKind kind, TFilter* filter, bool live) {
  TFilter*& handle = Handle(kind);
  if (live) FPositionChanged();
  // The handle already names the new filter when the old one is dropped, so it does not point at a
  // filter the cursor has let go.
  TFilter* old = std::exchange(handle, filter);
  if (old != nullptr) FCursor.DropFilter(old);
  if (!live || filter == nullptr) return 0;
  FCursor.ActivateFilter(filter);
  return FCursor.GetFilterBuildTime();
}

void TDataSetFilters::Activate(const std::string& text, dataset::TFilterOptions options,
                               TRecordFilterCallback callback, void* data) {
  // Starts again from zero, so builds of 0.2 and 0.3 seconds give 0.5 whatever was there before.
  // An empty text or callback leaves its handle as it was.
  FFilterTime = 0;
  if (!text.empty()) FFilterTime += Replace(TKind::Expression, BuildExpression(text, options), true);
  if (callback) FFilterTime += Replace(TKind::Callback, BuildCallback(std::move(callback), data), true);
}

void TDataSetFilters::Deactivate() {
  if (FCallback != nullptr) FCursor.DeactivateFilter(FCallback);
  if (FExpression != nullptr) FCursor.DeactivateFilter(FExpression);
}

}  // namespace tarn
