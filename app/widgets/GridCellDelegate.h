// Paints the grid's cells: the whole active row in the selection colour
// with black text, every other row in cream when that is switched on, then
// whatever the window's cell-colour hook decides for the cell. The
// expand-button column shows a small plus or minus box instead of its text.
#pragma once

#include <QColor>
#include <QStyledItemDelegate>
#include <functional>

namespace dataset {
class TField;
}

namespace belvane {

class TDatasetTableModel;

inline const QColor kGridSelectionColor{166, 202, 240};
inline const QColor kGridCreamColor{255, 251, 240};

// What the cell-colour hook is told. While it runs, the dataset's fields
// read the record of the row being painted.
struct TCellColorInfo {
  dataset::TField* Field = nullptr;
  int Row = 0;
  // The row is the active record.
  bool Highlight = false;
};
using TCalcCellColorsEvent = std::function<void(const TCellColorInfo& cell, QColor& background, QColor& text)>;

class TGridCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  TGridCellDelegate(TDatasetTableModel& model, QObject* parent);

  void SetAlternateRows(bool on) { FAlternateRows = on; }
  bool GetAlternateRows() const { return FAlternateRows; }
  void SetOnCalcCellColors(TCalcCellColorsEvent handler) {
    FOnCalcCellColors = std::move(handler);
    FErrorReported = false;
  }
  // The column that shows the expand button (-1: none) and whether the
  // active row is expanded.
  void SetExpandColumn(int column, bool expanded) {
    FExpandColumn = column;
    FExpanded = expanded;
  }

  // Height of one line of cells (an open row is taller).
  void SetLineHeight(int height) { FLineHeight = height; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The expand button's box within a cell's rectangle.
  static QRect ExpandButtonRect(const QRect& cell, int rowHeight);

 private:
  void PaintExpandButton(QPainter* painter, const QRect& cell, int rowHeight, bool expanded) const;

  TDatasetTableModel& FModel;
  bool FAlternateRows = true;
  TCalcCellColorsEvent FOnCalcCellColors;
  int FExpandColumn = -1;
  bool FExpanded = false;
  int FLineHeight = 20;
  mutable bool FErrorReported = false;
};

}  // namespace belvane
