// Writes a laid-out report to a file in one format. An exporter reads only
// the pages, writes through TExportFile and raises EReportError on any
// failure, so a file that was there before survives an export that did not
// finish. Callers do not export a report without pages.
#pragma once

#include <QString>

#include "app/reportkit/PageModel.h"

namespace belvane {

class TReportExporter {
 public:
  virtual ~TReportExporter() = default;
  // FileName is used as given: no extension is added.
  virtual void Export(const TReportPages& pages, const QString& fileName) = 0;
};

}  // namespace belvane
