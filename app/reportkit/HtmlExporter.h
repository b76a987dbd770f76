// Writes a report as one HTML file, UTF-8: the pages in order, each a box of
// the page's size with its texts, fills, rules and pictures placed where
// the preview shows them (in points, 100 units each). Texts keep their
// font, size, weight and rotation; pictures travel inside the file as PNG
// data, so the file can be mailed or moved on its own.
#pragma once

#include <QString>

#include "app/reportkit/ReportExporter.h"

namespace belvane {

class THtmlExporter : public TReportExporter {
 public:
  void Export(const TReportPages& pages, const QString& fileName) override;
};

// Text for HTML content and attribute values alike: & < > " and ' as
// character references, everything else as it is.
QString HtmlEscaped(const QString& text);

}  // namespace belvane
