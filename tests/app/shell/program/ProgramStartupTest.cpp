// The program started as its main starts it, in a process of its own under
// the offscreen platform: it paints its customer window with every face that
// window draws with registered, and without the image-format plugins that a
// start does not need.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/shell/AppFonts.h"
#include "app/support/AppDataFolder.h"
#include "app/support/AppEnvironment.h"
#include "app/widgets/IniFile.h"
#include "tests/app/shell/program/ProgramProcess.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// A start that has not painted by then hangs.
constexpr int kStartupPaintTimeoutMs = 60'000;

TEST(ProgramStartup, PaintsTheCustomerWindowWithItsFacesAndNoImagePlugins) {
  TAppEnvironment environment;
  TAppDataFolder data;
  data.AddRow("user", {{"UserID", "Seller01"}, {"Name", "Ann Seller"}});
  data.AddRow("customer", {{"CustomerID", "C0000001"}, {"FirstName", "Ann"}, {"LastName", "Adams"}});
  TIniFile((environment.Home() / "belvane.ini").string()).WriteString("General", "Data", data.Directory());

  const TStartupReport report = RunStartCheck(BELVANE_START_CHECK, kStartupPaintTimeoutMs);
  EXPECT_EQ(report.ExitStatus, 0);
  ASSERT_EQ(report.Lines.size(), 3u);
  EXPECT_EQ(report.Lines[0], "painted");
  // The regular face draws every text; the bold one measures the grids'
  // header sections (Qt sizes them for bold titles), so both are there
  // before the first paint.
  if (std::filesystem::exists(std::string(TahomaFolder) + "tahomabd.ttf")) {
    EXPECT_EQ(report.Lines[1], "tahoma Bold,Regular");
  }
  // The picture readers load on first use, after the window is on the
  // screen.
  EXPECT_EQ(report.Lines[2], "imageformats ");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
