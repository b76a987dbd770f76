/*
 * Breaks text in two stages: it is first split at its line ends into paragraphs, then each
 * paragraph is cut into words that one line filler packs into lines. The filler keeps the current
 * line back until a word no longer fits or the paragraph ends, so finished lines reach the shared
 * result in order.
 */
#include "app/reportkit/TextWrap.h"

namespace belvane {
namespace {

QString WithoutTrailingBlanks(QString line) {
  qsizetype end = line.size();
  while (end > 0 && line[end - 1] == u' ') --end;
  line.truncate(end);
  return line;
}

// The number of leading characters of Word that fit Width: at least one,
// and never the first half of a surrogate pair alone.
qsizetype FittingPrefix(const TTextMeasure& measure, const TFontStyle& font, const QString& word, TUnit width) {
  // The first character is taken without measuring, so a word that is not empty always yields
  // progress. Measuring whole prefixes, not summed characters, keeps the result in step with the
  // width test in Add.
  qsizetype fits = 0;
  qsizetype next = 0;
  while (next < word.size()) {
    qsizetype end = next + 1;
    if (end < word.size() && word[next].isHighSurrogate() && word[end].isLowSurrogate()) ++end;
    if (fits > 0 && measure.Width(font, word.left(end)) > width) break;
    fits = end;
    next = end;
  }
  return fits;
}

class TLineFiller {
 public:
  TLineFiller(const TTextMeasure& measure, const TFontStyle& font, TUnit width, std::vector<QString>& lines)
      : FMeasure(measure), FFont(font), FWidth(width), FLines(lines) {}

  // Adds a word with the blanks written before it.
  void Add(const QString& blanks, QString word) {
    // True only for a paragraph's first word, since Finish resets the flag.
    if (FLine.isEmpty() && !FStarted) {
      // Blanks that open a paragraph are its indent and stay.
      FStarted = true;
      if (TryAppend(blanks + word)) return;
      if (!blanks.isEmpty()) Flush();
    } else if (!FLine.isEmpty() && TryAppend(FLine + blanks + word)) {
      return;
    } else if (!FLine.isEmpty()) {
      Flush();
    }
    // With room for three equal characters, "abcdefgh" gives the lines "abc" and "def"; "gh" stays
    // as the current line, so the next word can still join it.
    while (FMeasure.Width(FFont, word) > FWidth) {
      const qsizetype fits = FittingPrefix(FMeasure, FFont, word, FWidth);
      // A single character wider than the line is left whole; cutting it would only add an empty
      // line.
      if (fits == word.size()) break;
      FLines.push_back(word.left(fits));
      word = word.mid(fits);
    }
    FLine = word;
  }

  // Ends the paragraph; blanks at its end are dropped.
  void Finish() {
    // Runs for an empty paragraph too, which is how a blank line in the text keeps its place.
    FLines.push_back(WithoutTrailingBlanks(FLine));
    FLine.clear();
    FStarted = false;
  }

 private:
  bool TryAppend(const QString& candidate) {
    if (FMeasure.Width(FFont, candidate) > FWidth) return false;
    FLine = candidate;
    return true;
  }
  void Flush() {
    if (!FLine.isEmpty()) FLines.push_back(WithoutTrailingBlanks(FLine));
    FLine.clear();
  }

  const TTextMeasure& FMeasure;
  const TFontStyle& FFont;
  TUnit FWidth;
  std::vector<QString>& FLines;
  QString FLine;
  bool FStarted = false;
};

void WrapParagraph(const QString& paragraph, TLineFiller& filler) {
  qsizetype at = 0;
  while (at < paragraph.size()) {
    const qsizetype wordStart = [&] {
      qsizetype i = at;
      while (i < paragraph.size() && paragraph[i] == u' ') ++i;
      return i;
    }();
    if (wordStart == paragraph.size()) break;  // blanks at the end print nothing
    qsizetype wordEnd = wordStart;
    while (wordEnd < paragraph.size() && paragraph[wordEnd] != u' ') ++wordEnd;
    // For "ab  cd" the calls are ("", "ab") and ("  ", "cd"): blanks travel with the word after
    // them, so they can be dropped if it moves to a new line.
    filler.Add(paragraph.mid(at, wordStart - at), paragraph.mid(wordStart, wordEnd - wordStart));
    at = wordEnd;
  }
  filler.Finish();
}

}  // namespace

std::vector<QString> SplitTextLines(const QString& text) {
  std::vector<QString> lines;
  QString line;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\r' || c == u'\n') {
      lines.push_back(line);
      line.clear();
      // Skips the LF of a CR LF pair, which would otherwise count as a second, empty line.
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      line += c == u'\t' ? QChar(u' ') : c;
    }
  }
  // "a\n" gives one line and "a\n\nb" three, the middle one empty.
  if (!line.isEmpty()) lines.push_back(line);
  return lines;
}

std::vector<QString> WrapText(const TTextMeasure& measure, const TFontStyle& font, const QString& text, TUnit width) {
  std::vector<QString> lines;
  TLineFiller filler(measure, font, width, lines);
  for (const QString& paragraph : SplitTextLines(text)) WrapParagraph(paragraph, filler);
  return lines;
}

}  // namespace belvane
