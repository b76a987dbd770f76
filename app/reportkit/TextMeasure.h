// Measures text in units with the unhinted design metrics of MakeQFont, so
// line and page breaks come out the same whatever device later paints the
// page. Metrics are kept per font, as a report measures the same few fonts
// over and over.
#pragma once

#include <QFontMetricsF>
#include <QString>
#include <map>
#include <tuple>

#include "app/reportkit/PageModel.h"
#include "app/reportkit/ReportFonts.h"

namespace belvane {

class TTextMeasure {
 public:
  // Raises EReportError when a face reports use is missing.
  TTextMeasure();

  // The advance of Text on one line, rounded up: text placed in that width
  // never runs past it.
  TUnit Width(const TFontStyle& font, const QString& text) const;
  // From the top of a line to its baseline.
  TUnit Ascent(const TFontStyle& font) const;
  // From the baseline to the bottom of a line.
  TUnit Descent(const TFontStyle& font) const;
  // From one baseline to the next: the height a line takes in a band.
  TUnit LineSpacing(const TFontStyle& font) const;

 private:
  using TFontKey = std::tuple<QString, int, bool>;
  const QFontMetricsF& Metrics(const TFontStyle& font) const;

  TReportFonts FFonts;
  mutable std::map<TFontKey, QFontMetricsF> FMetrics;
};

}  // namespace belvane
