// Writes a report as comma-separated values (RFC 4180): UTF-8 with a byte
// order mark, so spreadsheet programs take é and € as they are; lines end in
// CR LF. One record per printed band line, pages in order; its fields are
// the line's texts from left to right. Lines without texts (rules, fills,
// pictures) write nothing.
#pragma once

#include <QString>

#include "app/reportkit/ReportExporter.h"

namespace belvane {

class TCsvExporter : public TReportExporter {
 public:
  void Export(const TReportPages& pages, const QString& fileName) override;
};

// A field as written: quoted, its quotes doubled, when it holds a comma, a
// quote or a line break, which would otherwise end the field or the record.
QString CsvField(const QString& text);

}  // namespace belvane
