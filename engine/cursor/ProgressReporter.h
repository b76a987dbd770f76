// Progress of a long cursor operation in whole percent, reported in steps
// of the session's progress step: a report whenever the work done reaches
// the last reported percentage plus the step, and 100 at the end unless
// that was the last report. Nothing is reported without a callback.
#pragma once

#include <cstdint>
#include <functional>

namespace tarn {

// The progress slot of a cursor: the data object it was set with and the
// percentage done, 0 .. 100.
using TProgressCallback = std::function<void(void* data, std::uint16_t percentDone)>;

class TProgressReporter {
 public:
  // step: 1 .. 100 percent; total: the units of work, 0 or more.
  TProgressReporter(const TProgressCallback& callback, void* data, std::int32_t step, std::int64_t total)
      : FCallback(callback), FData(data), FStep(step < 1 ? 1 : step), FTotal(total) {}

  // done units of the total are finished.
  void Advance(std::int64_t done) {
    if (!FCallback || FTotal <= 0) return;
    const auto percent = static_cast<std::int32_t>(done * 100 / FTotal);
    if (percent >= FLast + FStep) Report(percent > 100 ? 100 : percent);
  }

  void Finish() {
    if (FCallback && FLast != 100) Report(100);
  }

 private:
  void Report(std::int32_t percent) {
    FLast = percent;
    FCallback(FData, static_cast<std::uint16_t>(percent));
  }

  const TProgressCallback& FCallback;
  void* FData;
  std::int32_t FStep;
  std::int64_t FTotal;
  std::int32_t FLast = 0;
};

}  // namespace tarn
