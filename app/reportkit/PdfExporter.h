// Writes a report as a PDF file: each page painted as the preview paints
// it, at 1200 dpi, on paper of the page's own size.
#pragma once

#include "app/reportkit/ReportExporter.h"

namespace belvane {

class TPdfExporter : public TReportExporter {
 public:
  static constexpr int kResolution = 1200;

  void Export(const TReportPages& pages, const QString& fileName) override;
};

}  // namespace belvane
