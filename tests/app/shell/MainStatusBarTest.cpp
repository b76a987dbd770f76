#include "app/shell/MainStatusBar.h"

#include <gtest/gtest.h>


#include "app/support/ManualClock.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::TManualClock;

TEST(MainStatusBar, FivePanelsOfTheirWidthsWithTheClockShownAtOnce) {
  TManualClock clock;
  clock.Set(2024, 1, 5, 13, 2, 3);
  TMainStatusBar status(clock);
  const int widths[] = {200, 120, 90, 90, 50};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(status.Panel(i).width(), widths[i]) << i;
  EXPECT_EQ(status.Panel(0).text(), "");
  EXPECT_EQ(status.Panel(1).text(), "");
  EXPECT_EQ(status.Panel(2).text(), "01/05/2024");
  EXPECT_EQ(status.Panel(3).text(), "1:02:03 PM");
  EXPECT_EQ(status.Panel(4).text(), "");
  EXPECT_EQ(status.Panel(0).alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  for (std::size_t i = 1; i < 4; ++i)
    EXPECT_EQ(status.Panel(i).alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter) << i;
}

TEST(MainStatusBar, EachTickShowsTheClocksDateAndTwelveHourTime) {
  struct TCase {
    int Year, Month, Day, Hour, Minute, Second;
    QString Date, Time;
  };
  TManualClock clock;
  TMainStatusBar status(clock);
  for (const TCase& c : {TCase{2024, 1, 5, 0, 0, 0, "01/05/2024", "12:00:00 AM"},
                         TCase{2024, 1, 5, 11, 59, 59, "01/05/2024", "11:59:59 AM"},
                         TCase{2024, 1, 5, 12, 0, 0, "01/05/2024", "12:00:00 PM"},
                         TCase{2026, 12, 31, 23, 9, 7, "12/31/2026", "11:09:07 PM"}}) {
    clock.Set(c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second);
    status.Tick();
    EXPECT_EQ(status.Panel(2).text(), c.Date);
    EXPECT_EQ(status.Panel(3).text(), c.Time);
  }
}

TEST(MainStatusBar, ShowsTheHintAfterTwoBlanksAndTheRecordPosition) {
  TManualClock clock;
  TMainStatusBar status(clock);
  status.ShowAppHint("Repairs every table");
  EXPECT_EQ(status.Panel(0).text(), "  Repairs every table");
  status.ShowAppHint("");
  EXPECT_EQ(status.Panel(0).text(), "  ");
  status.SetRecordPosition("3 of 12");
  EXPECT_EQ(status.Panel(1).text(), "3 of 12");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
