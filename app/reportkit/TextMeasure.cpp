/*
 * Answers each measurement from font metrics that are built when a font is first asked for and
 * then kept, with every result rounded up to whole units.
 */
#include "app/reportkit/TextMeasure.h"

#include <cmath>

namespace belvane {
namespace {

// A width of 10.2 becomes 11; rounding to nearest would give 10 and let text overrun.
TUnit Up(qreal value) { return static_cast<TUnit>(std::ceil(value)); }

}  // namespace

TTextMeasure::TTextMeasure() = default;

const QFontMetricsF& TTextMeasure::Metrics(const TFontStyle& font) const {
  const TFontKey key{font.Family, font.SizeTenths, font.Bold};
  auto found = FMetrics.find(key);
  if (found == FMetrics.end()) found = FMetrics.emplace(key, QFontMetricsF(MakeQFont(font))).first;
  // Adding fonts to a std::map leaves this reference valid.
  return found->second;
}

TUnit TTextMeasure::Width(const TFontStyle& font, const QString& text) const {
  return Up(Metrics(font).horizontalAdvance(text));
}

TUnit TTextMeasure::Ascent(const TFontStyle& font) const { return Up(Metrics(font).ascent()); }

TUnit TTextMeasure::Descent(const TFontStyle& font) const { return Up(Metrics(font).descent()); }

TUnit TTextMeasure::LineSpacing(const TFontStyle& font) const { return Up(Metrics(font).lineSpacing()); }

}  // namespace belvane
