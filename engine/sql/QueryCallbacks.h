// The callback slots of an SQL statement: each an owner object and a
// routine, empty until set. The progress, stepped-progress, log and
// data-lost routines have the record cursor's shapes, so that execution can
// hand a statement's slot on to the cursor that does the work; the query
// progress routine also answers whether to go on.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "engine/cursor/DataLostAsker.h"
#include "engine/cursor/ProgressReporter.h"

namespace tarn {

// Percent done of a running query; setting abort stops the statement.
using TAbortProgressCallback = std::function<void(void* data, std::uint16_t percentDone, bool& abort)>;

// One owner plus routine. A slot with no routine is empty: firing it does
// nothing.
template <typename TRoutine>
struct TCallbackSlot {
  void* Owner = nullptr;
  TRoutine Routine;

  bool IsSet() const { return static_cast<bool>(Routine); }
  // An empty routine clears the slot, owner included.
  void Set(void* owner, TRoutine routine) {
    Routine = std::move(routine);
    Owner = Routine ? owner : nullptr;
  }
};

struct TStatementCallbacks {
  TCallbackSlot<TAbortProgressCallback> QueryProgress;
  TCallbackSlot<TProgressCallback> Progress;
  TCallbackSlot<TStepProgressCallback> StepProgress;
  TCallbackSlot<TDataLostCallback> DataLost;
  TCallbackSlot<TLogCallback> Log;
};

}  // namespace tarn
