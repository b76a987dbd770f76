#include "app/widgets/CaptionWidth.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPointer>
#include <QSpacerItem>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace belvane {
namespace {

// The title bar's font is the desktop's: at least this size.
constexpr double kLeastTitlePoints = 11;
// An icon and three buttons, each a square of the title bar's height.
constexpr int kTitleBarSquares = 4;
constexpr int kLeastTitleBarHeight = 24;
// Padding at both ends and between the parts.
constexpr int kTitleMargins = 32;

// Adds Item to Layout across its whole width: a new last row of a grid, a
// row of a form, the end of a column. False for a layout that takes no such
// item (a row, whose width it would add to; a main window's; a stack's).
bool AddAcross(QLayout& layout, QLayoutItem* item) {
  if (auto* grid = qobject_cast<QGridLayout*>(&layout)) {
    grid->addItem(item, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
    return true;
  }
  const auto* box = qobject_cast<QBoxLayout*>(&layout);
  const bool column = box != nullptr && (box->direction() == QBoxLayout::TopToBottom ||
                                         box->direction() == QBoxLayout::BottomToTop);
  if (column || qobject_cast<QFormLayout*>(&layout) != nullptr) {
    layout.addItem(item);
    return true;
  }
  return false;
}

// Watches one window, as its child, and keeps its width. The empty item is
// owned by the layout: when the window's layout is replaced (a message box
// makes a new one whenever its text or buttons change), a new item goes
// into the new layout.
class TCaptionKeeper : public QObject {
 public:
  explicit TCaptionKeeper(QWidget& window) : QObject(&window), FWindow(window) {
    window.installEventFilter(this);
    Apply();
  }

  void Apply() {
    const int width = CaptionWidth(FWindow);
    QLayout* layout = FWindow.layout();
    // The item went with the layout that held it.
    if (FLayout.isNull()) FStrut = nullptr;
    if (layout != FLayout.data()) {
      // A new layout is offered the item once.
      FLayout = layout;
      FStrut = nullptr;
      auto* strut = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
      if (layout != nullptr && AddAcross(*layout, strut))
        FStrut = strut;
      else
        delete strut;
    }
    if (FStrut != nullptr) {
      const QMargins margins = layout->contentsMargins();
      const int inside = std::max(0, width - margins.left() - margins.right());
      if (FStrut->sizeHint().width() != inside) {
        FStrut->changeSize(inside, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout->invalidate();
        // A window being shown takes its new size before it appears.
        if (FWindow.isVisible()) layout->activate();
      }
    }
    // Shown, the window has the size its layout or its code gave it; one
    // still too narrow gets the width as its least, and never less than
    // its layout needs.
    if (!FWindow.isVisible() || FWindow.width() >= width) return;
    if (FWindow.maximumWidth() < width) FWindow.setMaximumWidth(width);
    const int needed = layout != nullptr ? layout->totalMinimumSize().width() : 0;
    FWindow.setMinimumWidth(std::max(width, needed));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &FWindow) return false;
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::WindowTitleChange:
      case QEvent::FontChange:
      case QEvent::StyleChange: Apply(); break;
      default: break;
    }
    return false;
  }

 private:
  QWidget& FWindow;
  // The layout last offered the item, and the item when it took it (a row
  // takes none).
  QPointer<QLayout> FLayout;
  QSpacerItem* FStrut = nullptr;
};

}  // namespace

int CaptionWidth(const QWidget& window) {
  QString shown = window.windowTitle();
  const QString program = QGuiApplication::applicationDisplayName();
  if (!program.isEmpty() && !shown.endsWith(program)) shown += QString::fromUtf8(" \u2014 ") + program;
  QFont font = window.font();
  font.setBold(true);
  if (font.pointSizeF() < kLeastTitlePoints) font.setPointSizeF(kLeastTitlePoints);
  const int bar = std::max(kLeastTitleBarHeight, window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window));
  return QFontMetrics(font).horizontalAdvance(shown) + kTitleBarSquares * bar + kTitleMargins;
}

void KeepCaptionWhole(QWidget& window) {
  for (QObject* child : window.children()) {
    if (auto* keeper = dynamic_cast<TCaptionKeeper*>(child)) {
      keeper->Apply();
      return;
    }
  }
  new TCaptionKeeper(window);
}

}  // namespace belvane
