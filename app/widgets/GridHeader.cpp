/*
 * Lets Qt paint a title and then draws the image chosen by the window's hook over it. TitleImageOf
 * turns the section into a field name and the name into an image index, so it needs both callbacks
 * set.
 */
#include "app/widgets/GridHeader.h"

#include <QPainter>

#include "app/widgets/DatasetTableModel.h"

namespace belvane {

TGridHeader::TGridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsMovable(true);
  setSectionsClickable(true);
  setHighlightSections(false);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

int TGridHeader::TitleImageOf(int logicalIndex) const {
  if (!FOnCalcTitleImage || !FFieldOf) return -1;
  const int image = FOnCalcTitleImage(FFieldOf(logicalIndex));
  // With three images, 0 to 2 are valid and 3 counts as no image.
  return image >= 0 && image < static_cast<int>(FImages.size()) ? image : -1;
}

void TGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  // Qt's own section painting leaves the painter clipped to nothing.
  painter->save();
  QHeaderView::paintSection(painter, rect, logicalIndex);
  painter->restore();
  int image = -1;
  // Paint is Qt's: the window's hook must not raise into it.
  try {
    image = TitleImageOf(logicalIndex);
  } catch (...) {
    // Reported once until a new hook is set; the title is then painted without an image.
    if (!FErrorReported) ReportAfterPaint(std::current_exception());
    FErrorReported = true;
  }
  if (image < 0) return;
  const QPixmap& pixmap = FImages[static_cast<std::size_t>(image)];
  const QSize size = pixmap.deviceIndependentSize().toSize();
  // QRect's right is the last pixel inside, hence the + 1. In a section from 0 to 99 a 16 pixel
  // image starts at 82 and ends at 97.
  const QPoint at(rect.right() - kImageMargin - size.width() + 1, rect.top() + (rect.height() - size.height()) / 2);
  painter->drawPixmap(at, pixmap);
}

}  // namespace belvane
