// The program as its main starts it (RunBelvane), reporting on its standard
// output what stood ready once the first frame with the customer window in
// it was painted, then quitting:
//   painted
//   tahoma <the Tahoma styles the font database knows, sorted, comma-separated>
//   imageformats <the image-format plugins loaded so far>
// For the start-up test, which runs it as a process of its own on a home
// folder and data folder of the test's.
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QStringList>
#include <cstdio>

#include "app/records/RecordsProgram.h"
#include "app/records/frmCustomer.h"
#include "app/shell/program/ProgramCommands.h"

namespace {

// The image-format plugins mapped into this process.
QStringList LoadedImageFormatPlugins() {
  QFile maps("/proc/self/maps");
  QStringList plugins;
  if (!maps.open(QIODevice::ReadOnly)) return {"<maps unreadable>"};
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const int at = line.indexOf("/imageformats/");
    if (at < 0) continue;
    const QString plugin = QString::fromUtf8(line.mid(at + 14));
    if (!plugins.contains(plugin)) plugins.append(plugin);
  }
  return plugins;
}

class TFirstPaintReport : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !FReported) {
      FReported = true;
      // The faces are looked at as the window starts to paint; the plugins
      // once the whole frame (the menu bar and status bar too) is painted.
      QStringList styles = QFontDatabase::styles("Tahoma");
      styles.sort();
      const QString faces = styles.join(',');
      QMetaObject::invokeMethod(
          this,
          [faces] {
            std::printf("painted\ntahoma %s\nimageformats %s\n", qPrintable(faces),
                        qPrintable(LoadedImageFormatPlugins().join(',')));
            std::fflush(stdout);
            QCoreApplication::quit();
          },
          Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool FReported = false;
};

}  // namespace

int main(int argc, char** argv) {
  belvane::TRunHooks hooks;
  hooks.CustomerWindowCreated = [](belvane::TfrmCustomer& window) {
    window.installEventFilter(new TFirstPaintReport(&window));
  };
  const belvane::TProgramCommands commands;
  return belvane::RunBelvane(argc, argv, commands.Commands(), hooks);
}
