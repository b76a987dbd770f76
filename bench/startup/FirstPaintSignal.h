// How a start-up probe tells the benchmark's driver that its window is on
// the screen: at the window's first paint event one byte goes down the pipe
// the driver handed over, and the program is asked to quit. The driver's
// clock stops at that byte; what the program does while it shuts down is
// not part of the measured start.
#pragma once

#include <QObject>

class QEvent;

namespace belvane::bench {

// The environment variable that carries the pipe's descriptor number.
inline constexpr const char* kPaintDescriptorVariable = "BELVANE_BENCH_PAINT_FD";

// The descriptor named by the environment; -1 (after saying why on the error
// stream) when it is missing or not a number.
int PaintDescriptorFromEnvironment();

class TFirstPaintSignal : public QObject {
 public:
  // Watches window from now on; the signal is a child of window and goes
  // with it.
  static void Install(QObject& window, int descriptor);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TFirstPaintSignal(QObject& window, int descriptor);

  int FDescriptor;
  bool FSent = false;
};

}  // namespace belvane::bench
