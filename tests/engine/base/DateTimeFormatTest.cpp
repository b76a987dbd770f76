/*
 * Checks the text FormatDateTimeText makes from a mask, a value and a set of format settings. At
 * builds the values, a table pairs masks with their text under US settings, and the other tests
 * change a copy of those settings to show what the mask takes from them.
 */
#include "engine/base/DateTimeFormat.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// An impossible part is recorded as a failure, but the test still goes on with a value.
TDateTime At(int y, int m, int d, int h, int n, int s, int ms) {
  TDateTime date = 0, time = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, date));
  EXPECT_TRUE(TryEncodeTime(h, n, s, ms, time));
  return ComposeDateTime(date, time);
}

TEST(DateTimeFormat, MaskLetters) {
  const TFormatSettings us = TFormatSettings::UsEnglish();
  const TDateTime value = At(2026, 1, 5, 13, 7, 9, 45);  // a Monday
  struct Case {
    const char* Mask;
    const char* Text;
  };
  // "mm" is the month in "yyyy-mm-dd" but the minutes after an hour, as in "hh:mm". The hour turns
  // to the 12-hour form only when the mask has a marker: 13 becomes 1 with AMPM.
  const Case cases[] = {
      {"yyyy-mm-dd", "2026-01-05"},
      {"M/d/yyyy", "1/5/2026"},
      {"dddd, MMMM dd, yyyy", "Monday, January 05, 2026"},
      {"ddd mmm yy", "Mon Jan 26"},
      {"hh:mm", "13:07"},
      {"h:mm:ss AMPM", "1:07:09 PM"},
      {"h:nn am/pm", "1:07 pm"},
      {"h:nn A/P", "1:07 P"},
      {"hh:mm:ss.zzz", "13:07:09.045"},
      {"s z", "9 45"},
      {"ddddd", "1/5/2026"},
      {"t", "1:07 PM"},
      {"c", "1/5/2026 1:07:09 PM"},
      {"'at' h \"o'clock\"", "at 13 o'clock"},
      {"d/m", "5/1"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTimeText(c.Mask, value, us), c.Text) << c.Mask;
}

TEST(DateTimeFormat, SeparatorsAndNamesComeFromTheSettings) {
  TFormatSettings german = TFormatSettings::UsEnglish();
  german.DateSeparator = '.';
  german.LongMonthNames[0] = "Januar";
  german.TimeSeparator = '.';
  const TDateTime value = At(2026, 1, 5, 0, 30, 0, 0);
  // "/" and ":" in a mask stand for the separators in the settings, so both come out as "." here.
  EXPECT_EQ(FormatDateTimeText("dd/mm/yyyy", value, german), "05.01.2026");
  EXPECT_EQ(FormatDateTimeText("d. mmmm", value, german), "5. Januar");
  EXPECT_EQ(FormatDateTimeText("hh:nn", value, german), "00.30");
  EXPECT_EQ(FormatDateTimeText("h:nn AMPM", value, german), "12.30 AM");
}

TEST(DateTimeFormat, SelfNamingFormatsStop) {
  TFormatSettings looping = TFormatSettings::UsEnglish();
  looping.ShortDateFormat = "ddddd";
  looping.ShortTimeFormat = "t";
  // Each format names itself, so its expansion must end without text; only the blank between the
  // two remains.
  EXPECT_EQ(FormatDateTimeText("ddddd t", At(2026, 1, 5, 1, 0, 0, 0), looping), " ");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
