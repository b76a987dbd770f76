// Writes a report as an Excel 97 workbook: one row per printed band line,
// pages in order and no blank rows between them, a cell per text of the
// line from left to right. Rows past what one sheet holds continue on
// "Report 2", "Report 3" and so on.
#pragma once

#include "app/reportkit/ReportExporter.h"

namespace belvane {

class TExcelExporter : public TReportExporter {
 public:
  void Export(const TReportPages& pages, const QString& fileName) override;
};

}  // namespace belvane
