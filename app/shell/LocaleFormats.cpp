#include "app/shell/LocaleFormats.h"

#include <optional>
#include <string>

#include "app/widgets/Win1252Text.h"
#include "dataset/CurrencyText.h"
#include "engine/base/ConvertError.h"

namespace belvane {
namespace {

// The engine keeps text in Windows-1252; Qt's locale data may hold the
// narrow no-break space and the minus sign, which it cannot.
QString Simplified(QString text) {
  text.replace(QChar(0x202F), ' ');
  text.replace(QChar(0x00A0), ' ');
  text.replace(QChar(0x2212), '-');
  return text;
}

std::optional<std::string> EngineText(const QString& text) {
  try {
    return ToEngineText(Simplified(text));
  } catch (const tarn::EConvertError&) {
    return std::nullopt;
  }
}

std::string EngineTextOr(const QString& text, const std::string& fallback) {
  return EngineText(text).value_or(fallback);
}

char EngineChar(const QString& text, char fallback) {
  const auto converted = EngineText(text);
  return converted && converted->size() == 1 ? (*converted)[0] : fallback;
}

// Qt's date and time format letters in the engine's: M is the month and m
// the minute in Qt, while the engine writes m for the month and n for the
// minute; H (the 24-hour clock) is h, which the engine writes on the 24-hour
// clock unless the mask holds an AM/PM marker; AP/ap become the settings'
// AM or PM string; t (the time zone) has no engine letter and goes, with the
// blank before it. Quoted text is copied.
std::string EngineMask(const QString& qtFormat) {
  const QString format = Simplified(qtFormat);
  QString mask;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c == '\'') {
      const qsizetype close = format.indexOf('\'', i + 1);
      const qsizetype end = close < 0 ? format.size() - 1 : close;
      mask += format.mid(i, end - i + 1);
      i = end;
    } else if (c == 'M') {
      mask += 'm';
    } else if (c == 'm') {
      mask += 'n';
    } else if (c == 'H') {
      mask += 'h';
    } else if (c == 'A' || c == 'a') {
      if (i + 1 < format.size() && (format[i + 1] == 'P' || format[i + 1] == 'p')) ++i;
      mask += "ampm";
    } else if (c == 't') {
      while (mask.endsWith(' ')) mask.chop(1);
    } else {
      mask += c;
    }
  }
  return EngineTextOr(mask.trimmed(), {});
}

// The first character of a mask that is neither a format letter nor quoted.
char SeparatorOf(const std::string& mask, char fallback) {
  for (char c : mask)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '\'')) return c;
  return fallback;
}

// The engine's currency layouts are numbered, so the locale's is found by
// writing an amount each way and keeping the one Qt writes too. A whole
// amount: one with a fraction would be rounded, for a currency without
// decimals, by Qt's rule on one side and the program's on the other.
void FindCurrencyLayout(const QLocale& locale, tarn::TFormatSettings& settings) {
  constexpr double kAmount = 1234;
  // Written with the symbol the engine will use, which is the ISO code when
  // the code page cannot hold the locale's own.
  const QString symbol = ToQString(settings.CurrencyString);
  const auto positive = EngineText(locale.toCurrencyString(kAmount, symbol));
  const auto negative = EngineText(locale.toCurrencyString(-kAmount, symbol));
  tarn::TFormatSettings trial = settings;
  for (int layout = 0; positive && layout < 4; ++layout) {
    trial.CurrencyFormat = layout;
    if (dataset::FormatCurrencyText(kAmount, settings.CurrencyDecimals, trial) == *positive) {
      settings.CurrencyFormat = layout;
      break;
    }
  }
  for (int layout = 0; negative && layout < 16; ++layout) {
    trial.NegCurrFormat = layout;
    if (dataset::FormatCurrencyText(-kAmount, settings.CurrencyDecimals, trial) == *negative) {
      settings.NegCurrFormat = layout;
      break;
    }
  }
}

// The number of decimals Qt writes in an amount of this locale's currency.
int CurrencyDecimals(const QLocale& locale) {
  const QString one = Simplified(locale.toCurrencyString(1.0, QStringLiteral("#")));
  const qsizetype point = one.lastIndexOf(locale.decimalPoint());
  if (point < 0) return 0;
  int digits = 0;
  for (qsizetype i = point + 1; i < one.size() && one[i].isDigit(); ++i) ++digits;
  return digits;
}

}  // namespace

tarn::TFormatSettings FormatsFromLocale(const QLocale& locale) {
  tarn::TFormatSettings settings = tarn::TFormatSettings::UsEnglish();
  // Negative amounts with a leading minus, as people write them, rather
  // than the engine's accountants' brackets.
  settings.NegCurrFormat = 1;
  if (locale.language() == QLocale::C) return settings;

  settings.DecimalSeparator = EngineChar(locale.decimalPoint(), '.');
  settings.ThousandSeparator = EngineChar(locale.groupSeparator(), ' ');
  if (settings.ThousandSeparator == settings.DecimalSeparator) settings.ThousandSeparator = ' ';
  settings.CurrencyString = EngineText(locale.currencySymbol(QLocale::CurrencySymbol))
                                .value_or(EngineTextOr(locale.currencySymbol(QLocale::CurrencyIsoCode), "$"));
  settings.CurrencyDecimals = CurrencyDecimals(locale);
  settings.CurrencyFormat = 0;
  settings.NegCurrFormat = 1;
  FindCurrencyLayout(locale, settings);

  if (const std::string mask = EngineMask(locale.dateFormat(QLocale::ShortFormat)); !mask.empty())
    settings.ShortDateFormat = mask;
  if (const std::string mask = EngineMask(locale.dateFormat(QLocale::LongFormat)); !mask.empty())
    settings.LongDateFormat = mask;
  settings.DateSeparator = SeparatorOf(settings.ShortDateFormat, '/');
  if (const std::string mask = EngineMask(locale.timeFormat(QLocale::ShortFormat)); !mask.empty())
    settings.ShortTimeFormat = mask;
  if (const std::string mask = EngineMask(locale.timeFormat(QLocale::LongFormat)); !mask.empty())
    settings.LongTimeFormat = mask;
  settings.TimeSeparator = SeparatorOf(settings.ShortTimeFormat, ':');
  settings.TimeAMString = EngineTextOr(locale.amText(), settings.TimeAMString);
  settings.TimePMString = EngineTextOr(locale.pmText(), settings.TimePMString);

  for (int month = 1; month <= 12; ++month) {
    auto& shortName = settings.ShortMonthNames[static_cast<std::size_t>(month - 1)];
    auto& longName = settings.LongMonthNames[static_cast<std::size_t>(month - 1)];
    shortName = EngineTextOr(locale.monthName(month, QLocale::ShortFormat), shortName);
    longName = EngineTextOr(locale.monthName(month, QLocale::LongFormat), longName);
  }
  // Qt counts the days from Monday (1) to Sunday (7), the engine from Sunday.
  for (int day = 1; day <= 7; ++day) {
    const std::size_t index = static_cast<std::size_t>(day % 7);
    settings.ShortDayNames[index] = EngineTextOr(locale.dayName(day, QLocale::ShortFormat), settings.ShortDayNames[index]);
    settings.LongDayNames[index] = EngineTextOr(locale.dayName(day, QLocale::LongFormat), settings.LongDayNames[index]);
  }
  return settings;
}

void ApplySystemFormats() { tarn::GetFormatSettings() = FormatsFromLocale(QLocale::system()); }

}  // namespace belvane
