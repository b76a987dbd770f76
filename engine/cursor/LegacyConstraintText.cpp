/*
 * Rewrites a constraint text by trying readers for the field's type in a fixed order and writing
 * the first value that reads as SQL text. Key words are compared before any mask is tried, and a
 * text no reader accepts falls through to be returned as it came. The date and time readers report
 * failure by an exception, which TryRead turns into an empty result so that the next form can be
 * tried.
 */
#include "engine/cursor/LegacyConstraintText.h"

#include <optional>

#include "engine/base/CanonicalText.h"
#include "engine/base/ConvertError.h"
#include "engine/base/DateTimeMasks.h"
#include "engine/base/NumberText.h"
#include "engine/base/LocaleText.h"

namespace tarn {

namespace {

bool SameWord(const std::string& text, const std::string& word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only text is raised to upper case, so word must be given in upper case.
    if (AnsiUpperChar(text[i]) != word[i]) return false;
  }
  return true;
}

// A reader of the mask readers' family, or nothing when the text does not
// read.
template <typename TRead>
std::optional<TDateTime> TryRead(TRead&& read) {
  try {
    return read();
  } catch (const EConvertError&) {
    // Only a conversion error means that the text does not read; other exceptions pass on to the
    // caller.
    return std::nullopt;
  }
}

std::optional<TDateTime> ReadDate(const std::string& text, const TFormatSettings& settings) {
  return TryRead([&] { return FormattedTextToDate(text, settings.ShortDateFormat); });
}

std::optional<TDateTime> ReadTime(const std::string& text, const TFormatSettings& settings) {
  // The long form is tried first, and the short one only when it fails.
  if (auto value = TryRead([&] { return FormattedTextToTime(text, settings.LongTimeFormat); })) return value;
  return TryRead([&] { return FormattedTextToTime(text, settings.ShortTimeFormat); });
}

std::string ConvertDateTime(const std::string& text, const TFormatSettings& settings) {
  if (SameWord(text, "NOW")) return "CURRENT_TIMESTAMP";
  if (SameWord(text, "DATE")) return "CURRENT_DATE";
  if (SameWord(text, "TIME")) return "CURRENT_TIME";
  // The full date and time goes first, then a date alone, then a time alone. A text with only a
  // date thus becomes a date text, not a timestamp with a time added.
  if (auto value = TryRead(
          [&] { return FormattedTextToDateTime(text, settings.ShortDateFormat, settings.LongTimeFormat); })) {
    return DateTimeToSQLText(true, *value);
  }
  if (auto value = ReadDate(text, settings)) return DateToSQLText(*value);
  if (auto value = ReadTime(text, settings)) return TimeToSQLText(true, *value);
  return text;
}

}  // namespace

std::string ConvertLegacyConstraintText(const std::string& text, TEngineDataType type,
                                        const TFormatSettings& settings) {
  if (text.empty()) return text;
  switch (type) {
    case dt::Date: {
      if (SameWord(text, "DATE")) return "CURRENT_DATE";
      if (auto value = ReadDate(text, settings)) return DateToSQLText(*value);
      return text;
    }
    case dt::Time: {
      if (SameWord(text, "TIME")) return "CURRENT_TIME";
      if (auto value = ReadTime(text, settings)) return TimeToSQLText(true, *value);
      return text;
    }
    case dt::Timestamp:
      return ConvertDateTime(text, settings);
    case dt::Float: {
      double value = 0;
      return TryTextToFloat(text, settings.DecimalSeparator, value) ? FloatToSQLText(value) : text;
    }
    case dt::BCD: {
      TCurrency value = 0;
      return TryTextToCurr(text, settings.DecimalSeparator, value) ? CurrToSQLText(value) : text;
    }
    default:
      return text;
  }
}

}  // namespace tarn
