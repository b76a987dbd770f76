// The program's style: the platform's own, with its standard icons read
// when they are first drawn rather than when they are asked for. Qt reads a
// standard icon's picture as soon as a widget asks for it, and finding the
// reader for a picture file loads every image-format plugin with the
// libraries behind them (WebP, TIFF, MNG, JPEG, ...): about twenty shared
// libraries that the menu bar alone pulled in before the first window was
// painted, for a button that is hidden until the menus do not fit.
#pragma once

#include <QIcon>
#include <QProxyStyle>

namespace belvane {

class TDeferredIconStyle final : public QProxyStyle {
 public:
  // Over the platform's default style.
  TDeferredIconStyle() = default;
  // Over the style of that name (as QStyleFactory knows it).
  explicit TDeferredIconStyle(const QString& baseStyleName) : QProxyStyle(baseStyleName) {}

  // The base style's icon, read from the base style when it is first
  // painted, measured or asked for its sizes.
  QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;

  // How many of the icons handed out have been read so far.
  int IconsRead() const { return FIconsRead; }

 private:
  friend class TDeferredIconEngine;
  QIcon BaseIcon(StandardPixmap standardIcon, const QWidget* widget) const;

  mutable int FIconsRead = 0;
};

// Makes the style above, over the style the application has now (the
// platform's, or one the user chose with -style or QT_STYLE_OVERRIDE), the
// application's style; a QApplication must exist.
void InstallDeferredIconStyle();

}  // namespace belvane
