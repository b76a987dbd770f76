// A report's settings section: margins and label sizes as numbers with "."
// whatever the user's decimal separator, shading on by default, and dates
// that stay readable when the user's date format changes.
#include "app/reports/ReportSettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/support/RecordsFixture.h"
#include "engine/base/DateTime.h"
#include "engine/base/FormatSettings.h"
#include "support/CalendarDay.h"
#include "support/TempDir.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

class ReportSettingsTest : public ::testing::Test {
 protected:
  std::string Ini() const { return (Dir.Path() / "belvane.ini").string(); }
  std::string IniText() const {
    std::ifstream in(Ini());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void WriteIni(const std::string& text) const { std::ofstream(Ini()) << text; }
  void UseGermanDates() {
    tarn::GetFormatSettings().ShortDateFormat = "dd.MM.yyyy";
    tarn::GetFormatSettings().DateSeparator = '.';
    tarn::GetFormatSettings().DecimalSeparator = ',';
  }

  TFormatsOfCLocale Formats;
  const tarn::TFormatSettings CFormats = tarn::GetFormatSettings();
  TempDir Dir;
  const tarn::TDateTime Today = Day(2024, 1, 15);
};

TEST_F(ReportSettingsTest, MissingSectionGivesTheDefaults) {
  const TReportSettings settings(Ini(), "Customer Labels");
  const TPageMargins margins = settings.ReadMargins();
  EXPECT_EQ(margins.Top, 0.5);
  EXPECT_EQ(margins.Bottom, 0.5);
  EXPECT_EQ(margins.Left, 0.5);
  EXPECT_EQ(margins.Right, 0.5);
  EXPECT_TRUE(settings.ReadAlternate());
  const TLabelSheetSettings sheet = settings.ReadLabelSheet();
  EXPECT_EQ(sheet.ColumnSpace, 0.4);
  EXPECT_EQ(sheet.LabelHeight, 1.0);
  EXPECT_EQ(sheet.FirstLabel, 1);
  EXPECT_EQ(settings.ReadDate(kBeginDateKey, Today), Today);
}

TEST_F(ReportSettingsTest, NumbersAreWrittenWithAPointWhateverTheDecimalSeparator) {
  UseGermanDates();
  TReportSettings settings(Ini(), "Customer Labels");
  settings.WriteMargins({0.25, 0.75, 1.0, 0.125});
  settings.WriteAlternate(false);
  settings.WriteLabelSheet({0.3, 1.5, 7});
  EXPECT_EQ(IniText(),
            "[Customer Labels]\nTop=0.25\nBottom=0.75\nLeft=1\nRight=0.125\nAlternate=0\n"
            "Column Space=0.3\nLabel Height=1.5\nFirst Label=7\n");

  const TReportSettings again(Ini(), "customer labels");
  EXPECT_EQ(again.ReadMargins().Right, 0.125);
  EXPECT_FALSE(again.ReadAlternate());
  EXPECT_EQ(again.ReadLabelSheet().LabelHeight, 1.5);
  EXPECT_EQ(again.ReadLabelSheet().FirstLabel, 7);
}

TEST_F(ReportSettingsTest, DatesAreWrittenAsYearMonthDayWithoutTheTime) {
  TReportSettings settings(Ini(), "Invoice List Summary");
  settings.WriteDate(kBeginDateKey, Day(2024, 1, 5) + 0.75);
  settings.WriteDate(kEndDateKey, Day(2024, 12, 31));
  EXPECT_EQ(IniText(), "[Invoice List Summary]\nBegin Date=2024-01-05\nEnd Date=2024-12-31\n");
}

// After the user changed the date format, the stored range still reads, and
// what cannot be read any more gives today instead of stopping the report.
TEST_F(ReportSettingsTest, StoredDatesReadAfterTheDateFormatChanged) {
  struct TCase {
    const char* Stored;
    bool German;
    tarn::TDateTime Expected;
  };
  const tarn::TDateTime fifth = Day(2024, 1, 5);
  for (const TCase& c : {
           TCase{"2024-01-05", false, fifth},
           TCase{"2024-01-05", true, fifth},
           TCase{"2024-1-5", true, fifth},
           TCase{"1/5/2024", false, fifth},      // an older file, in the short date form
           TCase{"05.01.2024", true, fifth},     // the same under the German form
           TCase{"1/5/2024", true, Day(2024, 1, 15)},   // written under the old form
           TCase{"05.01.2024", false, Day(2024, 1, 15)},
           TCase{"2024-02-30", false, Day(2024, 1, 15)},
           TCase{"soon", false, Day(2024, 1, 15)},
           TCase{"", false, Day(2024, 1, 15)},
       }) {
    SCOPED_TRACE(std::string(c.Stored) + (c.German ? " (dd.MM.yyyy)" : " (M/d/yyyy)"));
    tarn::GetFormatSettings() = CFormats;
    if (c.German) UseGermanDates();
    WriteIni(std::string("[Invoice List Summary]\nBegin Date=") + c.Stored + "\n");
    EXPECT_EQ(TReportSettings(Ini(), "Invoice List Summary").ReadDate(kBeginDateKey, Today), c.Expected);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
