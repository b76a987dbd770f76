// A clock for tests: it shows the date and time the test set, to the
// millisecond, until the test sets another.
#pragma once

#include <stdexcept>

#include "app/shell/Clock.h"
#include "engine/base/DateTime.h"

namespace belvane::testing {

class TManualClock final : public TClock {
 public:
  tarn::TDateTime Now() const override { return FNow; }
  TManualClock() = default;
  TManualClock(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int millisecond = 0) {
    Set(year, month, day, hour, minute, second, millisecond);
  }

  void Set(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int millisecond = 0) {
    tarn::TDateTime date = 0;
    tarn::TDateTime time = 0;
    if (!tarn::TryEncodeDate(year, month, day, date) || !tarn::TryEncodeTime(hour, minute, second, millisecond, time))
      throw std::invalid_argument("not a date and time");
    FNow = tarn::ComposeDateTime(date, time);
  }

 private:
  tarn::TDateTime FNow = 0;
};

}  // namespace belvane::testing
