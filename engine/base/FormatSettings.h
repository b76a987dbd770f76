// Number, date and time format settings: separators, date and time masks,
// AM/PM strings, currency layout and month and day names.
//
// The engine never takes these from the C library locale (the user interface
// changes that one). One process-wide object holds the settings in force;
// code that converts text under a table's locale saves it, fills it for that
// locale, converts and puts the saved settings back, all under the engine's
// general lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tarn {

struct TFormatSettings {
  std::string CurrencyString;
  std::int32_t CurrencyFormat = 0;
  std::int32_t NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  std::int32_t CurrencyDecimals = 2;
  char DateSeparator = '/';
  std::string ShortDateFormat;
  std::string LongDateFormat;
  char TimeSeparator = ':';
  std::string TimeAMString;
  std::string TimePMString;
  std::string ShortTimeFormat;
  std::string LongTimeFormat;
  // January to December.
  std::array<std::string, 12> ShortMonthNames;
  std::array<std::string, 12> LongMonthNames;
  // Sunday to Saturday.
  std::array<std::string, 7> ShortDayNames;
  std::array<std::string, 7> LongDayNames;

  // United States English: "$", separators ',' and '.', two currency
  // decimals, "M/d/yyyy", "dddd, MMMM dd, yyyy", "h:mm AMPM",
  // "h:mm:ss AMPM" and the English names.
  static TFormatSettings UsEnglish();
};

bool operator==(const TFormatSettings& a, const TFormatSettings& b);

// The process-wide settings, US English until someone changes them.
TFormatSettings& GetFormatSettings();

}  // namespace tarn
