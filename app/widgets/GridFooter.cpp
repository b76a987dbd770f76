/*
 * Draws the columns' footer texts at positions asked of the header during each paint. No section
 * geometry is stored, so a header change needs only a repaint. A paint first lets the hook write
 * fresh values into the columns, then draws the background, the cells and the top line.
 */
#include "app/widgets/GridFooter.h"

#include <QHeaderView>
#include <QPainter>

#include "app/widgets/DatasetTableModel.h"
#include "app/widgets/GridColumns.h"

namespace belvane {

TGridFooter::TGridFooter(QHeaderView& header, TGridColumns& columns, QWidget* parent)
    : QWidget(parent), FHeader(header), FColumns(columns) {
  setObjectName("Footer");
  auto repaint = [this] { update(); };
  connect(&FHeader, &QHeaderView::sectionResized, this, repaint);
  connect(&FHeader, &QHeaderView::sectionMoved, this, repaint);
  connect(&FHeader, &QHeaderView::geometriesChanged, this, repaint);
  connect(&FHeader, &QHeaderView::sectionCountChanged, this, repaint);
}

QSize TGridFooter::sizeHint() const { return {0, fontMetrics().height() + 6}; }

QRect TGridFooter::CellRect(int logicalIndex) const {
  // Hidden and unknown sections give an empty rectangle, which paintEvent skips.
  if (logicalIndex < 0 || logicalIndex >= FHeader.count() || FHeader.isSectionHidden(logicalIndex)) return {};
  return {FOffset + FHeader.sectionViewportPosition(logicalIndex), 0, FHeader.sectionSize(logicalIndex), height()};
}

void TGridFooter::paintEvent(QPaintEvent*) {
  // A failing hook leaves the values it had; the box comes after painting.
  if (FOnUpdateFooter) {
    try {
      // While this is set, Refresh does nothing; otherwise values written by the hook could ask
      // for another paint from within each paint.
      FPainting = true;
      FOnUpdateFooter();
      FPainting = false;
    } catch (...) {
      FPainting = false;
      // Reported once until a new hook is set, or each repaint would report the same failure
      // again.
      if (!FErrorReported) ReportAfterPaint(std::current_exception());
      FErrorReported = true;
    }
  }
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Button));
  // The smaller count keeps At from throwing if header and list differ.
  const int count = std::min(FHeader.count(), static_cast<int>(FColumns.Count()));
  for (int i = 0; i < count; ++i) {
    const QRect cell = CellRect(i);
    if (cell.isEmpty()) continue;
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(cell.topRight(), cell.bottomRight());
    painter.setPen(palette().color(QPalette::ButtonText));
    // The extra pixel on the right is the separator's: in a cell from 0 to 63 the line is at 63
    // and the text ends at 60.
    painter.drawText(cell.adjusted(kTextMargin, 0, -kTextMargin - 1, 0), Qt::AlignRight | Qt::AlignVCenter,
                     FColumns.At(static_cast<std::size_t>(i)).FooterValue);
  }
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(rect().topLeft(), rect().topRight());
}

}  // namespace belvane
