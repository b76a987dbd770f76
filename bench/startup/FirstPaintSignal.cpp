#include "bench/startup/FirstPaintSignal.h"

#include <errno.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace belvane::bench {

int PaintDescriptorFromEnvironment() {
  const char* value = std::getenv(kPaintDescriptorVariable);
  char* end = nullptr;
  const long descriptor = value != nullptr ? std::strtol(value, &end, 10) : -1;
  if (value == nullptr || *value == '\0' || *end != '\0' || descriptor < 0) {
    std::fprintf(stderr, "%s must name the descriptor of the start-up benchmark's pipe\n", kPaintDescriptorVariable);
    return -1;
  }
  return static_cast<int>(descriptor);
}

void TFirstPaintSignal::Install(QObject& window, int descriptor) {
  window.installEventFilter(new TFirstPaintSignal(window, descriptor));
}

TFirstPaintSignal::TFirstPaintSignal(QObject& window, int descriptor) : QObject(&window), FDescriptor(descriptor) {}

bool TFirstPaintSignal::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Paint || FSent) return QObject::eventFilter(watched, event);
  FSent = true;
  const char byte = 'P';
  ssize_t written;
  do {
    written = ::write(FDescriptor, &byte, 1);
  } while (written < 0 && errno == EINTR);
  ::close(FDescriptor);
  // Queued, so that it also ends a loop that is not running yet: the first
  // paint may come before the program enters its event loop.
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
  // The window still paints; the byte only records when it began to.
  return false;
}

}  // namespace belvane::bench
