#include "app/reportkit/TextExporter.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/reportkit/ExportFile.h"

namespace belvane {
namespace {

// Cells hold code points, so é, € and characters outside the basic plane
// take one cell each; U+0000 marks a free cell.
class TTextGrid {
 public:
  explicit TTextGrid(int rows) : FRows(static_cast<std::size_t>(std::max(rows, 0))) {}

  void Place(int column, int row, std::u32string text) {
    if (text.empty()) return;
    for (char32_t& ch : text)
      if (ch < 0x20 || ch == 0x7F) ch = U' ';
    if (static_cast<std::size_t>(row) >= FRows.size()) FRows.resize(static_cast<std::size_t>(row) + 1);
    std::u32string& cells = FRows[static_cast<std::size_t>(row)];
    while (!Fits(cells, column, text.size())) ++column;
    const std::size_t end = static_cast<std::size_t>(column) + text.size();
    if (cells.size() < end) cells.resize(end, U'\0');
    std::copy(text.begin(), text.end(), cells.begin() + column);
  }

  QString Lines() const {
    QString lines;
    for (std::u32string row : FRows) {
      std::replace(row.begin(), row.end(), U'\0', U' ');
      row.erase(row.find_last_not_of(U' ') + 1);
      lines += QString::fromUcs4(row.data(), static_cast<qsizetype>(row.size())) + '\n';
    }
    return lines;
  }

 private:
  // The cells from Column on are free, and so are their neighbours on
  // either side, so two texts never run into one word.
  static bool Fits(const std::u32string& cells, int column, std::size_t length) {
    const std::size_t first = column > 0 ? static_cast<std::size_t>(column) - 1 : 0;
    const std::size_t last = std::min(static_cast<std::size_t>(column) + length + 1, cells.size());
    for (std::size_t i = first; i < last; ++i)
      if (cells[i] != U'\0') return false;
    return true;
  }

  std::vector<std::u32string> FRows;
};

int Cell(TUnit position, TUnit cellSize) { return std::max(position, 0) / cellSize; }

// The page as the lines of its grid, each ending in LF.
QString PageText(const TPage& page) {
  TTextGrid grid(page.Height / kTextLineHeight);
  for (const TPageCommand& command : page.Commands) {
    const auto* text = std::get_if<TTextCommand>(&command);
    if (text == nullptr) continue;
    grid.Place(Cell(text->Box.Left, kTextColumnWidth), Cell(text->Box.Top, kTextLineHeight),
               text->Text.toStdU32String());
  }
  return grid.Lines();
}

}  // namespace

void TTextExporter::Export(const TReportPages& pages, const QString& fileName) {
  TExportFile file(fileName);
  for (std::size_t i = 0; i < pages.Pages.size(); ++i) {
    if (i > 0) file.Write("\f");
    file.Write(PageText(pages.Pages[i]).toUtf8());
  }
  file.Commit();
}

}  // namespace belvane
