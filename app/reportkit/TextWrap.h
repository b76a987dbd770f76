// Breaking report text into printed lines. CR LF, LF and CR each end a
// line (a break at the very end starts no further line), a tab prints as a
// blank, and an empty text has no lines at all.
#pragma once

#include <QString>
#include <vector>

#include "app/reportkit/PageModel.h"
#include "app/reportkit/TextMeasure.h"

namespace belvane {

// The lines of Text as written, none broken for width.
std::vector<QString> SplitTextLines(const QString& text);

// The lines of Text broken to fit Width in Font: between words where it
// can, and a word wider than the line between characters (at least one
// character a line, so any width makes progress). Blanks at the end of a
// broken line are dropped, and so are those that would start the next.
std::vector<QString> WrapText(const TTextMeasure& measure, const TFontStyle& font, const QString& text, TUnit width);

}  // namespace belvane
