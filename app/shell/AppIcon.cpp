#include "app/shell/AppIcon.h"

#include <QFont>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace belvane {
namespace {

// A rose tile with a white "B", painted at whatever size is asked for and
// only when it is asked for: a window shown on a screen without a caption
// never needs it, and drawing the letter loads the font at every size.
class TAppIconEngine final : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(176, 48, 96));
    const int size = std::min(rect.width(), rect.height());
    const QRectF tile(rect.x(), rect.y(), size, size);
    const qreal radius = size / 5.0;
    painter->drawRoundedRect(tile, radius, radius);
    QFont font;
    font.setBold(true);
    font.setPixelSize(std::max(1, size * 3 / 4));
    painter->setFont(font);
    painter->setPen(Qt::white);
    painter->drawText(tile, Qt::AlignCenter, "B");
    painter->restore();
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap picture(size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return picture;
  }

  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    return {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(64, 64)};
  }

  QIconEngine* clone() const override { return new TAppIconEngine; }
};

}  // namespace

QIcon AppIcon() { return QIcon(new TAppIconEngine); }

}  // namespace belvane
