#include "app/reportkit/PdfExporter.h"

#include <QPdfWriter>
#include <numeric>
#include <vector>

#include "app/reportkit/ExportFile.h"
#include "app/reportkit/PagePrinter.h"

namespace belvane {

void TPdfExporter::Export(const TReportPages& pages, const QString& fileName) {
  TExportFile file(fileName);
  {
    // The writer flushes the document's end when it goes, before the file
    // is committed; a write it fails meanwhile is caught by the commit.
    QPdfWriter writer(&file.Device());
    writer.setResolution(kResolution);
    writer.setTitle(pages.Title);
    writer.setCreator("Belvane");
    std::vector<int> all(pages.Pages.size());
    std::iota(all.begin(), all.end(), 1);
    PaintPages(writer, pages, all, QString("Cannot write file \"%1\": the PDF writer did not start.").arg(fileName));
  }
  file.Commit();
}

}  // namespace belvane
