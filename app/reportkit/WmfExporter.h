// Writes each page of a report as a placeable Windows metafile of its own:
// page 1 under the name the user chose, page n beside it as "<name>-n<ext>".
// Every page file is written in full before any of them replaces a file
// that was there, so an export that fails leaves the old pages as they were.
#pragma once

#include <QString>

#include "app/reportkit/ReportExporter.h"

namespace belvane {

class TWmfExporter : public TReportExporter {
 public:
  void Export(const TReportPages& pages, const QString& fileName) override;
};

// The file of page PageNumber (from 1): the name itself for page 1, else
// "-n" before the extension of the file name part ("inv.wmf" gives
// "inv-2.wmf", "/tmp/a.b/inv" gives "/tmp/a.b/inv-2"), so a dot in a folder
// name never moves it.
QString WmfPageFileName(const QString& fileName, int pageNumber);

}  // namespace belvane
