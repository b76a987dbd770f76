/*
 * Checks the arithmetic that turns paper, orientation, margins and columns into page measurements
 * in units of 1/7200 inch. Label slots are worked out from the same page setup, so one sample
 * sheet covers both. Setups without room pass the setters and are refused once a column width is
 * asked for.
 */
#include "app/reportkit/PageSetup.h"

#include <gtest/gtest.h>

#include "app/reportkit/LabelSheet.h"
#include "app/reportkit/ReportError.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

TEST(PageSetupTest, PaperSizesInUnitsTurnedByTheOrientation) {
  struct TCase {
    const char* Name;
    double Width;  // inches; 0 for Letter
    double Height;
    QPageLayout::Orientation Orientation;
    TUnit PageWidth;
    TUnit PageHeight;
  };
  const TCase cases[] = {
      {"Letter", 0, 0, QPageLayout::Portrait, 61200, 79200},
      {"Letter across", 0, 0, QPageLayout::Landscape, 79200, 61200},
      {"personal envelope", 3.62, 6.5, QPageLayout::Portrait, 26064, 46800},
      {"#10 envelope", 4.13, 9.5, QPageLayout::Portrait, 29736, 68400},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPageSetup page;
    // A width of 0 keeps the Letter size a new setup starts with.
    if (c.Width > 0) page.SetCustomSizeInches(c.Width, c.Height);
    page.SetOrientation(c.Orientation);
    EXPECT_EQ(page.PageWidth(), c.PageWidth);
    EXPECT_EQ(page.PageHeight(), c.PageHeight);
  }
}

TEST(PageSetupTest, ColumnsShareTheBodyLessTheSpacesBetweenThem) {
  TPageSetup page;
  page.SetMargins(3600, 3600, 3600, 3600);
  page.SetColumns(3);
  page.SetColumnSpace(2880);
  EXPECT_EQ(page.Body(), (TRectU{3600, 3600, 54000, 72000}));
  // (54000 - 2 * 2880) / 3 = 16080.
  EXPECT_EQ(page.ColumnWidth(), 16080);
  EXPECT_EQ(page.ColumnLeft(2), 3600 + 2 * (16080 + 2880));

  const TLabelSheet sheet(7200, 5);
  EXPECT_EQ(sheet.RowsPerSheet(page), 10);
  EXPECT_EQ(sheet.Capacity(page), 30);
  // Slots count from 0 and label positions from 1, so position 5 is slot 4: row 4 / 3 = 1, column
  // 4 % 3 = 1.
  EXPECT_EQ(sheet.FirstSlot(page), 4);
  EXPECT_EQ(sheet.SlotBox(page, 4), (TRectU{3600 + 16080 + 2880, 3600 + 7200, 16080, 7200}));
}

TEST(PageSetupTest, MarginsOrSpacesThatLeaveNoRoomAreRefused) {
  struct TCase {
    const char* Name;
    TUnit Top, Bottom, Left, Right;
    int Columns;
    TUnit Space;
  };
  // Letter is 61200 by 79200, so two spaces of 30600 leave a width of zero. Twice 2000000000 is
  // more than a signed 32-bit number holds; a sum done in 32 bits could wrap round and look like
  // plenty of room.
  const TCase cases[] = {
      {"margins wider than the paper", 0, 0, 40000, 30000, 1, 0},
      {"margins taller than the paper", 40000, 40000, 0, 0, 1, 0},
      {"spaces as wide as the body", 0, 0, 0, 0, 3, 30600},
      {"spaces far too wide", 0, 0, 0, 0, 3, 2000000000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPageSetup page;
    page.SetMargins(c.Top, c.Bottom, c.Left, c.Right);
    page.SetColumns(c.Columns);
    page.SetColumnSpace(c.Space);
    try {
      page.ColumnWidth();
      FAIL() << "accepted";
    } catch (const EReportError& e) {
      EXPECT_EQ(e.Message(), "The page has no room for its columns.");
    }
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
