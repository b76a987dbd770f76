#include "app/shell/LocaleFormats.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <string>

#include "dataset/CurrencyText.h"
#include "engine/base/DateTime.h"
#include "engine/base/DateTimeFormat.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

// Puts the engine's format settings back after a test changed them.
class TFormatsRestorer {
 public:
  TFormatsRestorer() : FSettings(tarn::GetFormatSettings()) {}
  ~TFormatsRestorer() { tarn::GetFormatSettings() = FSettings; }

 private:
  tarn::TFormatSettings FSettings;
};

tarn::TDateTime At(int year, int month, int day, int hour, int minute, int second) {
  tarn::TDateTime date = 0;
  tarn::TDateTime time = 0;
  EXPECT_TRUE(tarn::TryEncodeDate(year, month, day, date));
  EXPECT_TRUE(tarn::TryEncodeTime(hour, minute, second, 0, time));
  return tarn::ComposeDateTime(date, time);
}

// What the engine writes with the settings, the way every window shows it.
struct TShown {
  std::string ShortDate;
  std::string LongDate;
  std::string ShortTime;
  std::string LongTime;
  std::string Amount;
  std::string NegativeAmount;
  std::string Number;
};

TShown Show(const tarn::TFormatSettings& settings) {
  const tarn::TDateTime when = At(2024, 3, 5, 13, 2, 3);
  return {tarn::FormatDateTimeText(settings.ShortDateFormat, when, settings),
          tarn::FormatDateTimeText(settings.LongDateFormat, when, settings),
          tarn::FormatDateTimeText(settings.ShortTimeFormat, when, settings),
          tarn::FormatDateTimeText(settings.LongTimeFormat, when, settings),
          dataset::FormatCurrencyText(1234.56, settings.CurrencyDecimals, settings),
          dataset::FormatCurrencyText(-1234.56, settings.CurrencyDecimals, settings),
          std::string(1, settings.DecimalSeparator) + std::string(1, settings.ThousandSeparator)};
}

void ExpectShown(const TShown& shown, const TShown& expected, const char* name) {
  EXPECT_EQ(shown.ShortDate, expected.ShortDate) << name;
  EXPECT_EQ(shown.LongDate, expected.LongDate) << name;
  EXPECT_EQ(shown.ShortTime, expected.ShortTime) << name;
  EXPECT_EQ(shown.LongTime, expected.LongTime) << name;
  EXPECT_EQ(shown.Amount, expected.Amount) << name;
  EXPECT_EQ(shown.NegativeAmount, expected.NegativeAmount) << name;
  EXPECT_EQ(shown.Number, expected.Number) << name;
}

TEST(LocaleFormats, TheCLocaleGivesUnitedStatesEnglishWithALeadingMinus) {
  tarn::TFormatSettings expected = tarn::TFormatSettings::UsEnglish();
  expected.NegCurrFormat = 1;
  EXPECT_TRUE(FormatsFromLocale(QLocale::c()) == expected);
  ExpectShown(Show(FormatsFromLocale(QLocale::c())),
              {"3/5/2024", "Tuesday, March 05, 2024", "1:02 PM", "1:02:03 PM", "$1,234.56", "-$1,234.56", ".,"},
              "C");
}

TEST(LocaleFormats, TheSystemLocaleUnderLcAllCIsTheCLocale) {
  TFormatsRestorer restorer;
  tarn::GetFormatSettings().CurrencyString = "changed";
  ApplySystemFormats();
  EXPECT_TRUE(tarn::GetFormatSettings() == FormatsFromLocale(QLocale::c()));
}

TEST(LocaleFormats, OtherLocalesKeepTheirOwnFormats) {
  struct TCase {
    const char* Name;
    QLocale Locale;
    TShown Expected;
  };
  const TCase cases[] = {
      {"German", QLocale(QLocale::German, QLocale::Germany),
       {"05.03.24", "Dienstag, 5. M\xE4rz 2024", "13:02", "13:02:03", "1.234,56 \x80", "-1.234,56 \x80", ",."}},
      // The locale's own data writes negative dollars in brackets; only the
      // C locale, which has no currency of its own, gets the leading minus.
      {"United States English", QLocale(QLocale::English, QLocale::UnitedStates),
       {"3/5/24", "Tuesday, March 5, 2024", "1:02 PM", "1:02:03 PM", "$1,234.56", "($1,234.56)", ".,"}},
      // Its thousands are grouped with a narrow no-break space, which the
      // code page has no room for: a plain blank stands in.
      {"French", QLocale(QLocale::French, QLocale::France),
       {"05/03/2024", "mardi 5 mars 2024", "13:02", "13:02:03", "1 234,56 \x80", "(1 234,56 \x80)", ", "}},
      // Neither the rouble sign nor Cyrillic names fit the code page: the
      // ISO code and the English names stand in, the order stays Russian.
      {"Russian", QLocale(QLocale::Russian, QLocale::Russia),
       {"05.03.2024", "Tuesday, March 05, 2024", "13:02", "13:02:03", "1 234,56 RUB", "-1 234,56 RUB", ", "}},
  };
  for (const TCase& c : cases) ExpectShown(Show(FormatsFromLocale(c.Locale)), c.Expected, c.Name);
}

// A currency without decimals: its layouts are found as for any other,
// and amounts show as Qt writes them for the locale.
TEST(LocaleFormats, ACurrencyWithoutDecimalsKeepsItsLayouts) {
  const QLocale japan(QLocale::Japanese, QLocale::Japan);
  const tarn::TFormatSettings settings = FormatsFromLocale(japan);
  EXPECT_EQ(settings.CurrencyDecimals, 0);
  const QString symbol = QString::fromLatin1(settings.CurrencyString.c_str());
  for (const double amount : {1234.0, -1234.0, 7.0, -7.0}) {
    EXPECT_EQ(dataset::FormatCurrencyText(amount, settings.CurrencyDecimals, settings),
              japan.toCurrencyString(amount, symbol).toStdString())
        << amount;
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
