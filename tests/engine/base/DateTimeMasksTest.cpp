/*
 * Checks how text is read into dates and times by a mask, covering both the values and the exact
 * error messages. The fixture holds the clock in 2026, because two-digit years without a fixed
 * century are placed relative to the current year. Date and Time build the expected values, and
 * ErrorOf turns a conversion error into text that can be compared. The last test works on the
 * shared format settings and puts them back itself.
 */
#include "engine/base/DateTimeMasks.h"

#include <gtest/gtest.h>

#include "engine/base/ConvertError.h"
#include "engine/base/FormatSettings.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

TDateTime Date(int y, int m, int d) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, value));
  return value;
}

TDateTime Time(int h, int n, int s, int ms) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeTime(h, n, s, ms, value));
  return value;
}

// Runs each test in the year 2026.
class DateTimeMasks : public ::testing::Test {
 protected:
  void SetUp() override { SetDateTimeClock([] { return Date(2026, 6, 15); }); }
  // The clock is shared by the whole process, so without this later tests would still see 2026.
  void TearDown() override { SetDateTimeClock(nullptr); }
};

// Catches only EConvertError; another exception type escapes and fails the test. The "no error"
// text matches none of the expected messages, so a call that wrongly succeeds is noticed as well.
template <typename Reader>
std::string ErrorOf(Reader reader) {
  try {
    reader();
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "no error";
}

TEST_F(DateTimeMasks, DatesFollowTheMaskOrderAndSeparator) {
  EXPECT_EQ(FormattedTextToDate("12/31/99", "mm/dd/yy"), Date(1999, 12, 31));
  EXPECT_EQ(FormattedTextToDate("1/2/26", "m/d/yy"), Date(2026, 1, 2));
  // Upper-case "MM" is read as the month, like "mm".
  EXPECT_EQ(FormattedTextToDate("31.12.2026", "dd.MM.yyyy"), Date(2026, 12, 31));
  EXPECT_EQ(FormattedTextToDate("2026-01-05", "yyyy-mm-dd"), Date(2026, 1, 5));
  EXPECT_EQ(FormattedTextToDate("1/2/0026", "M/d/yyyy"), Date(26, 1, 2));  // four characters: no window
}

TEST_F(DateTimeMasks, TwoDigitYearsFallInTheCenturyWindow) {
  // The window starts 50 years before the current year, so in 2026 it runs from 1976 to 2075: 76
  // falls on its first year and 75 on its last. A single digit is placed the same way, 5 becoming
  // 2005.
  EXPECT_EQ(FormattedTextToDate("1/1/76", "m/d/yy"), Date(1976, 1, 1));
  EXPECT_EQ(FormattedTextToDate("1/1/75", "m/d/yy"), Date(2075, 1, 1));
  EXPECT_EQ(FormattedTextToDate("1/1/5", "m/d/y"), Date(2005, 1, 1));
}

// A fixed century does not move with the current year (2026 here, whose
// sliding window would read "50" as 2050); four-digit years pass unchanged.
TEST_F(DateTimeMasks, AFixedCenturyReadsTwoDigitYearsInIt) {
  struct Case {
    const char* Text;
    int From;
    int Year, Month, Day;
  };
  // From is the first year of a hundred-year span. 1950 covers 1950 to 2049, so 49 is 2049 and 50
  // is 1950; 1876 covers 1876 to 1975, so 75 is 1975 and 76 is 1876.
  const Case cases[] = {
      {"1/2/49", 1950, 2049, 1, 2}, {"1/2/50", 1950, 1950, 1, 2},  {"12/31/99", 1950, 1999, 12, 31},
      {"1/1/00", 1950, 2000, 1, 1}, {"1/2/2050", 1950, 2050, 1, 2}, {"1/2/1949", 1950, 1949, 1, 2},
      {"1/1/5", 1950, 2005, 1, 1},  {"1/1/99", 2000, 2099, 1, 1},  {"1/1/75", 1876, 1975, 1, 1}, {"1/1/76", 1876, 1876, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(FormattedTextToDate(c.Text, "m/d/yy", TTwoDigitYears{c.From}), Date(c.Year, c.Month, c.Day));
  }
  EXPECT_EQ(FormattedTextToDate("1/2/50", "m/d/yy"), Date(2050, 1, 2));
  // The message quotes the text as it was typed, not the year it was widened to.
  EXPECT_EQ(ErrorOf([] { FormattedTextToDate("2/30/49", "m/d/yy", TTwoDigitYears{1950}); }),
            "'2/30/49' is not a valid date");
}

TEST_F(DateTimeMasks, BadDatesRaiseTheDateError) {
  struct Case {
    const char* Text;
    const char* Mask;
  };
  // The cases include a mask without separators, a missing year, letters, a month of 13 and an
  // empty part between two separators.
  const Case cases[] = {{"2026-02-30", "yyyy-mm-dd"}, {"20260105", "yyyymmdd"}, {"12/31", "mm/dd/yy"},
                        {"a/b/c", "m/d/y"},           {"", "m/d/y"},            {"1/2/26", ""},
                        {"13/1/26", "m/d/yy"},        {"1//26", "m/d/yy"},
                        // Text the mask leaves unread is refused, not dropped.
                        {"2026-01-05-07", "yyyy-mm-dd"}, {"2026-01-05-", "yyyy-mm-dd"},
                        {"2026-01", "yyyy-mm"}};
  for (const Case& c : cases) {
    // The message must quote the whole input, so the expected text is built from the case itself.
    EXPECT_EQ(ErrorOf([&] { FormattedTextToDate(c.Text, c.Mask); }),
              std::string("'") + c.Text + "' is not a valid date")
        << c.Mask;
  }
}

TEST_F(DateTimeMasks, TimesWithTwelveHourMarkers) {
  // With a marker, 12 AM is hour 0 and 12 PM stays 12; other PM hours gain 12, so 1:02 pm is
  // 13:02.
  EXPECT_EQ(FormattedTextToTime("12:15 AM", "hh:mm AM/PM"), Time(0, 15, 0, 0));
  EXPECT_EQ(FormattedTextToTime("12:15 PM", "hh:mm AM/PM"), Time(12, 15, 0, 0));
  EXPECT_EQ(FormattedTextToTime("1:02 pm", "h:mm AMPM"), Time(13, 2, 0, 0));
  // The digits after the point are a count of milliseconds, so ".45" is 45 ms and not 450.
  EXPECT_EQ(FormattedTextToTime("1:02:03.45", "h:mm:ss.zzz"), Time(1, 2, 3, 45));
  EXPECT_EQ(FormattedTextToTime("14:30", "hh:mm"), Time(14, 30, 0, 0));
  EXPECT_EQ(FormattedTextToTime("7", "h:mm"), Time(7, 0, 0, 0));  // missing parts are 0
}

// "nn" is the minutes, as the time formatter writes them.
TEST_F(DateTimeMasks, NnReadsTheMinutes) {
  EXPECT_EQ(FormattedTextToTime("10:11", "hh:nn"), Time(10, 11, 0, 0));
  EXPECT_EQ(FormattedTextToTime("23:59", "hh:nn"), Time(23, 59, 0, 0));
  // A mask may ask for more than the text has; the seconds are then 0. The reverse, text beyond
  // the mask, is an error.
  EXPECT_EQ(FormattedTextToTime("10:11", "hh:nn:ss"), Time(10, 11, 0, 0));
  EXPECT_EQ(FormattedTextToTime("10:11:12.345 PM", "hh:nn:ss.zzz ampm"), Time(22, 11, 12, 345));
  EXPECT_EQ(FormattedTextToDateTime("2020-01-02 23:59", "yyyy-mm-dd", "hh:nn"),
            Date(2020, 1, 2) + Time(23, 59, 0, 0));
}

TEST_F(DateTimeMasks, BadTimesRaiseTheTimeError) {
  struct Case {
    const char* Text;
    const char* Mask;
  };
  // A marker the mask does not name is refused, and so is 13 with PM, since the 12-hour clock ends
  // at 12. 1000 is one past the largest millisecond count.
  const Case cases[] = {{"12:15 PM", "hh:mm"}, {"25:00", "hh:mm"}, {"1:xx", "h:mm"}, {"13:00 PM", "h:mm AMPM"},
                        {"1:02:03.1000", "h:mm:ss.zzz"},
                        // Text the mask leaves unread is refused, not dropped.
                        {"10:11:12", "hh:mm"}, {"10:11:12", "hh:nn"}, {"10:11:", "hh:nn"},
                        {"1:02:03.45", "h:mm:ss"}, {"10:11:12 PM", "hh:nn AMPM"}, {"10", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { FormattedTextToTime(c.Text, c.Mask); }),
              std::string("'") + c.Text + "' is not a valid time")
        << c.Mask;
  }
}

TEST_F(DateTimeMasks, DateAndTimeSplitAtTheFirstBlank) {
  // Only the first blank splits the text, so "1:02 PM" reaches the time reader whole, with its own
  // blank.
  EXPECT_EQ(FormattedTextToDateTime("12/31/2025 1:02 PM", "M/d/yyyy", "h:mm AMPM"),
            Date(2025, 12, 31) + Time(13, 2, 0, 0));
  // Without a blank there is no time part, so the combined message quotes the full text.
  EXPECT_EQ(ErrorOf([] { FormattedTextToDateTime("12/31/2025", "M/d/yyyy", "h:mm"); }),
            "'12/31/2025' is not a valid date and time");
  EXPECT_EQ(ErrorOf([] { FormattedTextToDateTime("12/31/2025 1:02", "", "h:mm"); }),
            "'12/31/2025 1:02' is not a valid date and time");
  EXPECT_EQ(ErrorOf([] { FormattedTextToDateTime("12/31/2025 1:02", "M/d/yyyy", ""); }),
            "'12/31/2025 1:02' is not a valid date and time");
  // The readers' own errors pass unchanged.
  EXPECT_EQ(ErrorOf([] { FormattedTextToDateTime("2/30/2025 1:02", "M/d/yyyy", "h:mm"); }),
            "'2/30/2025' is not a valid date");
  // Once the text is split, a reader's error quotes only its own part, here "x".
  EXPECT_EQ(ErrorOf([] { FormattedTextToDateTime("2/3/2025 x", "M/d/yyyy", "h:mm"); }), "'x' is not a valid time");
}

TEST_F(DateTimeMasks, ValidityTestsUseTheSystemFormats) {
  // GetFormatSettings gives access to the shared settings, so a copy is kept and written back at
  // the end. The EXPECT checks in between do not leave the test on failure, so the restoring line
  // is still reached.
  const TFormatSettings saved = GetFormatSettings();
  GetFormatSettings() = TFormatSettings::UsEnglish();
  EXPECT_TRUE(IsValidDateText("12/31/2025"));
  EXPECT_FALSE(IsValidDateText("2025-12-31"));
  EXPECT_TRUE(IsValidTimeText("1:02:03 PM"));
  EXPECT_FALSE(IsValidTimeText("1:02:xx PM"));
  EXPECT_TRUE(IsValidDateTimeText("12/31/2025 1:02:03 PM"));
  // A date alone is not enough; both parts must be present.
  EXPECT_FALSE(IsValidDateTimeText("12/31/2025"));
  GetFormatSettings().ShortDateFormat = "dd.MM.yyyy";
  // The new format counts at once, so the check must read the settings on each call.
  EXPECT_TRUE(IsValidDateText("31.12.2025"));
  GetFormatSettings() = saved;
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
