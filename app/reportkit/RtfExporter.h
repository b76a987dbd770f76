// Writes a report as one RTF document a word processor opens as the pages
// looked: a section per page, of the page's size and without margins, and
// each text in a frame placed on its page, with its face, size, weight,
// alignment and turn (90 and 270 degrees as frame text directions). Text is
// Windows-1252 as the document declares; characters outside it travel as
// Unicode escapes. Fills, rules and pictures are left out: the document
// carries the report's words.
#pragma once

#include <QString>

#include "app/reportkit/ReportExporter.h"

namespace belvane {

class TRtfExporter : public TReportExporter {
 public:
  void Export(const TReportPages& pages, const QString& fileName) override;
};

}  // namespace belvane
