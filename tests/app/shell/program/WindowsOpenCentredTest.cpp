// Every window the program places on the screen, opened through the program
// with no placement stored, on a screen of 1600 x 1000 and on one of
// 1366 x 768: the window lies inside the screen's available area and its
// centre within 20 pixels of the screen's centre (the about box: of the
// main window's). The customer window is the main window's child, at the
// top-left corner of its client area.
//
// The offscreen platform takes its screen's size when the process starts,
// so each size runs in a process of its own: the test runs this binary
// again with the size in BELVANE_TEST_SCREEN (see AppTestMain.cpp).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QScreen>
#include <cstdlib>
#include <iostream>
#include <string>

#include "EveryWindow.h"
#include "app/support/ChildRun.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

constexpr char kScreenVariable[] = "BELVANE_TEST_SCREEN";
// A child that has not finished by then hangs.
constexpr int kChildTimeoutMs = 300'000;

// This test binary run again with Filter, on a screen of Size ("1600x1000").
// The child runs only what the filter names, whatever shards and reports
// the parent was asked for.
TChildRun RunOnScreen(const std::string& size, const std::string& filter) {
  TChildOptions options;
  options.Arguments = {"--gtest_filter=" + filter};
  options.Set = {{kScreenVariable, size}};
  options.Unset = {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_OUTPUT", "GTEST_FILTER"};
  options.WithErrors = true;
  options.TimeoutMs = kChildTimeoutMs;
  return RunChild("/proc/self/exe", options);
}

TEST(WindowsOpenCentred, OnEachScreenSize) {
  if (std::getenv(kScreenVariable) != nullptr) GTEST_SKIP() << "run by the parent test only";
  for (const char* size : {"1600x1000", "1366x768"}) {
    SCOPED_TRACE(size);
    const TChildRun run = RunOnScreen(size, "WindowsOnThisScreen.*");
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    // The check ran, on the screen asked for, and was not skipped.
    EXPECT_NE(run.Output.find("[  PASSED  ] 1 test."), std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.find("SKIPPED"), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find(std::string("screen ") + size), std::string::npos) << run.Output;
  }
}

// Each window of the walk inside the screen's available area, its centre
// within 20 pixels of the screen's centre (or of its owner's).
class WindowsOnThisScreen : public EveryWindowFixture {
 protected:
  QRect Area() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

  void ExpectPlaced(const QWidget& window, const std::string& name, const QWidget* centredOn) const {
    const QRect frame = window.frameGeometry();
    const QRect around = centredOn != nullptr ? centredOn->frameGeometry() : Area();
    const QPoint centre(around.x() + around.width() / 2, around.y() + around.height() / 2);
    const QPoint own(frame.x() + frame.width() / 2, frame.y() + frame.height() / 2);
    EXPECT_TRUE(Area().contains(frame)) << name << " at " << frame.x() << "," << frame.y() << " " << frame.width()
                                        << "x" << frame.height();
    EXPECT_LE(std::abs(own.x() - centre.x()), 20) << name << " centred at x " << own.x() << ", not " << centre.x();
    EXPECT_LE(std::abs(own.y() - centre.y()), 20) << name << " centred at y " << own.y() << ", not " << centre.y();
  }
};

TEST_F(WindowsOnThisScreen, OpenCentredInsideTheScreen) {
  const char* size = std::getenv(kScreenVariable);
  if (size == nullptr) GTEST_SKIP() << "runs in a process of its own on each screen size (WindowsOpenCentred)";
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  std::cout << "screen " << screen.width() << "x" << screen.height() << std::endl;
  ASSERT_EQ(std::to_string(screen.width()) + "x" + std::to_string(screen.height()), size);

  const int checked = OpenEveryWindow([this](QWidget& window, const std::string& name, const QWidget* centredOn) {
    ExpectPlaced(window, name, centredOn);
    auto* main = qobject_cast<TfrmMain*>(&window);
    if (main == nullptr) return;
    EXPECT_EQ(main->size(), QSize(800, 575));
    // The customer window is the main window's child, at the top-left
    // corner of its client area.
    auto* customer = qobject_cast<TfrmCustomer*>(main->Child());
    ASSERT_NE(customer, nullptr);
    auto* child = qobject_cast<QMdiSubWindow*>(customer->parentWidget());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->geometry().topLeft(), QPoint(0, 0));
  });
  // Every window above was looked at.
  EXPECT_EQ(checked, 25);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
