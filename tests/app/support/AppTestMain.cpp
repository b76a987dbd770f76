// The application tests' main. It makes the process headless and
// independent of the machine before Qt starts: the offscreen platform, the C
// locale, and a home and runtime folder of its own, so a binary run by hand
// behaves as it does under CTest and never touches the user's files.
//
// The offscreen screen is 800 x 800 pixels. A test that needs another size
// runs this binary again (ChildRun.h) with BELVANE_TEST_SCREEN set to
// <width>x<height>: that process has one screen of that size.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <cstdio>
#include <fstream>
#include <string>

#include "support/CaseGuards.h"
#include "support/TempDir.h"

// Read by the leak checker when it starts; LSAN_OPTIONS still overrides it.
// The list names only allocations that the font and GLib libraries under Qt
// keep for the life of the process.
extern "C" __attribute__((used)) const char* __lsan_default_options() {
  return "suppressions=" BELVANE_LSAN_SUPPRESSIONS;
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("LC_ALL", "C", 1);
  // Made with mode 0700, which Qt demands of a runtime folder.
  belvane::testing::TempDir home;
  belvane::testing::TempDir runtime;
  setenv("BELVANE_HOME", home.Path().c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  int width = 0;
  int height = 0;
  if (const char* screen = getenv("BELVANE_TEST_SCREEN");
      screen != nullptr && std::sscanf(screen, "%dx%d", &width, &height) == 2 && width > 0 && height > 0) {
    const std::string config = runtime.File("screen.json");
    std::ofstream(config) << R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": )" << width
                          << R"(, "height": )" << height
                          << R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
  }

  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  belvane::testing::InstallCaseGuards();
  return RUN_ALL_TESTS();
}
