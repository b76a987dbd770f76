#include "app/reportkit/ExportFormats.h"

#include "app/reportkit/PdfExporter.h"
#include "app/reportkit/ReportError.h"

namespace belvane {

QStringList ExportFilterList() {
  return {"Adobe Document (*.PDF)", "XML File (*.XML)",   "Excel File (*.XLS)",
          "HTML File (*.HTM)",      "Metafile (*.WMF)",   "Comma Separated File (*.CSV)",
          "Text File (*.TXT)",      "RTF File (*.RTF)"};
}

std::optional<TExportFormat> ExportFormatOfFilter(int index) {
  if (index < 0 || index >= ExportFilterList().size()) return std::nullopt;
  return static_cast<TExportFormat>(index + 1);
}

std::unique_ptr<TReportExporter> MakeExporter(TExportFormat format) {
  switch (format) {
    case TExportFormat::Pdf:
      return std::make_unique<TPdfExporter>();
    default:
      break;
  }
  throw EReportError(QString("There is no writer for export format %1.").arg(static_cast<int>(format)));
}

}  // namespace belvane
