// The two cursor filters of an open engine dataset: one built from its
// filter text and options, one that asks the dataset's record callback.
// The cursor owns the filters (its close frees them); this keeps the
// handles, the time the filters last activated took to build, whether they
// are in force for a search alone, and the record that field reads see in
// the filter state.
//
// A handle is replaced, never changed in place: the new filter is added
// first, so that a text the cursor refuses leaves the old filter working.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "dataset/DataSetTypes.h"
#include "engine/cursor/Filter.h"

namespace tarn {

class TDataCursor;

class TDataSetFilters {
 public:
  enum class TKind : std::uint8_t { Expression, Callback };

  // positionChanged: told before a live replacement moves the cursor, so
  // that the dataset no longer takes the cursor for standing on its active
  // record.
  TDataSetFilters(TDataCursor& cursor, std::function<void()> positionChanged);
  TDataSetFilters(const TDataSetFilters&) = delete;
  TDataSetFilters& operator=(const TDataSetFilters&) = delete;

  // An inactive filter of the text, or nullptr for an empty text. The
  // cursor's errors for a text that does not parse pass on, nothing added.
  TFilter* BuildExpression(const std::string& text, dataset::TFilterOptions options);
  // An inactive filter that asks callback for every record it tests,
  // after the other filters have narrowed the records.
  TFilter* BuildCallback(TRecordFilterCallback callback, void* data);

  // Puts filter (nullptr: none) in place of the handle of kind and drops
  // the old one from the cursor. Live (the filters are in force): the new
  // one is activated too, and the answer is the seconds its build took;
  // otherwise it is only kept, and the answer 0.
  double Replace(TKind kind, TFilter* filter, bool live);
  // Builds and activates a filter of a non-empty text, then one of a given
  // callback; the filter time becomes the sum of their builds.
  void Activate(const std::string& text, dataset::TFilterOptions options, TRecordFilterCallback callback,
                void* data);
  // Deactivates both (the callback first); the handles stay.
  void Deactivate();

  TFilter* Get(TKind kind) const { return kind == TKind::Expression ? FExpression : FCallback; }
  double GetFilterTime() const { return FFilterTime; }
  void SetFilterTime(double seconds) { FFilterTime = seconds; }
  // The filters are in force for a search while the dataset is not
  // filtered.
  bool GetFindFilters() const { return FFindFilters; }
  void SetFindFilters(bool value) { FFindFilters = value; }
  // The record a filter callback or a locate is working on.
  std::uint8_t* GetFilterBuffer() const { return FFilterBuffer; }

  // Points the filter buffer at a record while it lives, and back at the
  // one before (a callback may run inside a locate).
  class TFilterBufferScope {
   public:
    TFilterBufferScope(TDataSetFilters& filters, std::uint8_t* buffer)
        : FFilters(filters), FSaved(std::exchange(filters.FFilterBuffer, buffer)) {}
    ~TFilterBufferScope() { FFilters.FFilterBuffer = FSaved; }
    TFilterBufferScope(const TFilterBufferScope&) = delete;
    TFilterBufferScope& operator=(const TFilterBufferScope&) = delete;

   private:
    TDataSetFilters& FFilters;
    std::uint8_t* FSaved;
  };

 private:
  TFilter*& Handle(TKind kind) { return kind == TKind::Expression ? FExpression : FCallback; }

  TDataCursor& FCursor;
  std::function<void()> FPositionChanged;
  TFilter* FExpression = nullptr;
  TFilter* FCallback = nullptr;
  double FFilterTime = 0;
  bool FFindFilters = false;
  std::uint8_t* FFilterBuffer = nullptr;
};

}  // namespace tarn
