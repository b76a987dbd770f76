/*
 * Draws the commands of a page in list order through a visitor with one overload per command type.
 * Paint saves the painter's state, scales units to device pixels and clips to the page; only then
 * does it build the visitor, which reads the finished transform once to decide how thin a rule may
 * get. Fonts come from a cache that fills on first use, so one TPagePainter can serve many pages
 * without making them again.
 */
#include "app/reportkit/PagePainter.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <variant>

namespace belvane {
namespace {

// Keeps the caller's painter state across one page, however painting ends.
class TPainterStateGuard {
 public:
  explicit TPainterStateGuard(QPainter& painter) : FPainter(painter) { FPainter.save(); }
  ~TPainterStateGuard() { FPainter.restore(); }
  TPainterStateGuard(const TPainterStateGuard&) = delete;
  TPainterStateGuard& operator=(const TPainterStateGuard&) = delete;

 private:
  QPainter& FPainter;
};

QRectF Rect(const TRectU& box) { return QRectF(box.Left, box.Top, box.Width, box.Height); }

// Device pixels one unit covers under the painter's transform, the smaller
// direction when they differ.
double DevicePixelsPerUnit(const QPainter& painter) {
  const QTransform& t = painter.worldTransform();
  // Each pair is where one unit along x or y ends up, so its length is the scale even when the
  // painter is turned. At 1200 dpi both are 1200 / 7200, a sixth of a pixel.
  return std::min(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
}

class TCommandPainter {
 public:
  TCommandPainter(QPainter& painter, const TPagePainter& fonts)
      : FPainter(painter), FFonts(fonts), FDevicePerUnit(DevicePixelsPerUnit(painter)) {}

  void operator()(const TFillCommand& fill) const { FPainter.fillRect(Rect(fill.Box), QColor::fromRgba(fill.Colour)); }

  void operator()(const TLineCommand& line) const {
    // At 96 dpi a rule 100 units wide covers 1.33 pixels and keeps its width; at 50 % zoom it
    // would cover 0.67, so it takes the cosmetic pen, whose width ignores the transform.
    QPen pen(Qt::black);
    pen.setCapStyle(Qt::FlatCap);
    // A hairline rule that would vanish at a small zoom stays one device
    // pixel wide.
    if (line.Width * FDevicePerUnit < 1.0) {
      pen.setCosmetic(true);
      pen.setWidth(1);
    } else {
      pen.setWidthF(line.Width);
    }
    FPainter.setPen(pen);
    FPainter.drawLine(QLineF(line.X1, line.Y1, line.X2, line.Y2));
  }

  void operator()(const TImageCommand& image) const {
    if (image.Image.isNull()) return;
    FPainter.drawImage(Rect(image.Box), image.Image);
  }

  void operator()(const TTextCommand& text) const {
    const QPoint origin = TextOrigin(text);
    // The move and turn below would otherwise add up from one text to the next.
    TPainterStateGuard state(FPainter);
    FPainter.translate(origin);
    // The command turns counter-clockwise, Qt clockwise.
    if (text.Rotation != 0) FPainter.rotate(-text.Rotation);
    FPainter.setFont(FFonts.FontOf(text.Font));
    FPainter.setPen(Qt::black);
    FPainter.drawText(QPointF(0, text.Baseline), text.Text);
  }

 private:
  QPainter& FPainter;
  const TPagePainter& FFonts;
  double FDevicePerUnit;
};

}  // namespace

TPagePainter::TPagePainter() = default;

double TPagePainter::PixelsPerUnit(double dotsPerInch, int zoomPercent) {
  return dotsPerInch * zoomPercent / (100.0 * kUnitsPerInch);
}

void TPagePainter::Paint(QPainter& painter, const TPage& page, QPointF scale) const {
  TPainterStateGuard state(painter);
  painter.scale(scale.x(), scale.y());
  painter.setClipRect(QRectF(0, 0, page.Width, page.Height), Qt::IntersectClip);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const TCommandPainter paintOne(painter, *this);
  for (const TPageCommand& command : page.Commands) std::visit(paintOne, command);
}

void TPagePainter::PaintOnDevice(QPainter& painter, const TPage& page) const {
  const QPaintDevice& device = *painter.device();
  Paint(painter, page, QPointF(PixelsPerUnit(device.logicalDpiX()), PixelsPerUnit(device.logicalDpiY())));
}

const QFont& TPagePainter::FontOf(const TFontStyle& style) const {
  const TFontKey key{style.Family, style.SizeTenths, style.Bold};
  auto found = FFontCache.find(key);
  // Entries of a std::map stay in place as it grows, so a returned reference holds for the
  // painter's life. The const methods write here, so two threads must not share one painter.
  if (found == FFontCache.end()) found = FFontCache.emplace(key, MakeQFont(style)).first;
  return found->second;
}

}  // namespace belvane
