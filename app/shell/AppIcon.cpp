#include "app/shell/AppIcon.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

namespace belvane {
namespace {

// A rose tile with a white "B", at one size.
QPixmap Picture(int size) {
  QPixmap picture(size, size);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(176, 48, 96));
  const qreal radius = size / 5.0;
  painter.drawRoundedRect(QRectF(0, 0, size, size), radius, radius);
  QFont font;
  font.setBold(true);
  font.setPixelSize(size * 3 / 4);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, "B");
  return picture;
}

}  // namespace

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(Picture(size));
  return icon;
}

}  // namespace belvane
