#include "app/shell/TitleBar.h"

#include <QEvent>
#include <QMdiSubWindow>
#include <QWidget>

namespace belvane {

TTitlebar::TTitlebar(QWidget* owner) : QObject(owner), FOwner(*owner) { FOwner.installEventFilter(this); }

TTitlebar::~TTitlebar() { FOwner.removeEventFilter(this); }

void TTitlebar::SetVisible(bool value) {
  if (value)
    ShowCaption();
  else
    HideCaption();
  FVisible = value;
}

void TTitlebar::HideCaption() { SetFrameless(Framed(), true); }

void TTitlebar::ShowCaption() {
  if (!FVisible) SetFrameless(Framed(), false);
}

bool TTitlebar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &FOwner && event->type() == QEvent::ParentChange && !FVisible) HideCaption();
  return false;
}

QWidget& TTitlebar::Framed() const {
  if (auto* sub = qobject_cast<QMdiSubWindow*>(FOwner.parentWidget())) return *sub;
  return FOwner;
}

void TTitlebar::SetFrameless(QWidget& window, bool frameless) {
  // A plain child widget has no caption of its own to show or hide.
  if (!window.isWindow() && qobject_cast<QMdiSubWindow*>(&window) == nullptr) return;
  if (window.windowFlags().testFlag(Qt::FramelessWindowHint) == frameless) return;
  // Changing a window's flags hides it; it comes back as it was.
  const bool shown = window.isVisible();
  window.setWindowFlag(Qt::FramelessWindowHint, frameless);
  if (shown) window.show();
}

}  // namespace belvane
