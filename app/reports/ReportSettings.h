// One report's section of the settings file, typed: the page margins, the
// row shading, the date range and the label sheet. A section is named
// exactly as its report ("Invoice" for the invoice print).
//
// Margins and label sizes are inches written with "." whatever the user's
// locale. Dates are written as yyyy-mm-dd, a form no change of the user's
// date format can make unreadable. A date is read in that form or in the
// current short date format (as older files hold it); anything else, or a
// missing key, reads as today, so a stored date never keeps a report from
// running.
#pragma once

#include <string>
#include <string_view>

#include "app/widgets/IniFile.h"
#include "engine/base/DateTime.h"

namespace belvane {

inline constexpr double kDefaultMargin = 0.5;

// Inches.
struct TPageMargins {
  double Top = kDefaultMargin;
  double Bottom = kDefaultMargin;
  double Left = kDefaultMargin;
  double Right = kDefaultMargin;
};

// The label sheet's keys: inches, and the position (from 1) of the first
// label printed on the first sheet.
struct TLabelSheetSettings {
  double ColumnSpace = 0.4;
  double LabelHeight = 1.0;
  int FirstLabel = 1;
};

inline constexpr char kBeginDateKey[] = "Begin Date";
inline constexpr char kEndDateKey[] = "End Date";

class TReportSettings {
 public:
  TReportSettings(std::string iniFileName, std::string section);

  const std::string& Section() const { return FSection; }

  // Keys Top, Bottom, Left, Right; 0.5 each when missing.
  TPageMargins ReadMargins() const;
  void WriteMargins(const TPageMargins& margins);

  // Key Alternate: whether the list's rows are shaded; true when missing.
  bool ReadAlternate() const;
  void WriteAlternate(bool alternate);

  // The date under Key (see above); Today when missing or unreadable.
  tarn::TDateTime ReadDate(std::string_view key, tarn::TDateTime today) const;
  // Written as yyyy-mm-dd; the time of day is dropped.
  void WriteDate(std::string_view key, tarn::TDateTime date);

  // Keys Column Space, Label Height, First Label.
  TLabelSheetSettings ReadLabelSheet() const;
  void WriteLabelSheet(const TLabelSheetSettings& sheet);

 private:
  TIniFile FFile;
  std::string FSection;
};

// The date of Moment, without its time of day.
tarn::TDateTime DateOnly(tarn::TDateTime moment);

}  // namespace belvane
