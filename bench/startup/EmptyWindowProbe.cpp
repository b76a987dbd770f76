// The yardstick of the start-up benchmark: the least a Qt Widgets program
// does to put a main window on the screen, reporting its first paint to the
// driver as the program's probe does.
#include <QApplication>
#include <QMainWindow>

#include "bench/startup/FirstPaintSignal.h"

int main(int argc, char** argv) {
  const int descriptor = belvane::bench::PaintDescriptorFromEnvironment();
  if (descriptor < 0) return 2;
  QApplication application(argc, argv);
  QMainWindow window;
  belvane::bench::TFirstPaintSignal::Install(window, descriptor);
  window.show();
  return QApplication::exec();
}
