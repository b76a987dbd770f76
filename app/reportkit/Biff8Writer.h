// An Excel 97 (BIFF8) workbook stream of text cells, to be put into a
// compound file as its "Workbook" stream.
//
// The stream is a run of records ([id 2 B][length 2 B][data, at most
// 8,224 B]), little-endian:
//   globals: BOF, CODEPAGE (UTF-16), WINDOW1, FONT x4, XF x16 (15 style XFs
//            and the one cell XF every cell uses), STYLE, BOUNDSHEET per
//            sheet (the sheet's stream offset), SST with its CONTINUE
//            records, EXTSST, EOF
//   per sheet: BOF, DIMENSIONS, LABELSST per cell, WINDOW2, EOF
// Every text is written once, as UTF-16, into the shared string table; a
// cell names its string by number.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace belvane {

class TBiff8Writer {
 public:
  // What a BIFF8 sheet and cell can hold.
  static constexpr int kMaxRows = 65536;
  static constexpr int kMaxColumns = 256;
  static constexpr int kMaxTextLength = 32767;

  // Starts a new sheet; the rows added next go there. Name is at most 31
  // characters and differs from the other sheets' names.
  void AddSheet(const QString& name);

  // Appends a row of text cells to the current sheet, from its first column.
  // A text longer than kMaxTextLength is cut there and cells past
  // kMaxColumns are left out: the format holds no more.
  // REQUIRES: a sheet was added and has fewer than kMaxRows rows.
  void AddRow(const QStringList& cells);

  // The rows of the current sheet so far.
  int RowCount() const;

  // The whole workbook stream.
  QByteArray Workbook() const;

 private:
  struct TCell {
    std::uint16_t Row;
    std::uint16_t Column;
    std::uint32_t String;
  };
  struct TSheet {
    QString Name;
    int Rows = 0;
    int Columns = 0;
    std::vector<TCell> Cells;
  };

  std::uint32_t StringIndex(const QString& text);
  QByteArray Globals(std::vector<qsizetype>& sheetOffsetFields) const;
  QByteArray Sheet(const TSheet& sheet, bool first) const;

  std::vector<TSheet> FSheets;
  QStringList FStrings;
  QHash<QString, std::uint32_t> FStringIndex;
};

}  // namespace belvane
