/*
 * Translates between the text keys of one settings section and the typed values the options dialog
 * works with. Each read brings its own default, so a section that does not exist yet still gives a
 * complete set of values.
 */
#include "app/reports/ReportSettings.h"

#include <cmath>

#include "engine/base/CanonicalText.h"
#include "engine/base/ConvertError.h"
#include "engine/base/DateTimeMasks.h"
#include "engine/base/FormatSettings.h"

namespace belvane {

TReportSettings::TReportSettings(std::string iniFileName, std::string section)
    : FFile(std::move(iniFileName)), FSection(std::move(section)) {}

TPageMargins TReportSettings::ReadMargins() const {
  // The values fill the struct by position, so their order must stay Top, Bottom, Left, Right as
  // declared; a swap would compile and mix up the margins.
  return {FFile.ReadFloat(FSection, "Top", kDefaultMargin), FFile.ReadFloat(FSection, "Bottom", kDefaultMargin),
          FFile.ReadFloat(FSection, "Left", kDefaultMargin), FFile.ReadFloat(FSection, "Right", kDefaultMargin)};
}

void TReportSettings::WriteMargins(const TPageMargins& margins) {
  FFile.WriteFloat(FSection, "Top", margins.Top);
  FFile.WriteFloat(FSection, "Bottom", margins.Bottom);
  FFile.WriteFloat(FSection, "Left", margins.Left);
  FFile.WriteFloat(FSection, "Right", margins.Right);
}

bool TReportSettings::ReadAlternate() const { return FFile.ReadBool(FSection, "Alternate", true); }

void TReportSettings::WriteAlternate(bool alternate) { FFile.WriteBool(FSection, "Alternate", alternate); }

tarn::TDateTime TReportSettings::ReadDate(std::string_view key, tarn::TDateTime today) const {
  const std::string text = FFile.ReadString(FSection, key, "");
  // A key that is present but blank counts as missing.
  if (text.empty()) return today;
  // The fixed form is tried first, so its meaning never depends on the user's settings. A text
  // such as 03/04/2024 goes on to the short date format, whose order decides which part is the
  // month.
  if (tarn::IsValidSQLDateText(text)) return tarn::SQLTextToDate(text);
  try {
    return tarn::FormattedTextToDate(text, tarn::GetFormatSettings().ShortDateFormat);
  } catch (const tarn::EConvertError&) {
    // Written under another date format, or typed by hand: the report
    // still runs, from today.
    return today;
  }
}

void TReportSettings::WriteDate(std::string_view key, tarn::TDateTime date) {
  FFile.WriteString(FSection, key, tarn::DateToSQLText(DateOnly(date)));
}

TLabelSheetSettings TReportSettings::ReadLabelSheet() const {
  // The defaults come from the struct's own initialisers, so they are kept in one place.
  const TLabelSheetSettings defaults;
  return {FFile.ReadFloat(FSection, "Column Space", defaults.ColumnSpace),
          FFile.ReadFloat(FSection, "Label Height", defaults.LabelHeight),
          FFile.ReadInteger(FSection, "First Label", defaults.FirstLabel)};
}

void TReportSettings::WriteLabelSheet(const TLabelSheetSettings& sheet) {
  FFile.WriteFloat(FSection, "Column Space", sheet.ColumnSpace);
  FFile.WriteFloat(FSection, "Label Height", sheet.LabelHeight);
  FFile.WriteInteger(FSection, "First Label", sheet.FirstLabel);
}

// The whole part counts days and the fraction is the time of day: 45000.75, which is 18:00,
// becomes 45000.
tarn::TDateTime DateOnly(tarn::TDateTime moment) { return std::trunc(moment); }

}  // namespace belvane
