#include "app/reportkit/CsvExporter.h"

#include <QStringList>

#include "app/reportkit/BandLines.h"
#include "app/reportkit/ExportFile.h"

namespace belvane {

QString CsvField(const QString& text) {
  if (!text.contains(',') && !text.contains('"') && !text.contains('\r') && !text.contains('\n')) return text;
  QString quoted = text;
  quoted.replace("\"", "\"\"");
  return '"' + quoted + '"';
}

void TCsvExporter::Export(const TReportPages& pages, const QString& fileName) {
  TExportFile file(fileName);
  file.Write("\xEF\xBB\xBF");
  for (const TPage& page : pages.Pages) {
    QString records;
    for (const TBandLine& line : CollectBandLines(page)) {
      QStringList fields;
      for (const TTextCommand* text : line.Texts) fields.push_back(CsvField(text->Text));
      // A record of one empty field would read back as a blank line, which
      // readers skip: quoted, it keeps its place.
      records += (fields == QStringList{QString()} ? QString("\"\"") : fields.join(',')) + "\r\n";
    }
    file.Write(records.toUtf8());
  }
  file.Commit();
}

}  // namespace belvane
