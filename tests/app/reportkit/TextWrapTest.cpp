/*
 * Pins how text is cut into lines, first at the breaks written in it and then to a given width.
 * The first test compares SplitTextLines with a table of texts and expected lines. The others call
 * WrapText, mostly with widths measured by the same TTextMeasure and font they pass to it, so a
 * case can say which words fit without naming font-dependent numbers.
 */
#include "app/reportkit/TextWrap.h"

#include <gtest/gtest.h>

#include "QStringPrinter.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using TLines = std::vector<QString>;

TEST(TextWrapTest, LineBreaksTabsAndEmptyTextsAsWritten) {
  struct TCase {
    const char* Name;
    QString Text;
    TLines Lines;
  };
  const TCase cases[] = {
      {"empty text has no lines", "", {}},
      {"CR LF, LF and CR each end a line", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a break at the end starts no line", "a\n", {"a"}},
      {"two breaks leave an empty line", "a\n\nb", {"a", "", "b"}},
      {"a lone break is one empty line", "\r\n", {""}},
      {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
      {"a tab prints as a blank", "a\tb", {"a b"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(SplitTextLines(c.Text), c.Lines);
  }
}

class WrapTextTest : public ::testing::Test {
 protected:
  TTextMeasure Measure;
  const TFontStyle Font{"Tahoma", 100, false};

  TUnit WidthOf(const QString& text) const { return Measure.Width(Font, text); }
};

TEST_F(WrapTextTest, BreaksBetweenWordsAndDropsTheBlanksAtTheBreak) {
  // Room for "Smith and" but not for "Smith and Sons".
  const TUnit width = WidthOf("Smith and") + 1;
  // If the next word fitted as well, the break expected after "and" would be wrong, so this
  // premise is checked first.
  ASSERT_LT(width, WidthOf("Smith and Sons"));
  EXPECT_EQ(WrapText(Measure, Font, "Smith and   Sons of   Elm   ", width), (TLines{"Smith and", "Sons of", "Elm"}));
  // A paragraph's own indent stays; breaks inside the text keep their lines.
  const TUnit letter = WidthOf("  Dear Mary,");
  EXPECT_EQ(WrapText(Measure, Font, "  Dear Mary,\n\nThanks", letter), (TLines{"  Dear Mary,", "", "Thanks"}));
  EXPECT_EQ(WrapText(Measure, Font, "", width), TLines{});
}

TEST_F(WrapTextTest, AWordWiderThanTheLineBreaksBetweenCharacters) {
  const QString word = "Supercalifragilisticexpialidocious";
  const TUnit width = WidthOf("Supercali");
  const TLines lines = WrapText(Measure, Font, "Tiny " + word + " end", width);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front(), "Tiny");
  EXPECT_EQ(lines.back(), "end");
  QString joined;
  // The first and last lines belong to the neighbouring words; the pieces between them must join
  // up to the long word again.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_LE(WidthOf(lines[i]), width) << lines[i].toStdString();
    joined += lines[i];
  }
  EXPECT_EQ(joined, word);
  EXPECT_EQ(lines[1], "Supercali");
}

TEST_F(WrapTextTest, ALineTooNarrowForOneCharacterStillTakesOne) {
  // One unit is less than a letter needs, yet each line takes one character; the blank between c
  // and d gets no line.
  EXPECT_EQ(WrapText(Measure, Font, "abc de", 1), (TLines{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(WrapText(Measure, Font, "xy", 0), (TLines{"x", "y"}));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
