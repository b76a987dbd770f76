/*
 * Checks the system clock by placing its reading between two taken through Qt and converted to the
 * engine's date type, then reads on until the value changes to show that it carries milliseconds.
 */
#include "app/shell/Clock.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <cmath>

#include "engine/base/DateTime.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

tarn::TDateTime FromQt(const QDateTime& moment) {
  const QDate date = moment.date();
  const QTime time = moment.time();
  tarn::TDateTime day = 0;
  tarn::TDateTime clock = 0;
  EXPECT_TRUE(tarn::TryEncodeDate(date.year(), date.month(), date.day(), day));
  EXPECT_TRUE(tarn::TryEncodeTime(time.hour(), time.minute(), time.second(), time.msec(), clock));
  return tarn::ComposeDateTime(day, clock);
}

TEST(SystemClock, ReadsTheLocalDateAndTimeToTheMillisecond) {
  const TSystemClock clock;
  const tarn::TDateTime before = FromQt(QDateTime::currentDateTime());
  const tarn::TDateTime now = clock.Now();
  const tarn::TDateTime after = FromQt(QDateTime::currentDateTime());
  // Date values count in days, so a millisecond is one part in 86,400,000.
  constexpr double kMillisecond = 1.0 / 86400000;
  EXPECT_GE(now, before - kMillisecond);
  EXPECT_LE(now, after + kMillisecond);
  // Two readings a few milliseconds apart differ: the milliseconds are there.
  tarn::TDateTime later = clock.Now();
  // The bound ends the loop if the clock stands still.
  for (int i = 0; i < 1000000 && later == now; ++i) later = clock.Now();
  EXPECT_GT(later, now);
  // A clock of whole seconds would step by 1/86400 of a day, so the first change must be smaller.
  EXPECT_LT(later - now, 1.0 / 86400);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
