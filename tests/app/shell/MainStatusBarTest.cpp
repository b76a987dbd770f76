/*
 * Checks the main window's status bar by reading its panel labels back after each call. A clock
 * set by the test is handed to the bar, so date and time texts can be compared exactly. The date
 * and time panels are filled on construction and again on each tick, while hints, path messages
 * and the record position arrive through calls of their own.
 */
#include "app/shell/MainStatusBar.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include "app/support/ManualClock.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::TManualClock;

TEST(MainStatusBar, FivePanelsOfTheirWidthsWithTheClockShownAtOnce) {
  TManualClock clock;
  // The clock must be set before the bar is made: no tick follows, so the texts below can only
  // come from construction.
  clock.Set(2024, 1, 5, 13, 2, 3);
  TMainStatusBar status(clock);
  const int widths[] = {200, 120, 90, 90, 50};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(status.Panel(i).width(), widths[i]) << i;
  EXPECT_EQ(status.Panel(0).text(), "");
  EXPECT_EQ(status.Panel(1).text(), "");
  EXPECT_EQ(status.Panel(2).text(), "01/05/2024");
  EXPECT_EQ(status.Panel(3).text(), "1:02:03 PM");
  EXPECT_EQ(status.Panel(4).text(), "");
  // The mask drops the vertical alignment bits, leaving just the horizontal part to compare.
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
  // Midnight and noon both show hour 12 and differ only in AM or PM. In the last case 23:09:07
  // becomes 11:09:07 PM, with minutes and seconds keeping their leading zeros.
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
  // An empty hint still writes the two blanks, unlike a new bar, whose first panel is empty.
  status.ShowAppHint("");
  EXPECT_EQ(status.Panel(0).text(), "  ");
  status.SetRecordPosition("3 of 12");
  EXPECT_EQ(status.Panel(1).text(), "3 of 12");
}

// A backup's or restore's file shows with the text before it; a path too
// long for the 200 pixels of the panel loses its middle: the text fits the
// panel and keeps the path's beginning and its end.
TEST(MainStatusBar, AFilesPathFitsThePanelShortenedInItsMiddle) {
  TManualClock clock;
  TMainStatusBar status(clock);
  const QLabel& panel = status.Panel(0);
  const QFontMetrics metrics(panel.font());
  // A framed label keeps half an "x" before its text.
  const int room = panel.contentsRect().width() - metrics.horizontalAdvance(QLatin1Char('x')) / 2;
  ASSERT_GT(room, 150);
  const QString ellipsis(QChar(0x2026));
  for (const QString& path : {QString("/home/consultant/Documents/Belvane backups/2024/20240105_1.001"),
                              "/home/consultant/" + QString(80, 'b') + ".001",
                              QString("/srv/archive-of-the-whole-year/20240105_12.001")}) {
    SCOPED_TRACE(path.toStdString());
    status.ShowPathHint("Restore finished: ", path);
    const QString shown = panel.text();
    EXPECT_LE(metrics.horizontalAdvance(shown), room) << shown.toStdString();
    ASSERT_TRUE(shown.startsWith("  Restore finished: /")) << shown.toStdString();
    // Cutting off the prefix leaves the path alone, so one ellipsis gives exactly two pieces. A
    // path shown whole would give one, and the assertion stops the test before ends[1] is read.
    const QStringList ends = shown.mid(QString("  Restore finished: ").size()).split(ellipsis);
    ASSERT_EQ(ends.size(), 2) << shown.toStdString();
    EXPECT_TRUE(path.startsWith(ends[0])) << shown.toStdString();
    EXPECT_TRUE(path.endsWith(ends[1])) << shown.toStdString();
    // Four characters are the length of ".001", so together with the check above the file's
    // extension must survive.
    EXPECT_GE(ends[1].size(), 4) << shown.toStdString();
  }
  // A path with room enough shows whole.
  status.ShowPathHint("Backup finished: ", "/b/1.001");
  EXPECT_EQ(panel.text(), "  Backup finished: /b/1.001");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
