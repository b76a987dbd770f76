/*
 * Checks that the filter strings, their positions in the list and the format enumeration agree, so
 * a format added or moved has to change in all three.
 */
#include "app/reportkit/ExportFormats.h"

#include <gtest/gtest.h>

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

TEST(ExportFormatsTest, EachFilterNamesItsFormatInTheDialogsOrder) {
  struct TCase {
    QString Filter;
    TExportFormat Format;
  };
  const TCase cases[] = {
      {"Adobe Document (*.PDF)", TExportFormat::Pdf},
      {"XML File (*.XML)", TExportFormat::Xml},
      {"Excel File (*.XLS)", TExportFormat::Excel},
      {"HTML File (*.HTM)", TExportFormat::Html},
      {"Metafile (*.WMF)", TExportFormat::Wmf},
      {"Comma Separated File (*.CSV)", TExportFormat::Csv},
      {"Text File (*.TXT)", TExportFormat::Text},
      {"RTF File (*.RTF)", TExportFormat::Rtf},
  };
  const QStringList filters = ExportFilterList();
  // Stops here on a different count, since the loop would index past the end of cases.
  ASSERT_EQ(filters.size(), std::size(cases));
  for (int i = 0; i < filters.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(filters[i], cases[i].Filter);
    EXPECT_EQ(ExportFormatOfFilter(i), cases[i].Format);
    // The enumerators count from 1 in list order: Pdf at index 0 is 1, Rtf at index 7 is 8.
    EXPECT_EQ(static_cast<int>(cases[i].Format), i + 1);
  }
}

TEST(ExportFormatsTest, AFilterOutsideTheListNamesNoFormat) {
  EXPECT_EQ(ExportFormatOfFilter(-1), std::nullopt);
  EXPECT_EQ(ExportFormatOfFilter(8), std::nullopt);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
