/*
 * Paints a cell in a fixed order: choose the colours, let the hook change them, fill the
 * background, then draw either the expand button or the text through the base class. The model
 * supplies the active row, the stripes and the switch to the row's record that the hook needs.
 */
#include "app/widgets/GridCellDelegate.h"

#include <QPainter>

#include "app/widgets/DatasetTableModel.h"

namespace belvane {

TGridCellDelegate::TGridCellDelegate(TDatasetTableModel& model, QObject* parent)
    : QStyledItemDelegate(parent), FModel(model) {}

QRect TGridCellDelegate::ExpandButtonRect(const QRect& cell, int rowHeight) {
  // The side is the row height less 6, kept within 7 to 11. A height of 20 gives 14, cut to 11 and
  // placed 4 below the top; a height of 15 gives 9, placed 3 below.
  const int side = std::max(7, std::min(11, rowHeight - 6));
  return {cell.left() + 3, cell.top() + (rowHeight - side) / 2, side, side};
}

void TGridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const bool highlight = index.data(TDatasetTableModel::kActiveRole).toBool();
  QColor background = option.palette.color(QPalette::Base);
  QColor text = option.palette.color(QPalette::Text);
  if (highlight) {
    background = kGridSelectionColor;
    text = Qt::black;
  } else if (FAlternateRows && FModel.IsAlternate(index.row())) {
    background = kGridCreamColor;
  }
  if (FOnCalcCellColors) {
    TCellColorInfo cell{FModel.FieldOf(index.column()), index.row(), highlight};
    try {
      // The hook is skipped for a column without a field. It gets the colours by reference, so
      // what it set before throwing is still painted.
      if (cell.Field != nullptr) FModel.WithRow(index.row(), [&] { FOnCalcCellColors(cell, background, text); });
    } catch (...) {
      // Painting repeats often, so one failure is reported and the rest are dropped until a
      // handler is set again.
      if (!FErrorReported) ReportAfterPaint(std::current_exception());
      FErrorReported = true;
    }
  }

  // An open row is taller than its cells: they keep to its first line.
  const int rowHeight = FLineHeight;
  QRect line = option.rect;
  if (FExpanded && highlight) line.setHeight(std::min(option.rect.height(), rowHeight));
  // The fill takes the full rectangle, not just the first line, so the opened part of a row has
  // the row's colour too.
  painter->fillRect(option.rect, background);

  if (index.column() == FExpandColumn) {
    PaintExpandButton(painter, line, rowHeight, FExpanded && highlight);
    return;
  }
  QStyleOptionViewItem cellOption(option);
  initStyleOption(&cellOption, index);
  cellOption.rect = line;
  // Without these states the style draws no selection or focus frame of its own over the colours
  // chosen above.
  cellOption.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
  cellOption.backgroundBrush = Qt::NoBrush;
  cellOption.palette.setColor(QPalette::Text, text);
  cellOption.palette.setColor(QPalette::Base, background);
  QStyledItemDelegate::paint(painter, cellOption, index);
}

void TGridCellDelegate::PaintExpandButton(QPainter* painter, const QRect& cell, int rowHeight,
                                          bool expanded) const {
  const QRect box = ExpandButtonRect(cell, rowHeight);
  painter->save();
  painter->setPen(Qt::darkGray);
  painter->setBrush(Qt::white);
  // An outlined rectangle is drawn one pixel wider and higher than its size, so it is shrunk by
  // one to stay inside the box.
  painter->drawRect(box.adjusted(0, 0, -1, -1));
  painter->setPen(Qt::black);
  const int midY = box.top() + box.height() / 2;
  const int midX = box.left() + box.width() / 2;
  painter->drawLine(box.left() + 2, midY, box.right() - 2, midY);
  // The horizontal stroke alone reads as minus, for an open row; the vertical one makes it a plus.
  if (!expanded) painter->drawLine(midX, box.top() + 2, midX, box.bottom() - 2);
  painter->restore();
}

}  // namespace belvane
