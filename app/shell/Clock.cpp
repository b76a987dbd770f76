#include "app/shell/Clock.h"

#include <time.h>

namespace belvane {

tarn::TDateTime TSystemClock::Now() const {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  tarn::TDateTime date = 0;
  tarn::TDateTime time = 0;
  // A leap second (tm_sec 60) has no place in a day of 86,400 seconds.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  tarn::TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
  tarn::TryEncodeTime(local.tm_hour, local.tm_min, second, static_cast<int>(now.tv_nsec / 1000000), time);
  return tarn::ComposeDateTime(date, time);
}

}  // namespace belvane
