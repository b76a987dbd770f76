#include "app/widgets/WindowCentring.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace belvane {
namespace {

// Watches one window for its first show, as a child of the window.
class TFirstShowCentring : public QObject {
 public:
  TFirstShowCentring(QWidget& window, const QWidget* owner) : QObject(&window), FWindow(window), FOwner(owner) {
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A spontaneous show is the desktop restoring a minimised window.
    if (watched == &FWindow && event->type() == QEvent::Show && !event->spontaneous()) {
      FWindow.removeEventFilter(this);
      CentreWindow(FWindow, FOwner.data());
      deleteLater();
    }
    return false;
  }

 private:
  QWidget& FWindow;
  QPointer<const QWidget> FOwner;
};

// One axis of CentredInside: where a span of Length centred on Centre
// starts, inside [From, From + Room).
int CentredStart(int centre, int length, int from, int room) {
  const int start = centre - length / 2;
  return std::clamp(start, from, from + std::max(0, room - length));
}

}  // namespace

QRect CentredInside(const QPoint& centre, const QSize& size, const QRect& area) {
  const int width = std::min(size.width(), area.width());
  const int height = std::min(size.height(), area.height());
  return QRect(CentredStart(centre.x(), width, area.x(), area.width()),
               CentredStart(centre.y(), height, area.y(), area.height()), width, height);
}

QRect OpeningScreenArea(const QWidget& window) {
  const QWidget* parent = window.parentWidget() != nullptr ? window.parentWidget()->window() : nullptr;
  const QScreen* screen = parent != nullptr ? parent->screen() : nullptr;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

void CentreWindow(QWidget& window, const QWidget* owner) {
  const QRect area = OpeningScreenArea(window);
  if (area.isEmpty()) return;
  // The frame the desktop draws is part of what must fit; before the first
  // show it is known only where the desktop told it already.
  const QRect frame = window.frameGeometry();
  const QSize decoration = frame.size() - window.size();
  // The centre of a rectangle of even width lies between two pixels.
  const QRect around = owner != nullptr ? owner->window()->frameGeometry() : area;
  const QPoint centre(around.x() + around.width() / 2, around.y() + around.height() / 2);
  const QRect placed = CentredInside(centre, frame.size(), area);
  if (placed.size() != frame.size()) window.resize(placed.size() - decoration);
  // Moving a top-level window places its frame.
  window.move(placed.topLeft());
}

void CentreWhenFirstShown(QWidget& window, const QWidget* owner) { new TFirstShowCentring(window, owner); }

}  // namespace belvane
