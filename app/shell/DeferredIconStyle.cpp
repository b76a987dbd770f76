#include "app/shell/DeferredIconStyle.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace belvane {

// Stands for one standard icon until a caller needs its pictures; then asks
// the style for the real icon once and hands every call on to it.
class TDeferredIconEngine final : public QIconEngine {
 public:
  TDeferredIconEngine(const TDeferredIconStyle& style, QStyle::StandardPixmap standardIcon, const QWidget* widget)
      : FStyle(&style), FStandardIcon(standardIcon), FWidget(widget) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    return Icon().pixmap(size, scale, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return Icon().availableSizes(mode, state);
  }
  // Unknown until read; a standard icon is taken to exist, as the style's
  // own icons all do, so that asking does not read it.
  bool isNull() override { return FIcon ? FIcon->isNull() : false; }
  QString key() const override { return "belvane.deferred"; }
  QIconEngine* clone() const override { return new TDeferredIconEngine(*this); }

 private:
  TDeferredIconEngine(const TDeferredIconEngine&) = default;

  const QIcon& Icon() {
    if (!FIcon) {
      // The style goes with the application; an icon that outlives it has
      // nothing to draw.
      FIcon = FStyle ? FStyle->BaseIcon(FStandardIcon, FWidget) : QIcon();
    }
    return *FIcon;
  }

  QPointer<const TDeferredIconStyle> FStyle;
  QStyle::StandardPixmap FStandardIcon;
  QPointer<const QWidget> FWidget;
  std::optional<QIcon> FIcon;
};

QIcon TDeferredIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                       const QWidget* widget) const {
  // An option (a direction, a state) is the caller's and gone by the time
  // the icon is drawn: such icons are read now.
  if (option != nullptr) return QProxyStyle::standardIcon(standardIcon, option, widget);
  return QIcon(new TDeferredIconEngine(*this, standardIcon, widget));
}

QIcon TDeferredIconStyle::BaseIcon(StandardPixmap standardIcon, const QWidget* widget) const {
  ++FIconsRead;
  return QProxyStyle::standardIcon(standardIcon, nullptr, widget);
}

void InstallDeferredIconStyle() { QApplication::setStyle(new TDeferredIconStyle(QApplication::style()->name())); }

}  // namespace belvane
