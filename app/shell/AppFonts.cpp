#include "app/shell/AppFonts.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

namespace belvane {

bool InstallAppFonts(const QString& folder) {
  const QString base = folder.endsWith('/') ? folder : folder + '/';
  const int regular = QFontDatabase::addApplicationFont(base + "tahoma.ttf");
  if (regular < 0) return false;
  // Without the bold face Qt draws bold Tahoma by thickening the regular.
  QFontDatabase::addApplicationFont(base + "tahomabd.ttf");
  QFont font("Tahoma");
  font.setPointSize(9);
  QApplication::setFont(font);
  return true;
}

}  // namespace belvane
