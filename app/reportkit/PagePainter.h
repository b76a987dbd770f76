// Paints one laid-out page onto any painter: the preview's page widget at
// its zoom, a printer at its resolution, the PDF writer at 1200 dpi. Texts
// use the very fonts the layout measured with, only scaled, so every device
// breaks lines and pages where the preview showed them.
#pragma once

#include <QFont>
#include <QPointF>
#include <map>
#include <tuple>

#include "app/reportkit/PageModel.h"
#include "app/reportkit/ReportFonts.h"

class QPainter;
class QPaintDevice;

namespace belvane {

class TPagePainter {
 public:
  // Raises EReportError when a face the reports use is missing.
  TPagePainter();

  // Device pixels per unit for a device of this resolution at Zoom percent.
  static double PixelsPerUnit(double dotsPerInch, int zoomPercent = 100);

  // Paints Page with its top-left corner at the painter's current origin,
  // Scale device pixels per unit across and down, clipped to the page. The
  // painter's state (transform, clip, pen, font) is as it was afterwards.
  // Paints commands only: the paper is whatever the device shows.
  void Paint(QPainter& painter, const TPage& page, QPointF scale) const;
  void Paint(QPainter& painter, const TPage& page, double scale) const { Paint(painter, page, {scale, scale}); }

  // As Paint, at the resolution of the device the painter paints on (a
  // printer's or the PDF writer's), the page's corner at the paper's.
  void PaintOnDevice(QPainter& painter, const TPage& page) const;

  // The font a text of Style is painted with: MakeQFont's, made once.
  const QFont& FontOf(const TFontStyle& style) const;

 private:

  TReportFonts FFonts;
  using TFontKey = std::tuple<QString, int, bool>;
  mutable std::map<TFontKey, QFont> FFontCache;
};

}  // namespace belvane
