/*
 * Turns the user's pick in the save dialog into a writer: a filter index becomes a format, and the
 * format becomes a new exporter owned by the caller. The filter list and the enum are tied only by
 * position, so a format added or moved in one has to be added or moved in the other.
 */
#include "app/reportkit/ExportFormats.h"

#include "app/reportkit/CsvExporter.h"
#include "app/reportkit/ExcelExporter.h"
#include "app/reportkit/HtmlExporter.h"
#include "app/reportkit/PdfExporter.h"
#include "app/reportkit/RtfExporter.h"
#include "app/reportkit/TextExporter.h"
#include "app/reportkit/WmfExporter.h"
#include "app/reportkit/XmlExporter.h"

namespace belvane {

QStringList ExportFilterList() {
  return {"Adobe Document (*.PDF)", "XML File (*.XML)",   "Excel File (*.XLS)",
          "HTML File (*.HTM)",      "Metafile (*.WMF)",   "Comma Separated File (*.CSV)",
          "Text File (*.TXT)",      "RTF File (*.RTF)"};
}

std::optional<TExportFormat> ExportFormatOfFilter(int index) {
  if (index < 0 || index >= ExportFilterList().size()) return std::nullopt;
  // The enum counts from 1 and the filters from 0: index 2, the Excel filter, becomes 3,
  // TExportFormat::Excel.
  return static_cast<TExportFormat>(index + 1);
}

std::unique_ptr<TReportExporter> MakeExporter(TExportFormat format) {
  switch (format) {
    case TExportFormat::Pdf:
      return std::make_unique<TPdfExporter>();
    case TExportFormat::Xml:
      return std::make_unique<TXmlExporter>();
    case TExportFormat::Excel:
      return std::make_unique<TExcelExporter>();
    case TExportFormat::Html:
      return std::make_unique<THtmlExporter>();
    case TExportFormat::Wmf:
      return std::make_unique<TWmfExporter>();
    case TExportFormat::Csv:
      return std::make_unique<TCsvExporter>();
    case TExportFormat::Text:
      return std::make_unique<TTextExporter>();
    case TExportFormat::Rtf:
      return std::make_unique<TRtfExporter>();
    default:
      // Reached only by a value outside the enum, which a cast can produce.
      return nullptr;
  }
}

}  // namespace belvane
