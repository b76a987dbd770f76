#include "app/reportkit/ExcelExporter.h"

#include "app/reportkit/BandLines.h"
#include "app/reportkit/Biff8Writer.h"
#include "app/reportkit/CompoundFile.h"
#include "app/reportkit/ExportFile.h"

namespace belvane {

void TExcelExporter::Export(const TReportPages& pages, const QString& fileName) {
  // Opened first, so a target that cannot be written is reported before
  // any work is done.
  TExportFile file(fileName);
  TBiff8Writer book;
  int sheets = 1;
  book.AddSheet("Report");
  for (const TPage& page : pages.Pages) {
    for (const TBandLine& line : CollectBandLines(page)) {
      if (book.RowCount() == TBiff8Writer::kMaxRows) book.AddSheet(QString("Report %1").arg(++sheets));
      QStringList cells;
      for (const TTextCommand* text : line.Texts) cells.push_back(text->Text);
      book.AddRow(cells);
    }
  }
  file.Write(TCompoundFileWriter("Workbook", book.Workbook()).Bytes());
  file.Commit();
}

}  // namespace belvane
