// Progress of a long cursor operation in whole percent, reported in steps
// of the session's progress step: a report whenever the work done reaches
// the last reported percentage plus the step, and 100 at the end unless
// that was the last report. Nothing is reported without a callback.
//
// The same rule serves a step of an operation that runs in named steps
// (verify, repair, upgrade): such a step is reported with its text and 0
// when it starts, then as above.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace tarn {

// The progress slot of a cursor: the data object it was set with and the
// percentage done, 0 .. 100.
using TProgressCallback = std::function<void(void* data, std::uint16_t percentDone)>;
// The stepped-progress slot: the step's text and the percentage of it done.
using TStepProgressCallback = std::function<void(void* data, const std::string& step, std::uint16_t percentDone)>;
// The log slot: one line at the moment it is written.
using TLogCallback = std::function<void(void* data, const std::string& message)>;

class TProgressReporter {
 public:
  // step: 1 .. 100 percent; total: the units of work, 0 or more.
  TProgressReporter(const TProgressCallback& callback, void* data, std::int32_t step, std::int64_t total)
      : FStep(step < 1 ? 1 : step), FTotal(total) {
    if (callback) FReport = [&callback, data](std::uint16_t percent) { callback(data, percent); };
  }
  // One step of a stepped operation, reported with 0 at once.
  TProgressReporter(const TStepProgressCallback& callback, void* data, std::string stepText, std::int32_t step,
                    std::int64_t total)
      : FStep(step < 1 ? 1 : step), FTotal(total) {
    if (!callback) return;
    FReport = [&callback, data, text = std::move(stepText)](std::uint16_t percent) { callback(data, text, percent); };
    FReport(0);
  }

  // done units of the total are finished.
  void Advance(std::int64_t done) {
    if (!FReport || FTotal <= 0) return;
    // Truncated, so that 100 is reached only when all the work is done.
    const auto percent = static_cast<std::int32_t>(done * 100 / FTotal);
    if (percent >= FLast + FStep) Report(percent > 100 ? 100 : percent);
  }

  void Finish() {
    if (FReport && FLast != 100) Report(100);
  }

 private:
  void Report(std::int32_t percent) {
    FLast = percent;
    FReport(static_cast<std::uint16_t>(percent));
  }

  std::function<void(std::uint16_t)> FReport;
  std::int32_t FStep;
  std::int64_t FTotal;
  std::int32_t FLast = 0;
};

}  // namespace tarn
