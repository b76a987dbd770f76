// What the desktop needs of a window's width for its whole caption: the
// title followed by the program's name ("Enter Password — Belvane"; a title
// that is the program's name alone stands alone), in a bold title font of
// at least 11 points, between an icon and three title bar buttons of 24
// pixels each.
#pragma once

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QWidget>
#include <algorithm>

namespace belvane::testing {

inline int WholeCaptionWidth(const QWidget& window) {
  QFont title = window.font();
  title.setBold(true);
  title.setPointSizeF(std::max(title.pointSizeF(), 11.0));
  QString shown = window.windowTitle();
  if (!shown.endsWith("Belvane")) shown += QString::fromUtf8(" \u2014 Belvane");
  return QFontMetrics(title).horizontalAdvance(shown) + 4 * 24;
}

// Names the program "Belvane", as its start does, for the life of a test.
class TProgramNamed {
 public:
  TProgramNamed() : FBefore(QCoreApplication::applicationName()) { QCoreApplication::setApplicationName("Belvane"); }
  ~TProgramNamed() { QCoreApplication::setApplicationName(FBefore); }
  TProgramNamed(const TProgramNamed&) = delete;
  TProgramNamed& operator=(const TProgramNamed&) = delete;

 private:
  QString FBefore;
};

}  // namespace belvane::testing
