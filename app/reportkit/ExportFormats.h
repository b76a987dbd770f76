// The eight formats a report is exported to, in the order the save dialog
// lists them; the filter the user picks names the format.
#pragma once

#include <QStringList>
#include <memory>
#include <optional>

#include "app/reportkit/ReportExporter.h"

namespace belvane {

enum class TExportFormat { Pdf = 1, Xml, Excel, Html, Wmf, Csv, Text, Rtf };

// The save dialog's filters, one per format in the order above, e.g.
// "Adobe Document (*.PDF)".
QStringList ExportFilterList();

// The format of the filter at Index (from 0) in ExportFilterList; none for
// an index outside it.
std::optional<TExportFormat> ExportFormatOfFilter(int index);

// A new writer of the format.
std::unique_ptr<TReportExporter> MakeExporter(TExportFormat format);

}  // namespace belvane
