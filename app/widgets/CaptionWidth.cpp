#include "app/widgets/CaptionWidth.h"

#include <QFontMetrics>
#include <QGuiApplication>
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

}  // namespace belvane
