/*
 * Supplies the fixed US English settings and holds the one settings object the whole process
 * shares. That object starts as a copy of the US English values and is handed out by reference, so
 * a change made through it is seen by every later caller. The equality test compares two settings
 * field by field.
 */
#include "engine/base/FormatSettings.h"

namespace tarn {

TFormatSettings TFormatSettings::UsEnglish() {
  TFormatSettings s;
  s.CurrencyString = "$";
  s.CurrencyFormat = 0;
  s.NegCurrFormat = 0;
  s.ThousandSeparator = ',';
  s.DecimalSeparator = '.';
  s.CurrencyDecimals = 2;
  s.DateSeparator = '/';
  s.ShortDateFormat = "M/d/yyyy";
  s.LongDateFormat = "dddd, MMMM dd, yyyy";
  s.TimeSeparator = ':';
  s.TimeAMString = "AM";
  s.TimePMString = "PM";
  s.ShortTimeFormat = "h:mm AMPM";
  s.LongTimeFormat = "h:mm:ss AMPM";
  s.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  s.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                      "July",    "August",   "September", "October", "November", "December"};
  s.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  s.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  return s;
}

// A field added to the struct must be added here too, or settings that differ only in it compare
// equal. Texts and names compare exactly, case included.
bool operator==(const TFormatSettings& a, const TFormatSettings& b) {
  return a.CurrencyString == b.CurrencyString && a.CurrencyFormat == b.CurrencyFormat &&
         a.NegCurrFormat == b.NegCurrFormat && a.ThousandSeparator == b.ThousandSeparator &&
         a.DecimalSeparator == b.DecimalSeparator && a.CurrencyDecimals == b.CurrencyDecimals &&
         a.DateSeparator == b.DateSeparator && a.ShortDateFormat == b.ShortDateFormat &&
         a.LongDateFormat == b.LongDateFormat && a.TimeSeparator == b.TimeSeparator &&
         a.TimeAMString == b.TimeAMString && a.TimePMString == b.TimePMString &&
         a.ShortTimeFormat == b.ShortTimeFormat && a.LongTimeFormat == b.LongTimeFormat &&
         a.ShortMonthNames == b.ShortMonthNames && a.LongMonthNames == b.LongMonthNames &&
         a.ShortDayNames == b.ShortDayNames && a.LongDayNames == b.LongDayNames;
}

// Built on the first call, so code running during static initialisation can use it too. Only that
// construction is thread-safe; later reads and writes through the reference rely on the caller's
// lock.
TFormatSettings& GetFormatSettings() {
  static TFormatSettings settings = TFormatSettings::UsEnglish();
  return settings;
}

}  // namespace tarn
