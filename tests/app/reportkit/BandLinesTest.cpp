#include "app/reportkit/BandLines.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

TTextCommand Text(const char* text, TUnit left, TUnit top, int instance, int line) {
  TTextCommand command;
  command.Box = {left, top, 1000, 200};
  command.Text = text;
  command.Line = {instance, line, TBandKind::Detail};
  return command;
}

QStringList Texts(const TBandLine& line) {
  QStringList texts;
  for (const TTextCommand* text : line.Texts) texts << text->Text;
  return texts;
}

TEST(BandLinesTest, TextsAreGroupedByTheirBandLineInPrintOrderAndReadLeftToRight) {
  TPage page;
  page.Add(TFillCommand{{0, 0, 5000, 400}, 0xFFC0C0C0});
  // Right-aligned amounts come first in the commands, and the second line of
  // a band sits a unit higher than its neighbour's top: neither changes the
  // grouping or the order.
  page.Add(Text("$19.00", 4000, 0, 0, 0));
  page.Add(Text("Smith", 0, 1, 0, 0));
  page.Add(Text("12 Main St.", 2000, 0, 0, 0));
  page.Add(Text("Apt. 3", 2000, 199, 0, 1));
  page.Add(TLineCommand{0, 400, 5000, 400});
  page.Add(Text("Jones", 0, 400, 1, 0));
  // A text that belongs to an earlier line (a rotated text emitted last).
  page.Add(Text("Note", 3000, 0, 0, 0));

  const std::vector<TBandLine> lines = CollectBandLines(page);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Id, (TBandLineId{0, 0}));
  EXPECT_EQ(Texts(lines[0]), (QStringList{"Smith", "12 Main St.", "Note", "$19.00"}));
  EXPECT_EQ(lines[1].Id, (TBandLineId{0, 1}));
  EXPECT_EQ(Texts(lines[1]), QStringList{"Apt. 3"});
  EXPECT_EQ(lines[2].Id, (TBandLineId{1, 0}));
  EXPECT_EQ(Texts(lines[2]), QStringList{"Jones"});
}

TEST(BandLinesTest, APageWithoutTextsHasNoLines) {
  TPage page;
  page.Add(TLineCommand{0, 0, 100, 0});
  EXPECT_TRUE(CollectBandLines(page).empty());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
