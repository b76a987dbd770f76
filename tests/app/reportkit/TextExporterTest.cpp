#include "app/reportkit/TextExporter.h"

#include <gtest/gtest.h>

#include "PageFixtures.h"
#include "PageQuery.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

std::string Exported(const TReportPages& pages) {
  testing::TempDir dir;
  const std::string fileName = dir.File("report.txt");
  TTextExporter().Export(pages, QString::fromStdString(fileName));
  return testing::FileBytes(fileName);
}

// A text whose box starts in the cell at Column and Row, a little inside it.
TTextCommand TextAt(const QString& text, int column, int row, int rotation = 0) {
  TTextCommand command;
  command.Box = {column * kTextColumnWidth + 100, row * kTextLineHeight + 100, 3000, 1000};
  command.Text = text;
  command.Rotation = rotation;
  return command;
}

TEST(TextExporterTest, TheFixturePagesAreGridsOfUtf8LinesSeparatedByAFormFeed) {
  TTextMeasure measure;
  const TReportPages pages = testing::TwoLetterPages(measure);
  const std::string bytes = Exported(pages);

  // UTF-8 without byte order mark, lines ending in a bare line feed.
  EXPECT_EQ(bytes.find('\r'), std::string::npos);
  const QString text = QString::fromUtf8(bytes);
  ASSERT_EQ(text.toUtf8().toStdString(), bytes) << "not valid UTF-8";
  EXPECT_FALSE(text.startsWith(QChar(0xFEFF)));

  const QStringList pageTexts = text.split('\f');
  ASSERT_EQ(pageTexts.size(), 2);
  const testing::TPageQuery query(pages);
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    // Eleven inches at six lines to the inch, each line ended.
    ASSERT_TRUE(pageTexts[page - 1].endsWith('\n'));
    const QStringList lines = pageTexts[page - 1].chopped(1).split('\n');
    ASSERT_EQ(lines.size(), 66);
    for (const TTextCommand* command : query.Commands<TTextCommand>(page)) {
      SCOPED_TRACE(command->Text.toStdString());
      EXPECT_TRUE(lines[command->Box.Top / kTextLineHeight].contains(command->Text));
    }
  }
  // The nasty text where its box starts: half an inch in, at 8200 units down.
  const QStringList firstPage = pageTexts[0].split('\n');
  EXPECT_TRUE(firstPage[6].startsWith("     " + testing::kNastyText + " 12 Main St.")) << firstPage[6].toStdString();
  EXPECT_NE(bytes.find("{\xC3\xA9} \xE2\x82\xAC 1,00"), std::string::npos);
  EXPECT_EQ(firstPage[5], "     Name                     Address                           Balance");
}

TEST(TextExporterTest, TextsKeepTheirCellsOrMoveRightAndNothingIsLost) {
  // Two inches by one: 20 columns and 6 lines.
  TPage first{2 * kUnitsPerInch, kUnitsPerInch, {}};
  // A text right after another is set one blank apart.
  first.Add(TextAt("Name", 0, 0));
  first.Add(TextAt("Address", 4, 0));
  // A text whose cell is taken moves past the occupant.
  first.Add(TextAt("0123456789", 2, 1));
  first.Add(TextAt("Overlap", 5, 1));
  // Past the page's width the line grows.
  first.Add(TextAt("Far right text", 15, 2));
  // Control characters become blanks; a turned text is written across at
  // its box's corner; trailing blanks go.
  first.Add(TextAt("a\tb\nc\fd", 0, 3));
  first.Add(TextAt("Down", 10, 3, 270));
  first.Add(TextAt("end   ", 16, 3));
  // A later text that would run over an earlier one further right moves
  // past it as a whole.
  first.Add(TextAt("Right", 10, 4));
  first.Add(TextAt("Left side text", 0, 4));
  // A character takes one cell, even outside the basic plane.
  first.Add(TextAt(QString::fromUtf8("é€\xF0\x9F\x92\x84x"), 0, 5));
  first.Add(TextAt("y", 5, 5));
  // Below the page and left of it: more lines, the first column.
  TTextCommand below = TextAt("Below the page", 0, 7);
  below.Box.Left = -500;
  first.Add(below);

  TPage second{kUnitsPerInch, 2 * kTextLineHeight, {}};
  second.Add(TextAt("Page two", 0, 1));
  TReportPages pages;
  pages.Pages = {first, second};

  EXPECT_EQ(QString::fromUtf8(Exported(pages)),
            QString::fromUtf8("Name Address\n"
                              "  0123456789 Overlap\n"
                              "               Far right text\n"
                              "a b c d   Down  end\n"
                              "          Right Left side text\n"
                              "é€\xF0\x9F\x92\x84x y\n"
                              "\n"
                              "Below the page\n"
                              "\f"
                              "\n"
                              "Page two\n"));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
