/*
 * Checks the component that keeps a window's position, size and maximised state in a section of an
 * INI file. Tests write such a file, have a window read it and compare the geometry, or move a
 * window, have it saved and compare the file's text. Right and Bottom are stored as edges, left
 * plus width and top plus height, so sizes come back by subtraction. Closing a window saves as
 * well, so a file may change without a direct call. Keys that are missing fall back to what the
 * window has at that moment, which makes the order of loads matter.
 */
#include "app/shell/FormSize.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/widgets/IniFile.h"
#include "app/support/AppEnvironment.h"
#include "app/support/HookedErrors.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

// GoogleTest builds a new fixture, and with it a new TAppEnvironment, for each test. Both INI
// files are named inside its home folder.
class FormSizeTest : public ::testing::Test {
 protected:
  std::string AppDir() const { return Environment.Home().string() + "/"; }
  std::string FormIni() const { return AppDir() + "FORM.INI"; }
  std::string SettingsIni() const { return AppDir() + "belvane.ini"; }

  static void WriteFile(const std::string& name, const std::string& text) { std::ofstream(name) << text; }
  static std::string ReadFile(const std::string& name) {
    std::ifstream in(name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // A window named Name with a placement component on a 1,280 x 1,024
  // screen, SaveKey Key.
  struct TPlaced {
    std::unique_ptr<QWidget> Window;
    // The window owns this as its child object, so the pointer is good only while Window lives.
    TFormSize* Placement;
  };
  TPlaced Place(const std::string& key, QRect bounds = QRect(10, 20, 300, 200)) {
    auto window = std::make_unique<QWidget>();
    // The name has to be set before the component is built, which takes its first key from it.
    window->setObjectName("frmWindow");
    window->setGeometry(bounds);
    auto* placement = new TFormSize(window.get(), AppDir());
    // A fixed screen size keeps the fitted rectangles the same on whatever display runs the tests.
    placement->SetScreenSize([] { return QSize(1280, 1024); });
    placement->SetSaveKey(key);
    return {std::move(window), placement};
  }

  testing::TAppEnvironment Environment;
};

TEST_F(FormSizeTest, OnlyAWindowWithoutOneCanCarryAPlacementComponent) {
  QWidget window;
  QWidget child(&window);
  struct TCase {
    const char* What;
    QWidget* Owner;
    const char* Message;
  };
  // The one component the window may carry; the third case below is refused because of it.
  auto* first = new TFormSize(&window, AppDir());
  for (const TCase& c : {TCase{"no owner", nullptr, "Control parent must be a form!"},
                         TCase{"a control inside a window", &child, "Control parent must be a form!"},
                         TCase{"a second one", &window, "The form already contains a TFormSize component"}}) {
    try {
      new TFormSize(c.Owner, AppDir());
      ADD_FAILURE() << c.What << ": no error";
    } catch (const EFormSizeError& e) {
      EXPECT_STREQ(e.what(), c.Message) << c.What;
    }
  }
  // The refused ones left nothing behind on the window.
  EXPECT_EQ(window.findChildren<TFormSize*>(), QList<TFormSize*>{first});
}

TEST_F(FormSizeTest, StartsWithFormIniInTheHomeFolderAndTheWindowsName) {
  QWidget window;
  window.setObjectName("frmCities");
  TFormSize placement(&window, AppDir());
  EXPECT_TRUE(placement.GetSavePosition());
  EXPECT_TRUE(placement.GetSaveSize());
  EXPECT_FALSE(placement.GetSaveUser());
  EXPECT_FALSE(placement.GetSaveMachine());
  EXPECT_EQ(placement.GetSaveName(), FormIni());
  EXPECT_EQ(placement.GetSaveKey(), "frmCities");
  EXPECT_EQ(placement.GetVersion(), "1.1.0.1");
}

TEST_F(FormSizeTest, SectionCarriesTheUserAndMachineNamesAsAsked) {
  TPlaced placed = Place("Main Form");
  placed.Placement->SetMachineIdentity([] { return TMachineIdentity{"Ann", "shop-pc"}; });
  struct TCase {
    bool User, Machine;
    const char* Section;
  };
  // The key comes first, then the user, then the machine, joined by hyphens whichever parts are
  // asked for.
  for (const TCase& c : {TCase{false, false, "Main Form"}, TCase{true, false, "Main Form-Ann"},
                         TCase{false, true, "Main Form-shop-pc"}, TCase{true, true, "Main Form-Ann-shop-pc"}}) {
    placed.Placement->SetSaveUser(c.User);
    placed.Placement->SetSaveMachine(c.Machine);
    EXPECT_EQ(placed.Placement->PlacementSection(), c.Section);
  }
  // The names reach the file: a save and a load use the same section.
  placed.Placement->SetSaveUser(true);
  placed.Placement->SetSaveMachine(false);
  placed.Placement->SavePlacement();
  // The window starts at left 10 and is 300 wide, so its stored right edge is 310.
  EXPECT_EQ(TIniFile(FormIni()).ReadInteger("Main Form-Ann", "Right", 0), 310);
}

TEST_F(FormSizeTest, MachineIdentityNamesThisMachine) {
  const TMachineIdentity identity = ReadMachineIdentity();
  char host[256] = {};
  // The array starts zeroed and its last byte is withheld from the call, so the name ends in a
  // null even if it is cut short.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(identity.MachineName, host);
  EXPECT_FALSE(identity.UserName.empty());
}

TEST_F(FormSizeTest, LoadedTakesTheStoredPlacementFittedToTheScreen) {
  struct TCase {
    const char* What;
    const char* Stored;  // the keys of section "City Form"
    QRect Bounds;        // the window's normal bounds afterwards
    bool Maximized;
  };
  // The window starts at (10, 20) sized 300 x 200.
  for (const TCase& c : {
           TCase{"all keys", "Left=40\nTop=50\nRight=440\nBottom=350\nMaximized=0\n", QRect(40, 50, 400, 300), false},
           TCase{"wider than the screen", "Left=0\nTop=0\nRight=1600\nBottom=600\n", QRect(-320, 0, 1600, 600), false},
           TCase{"top above the screen", "Left=100\nTop=-300\nRight=500\nBottom=100\n", QRect(100, 0, 400, 400),
                 false},
           TCase{"wholly left of the screen", "Left=-900\nTop=10\nRight=-100\nBottom=310\n", QRect(0, 10, 800, 300),
                 false},
           TCase{"only the position", "Left=70\nTop=80\n", QRect(70, 80, 240, 140), false},
           TCase{"no width: the window keeps its bounds", "Left=100\nTop=100\nRight=100\nBottom=400\nMaximized=1\n",
                 QRect(10, 20, 300, 200), true},
           TCase{"right of left: the window keeps its bounds", "Left=500\nTop=100\nRight=200\nBottom=400\n",
                 QRect(10, 20, 300, 200), false},
           TCase{"maximised", "Left=40\nTop=50\nRight=440\nBottom=350\nMaximized=1\n", QRect(40, 50, 400, 300), true},
       }) {
    WriteFile(FormIni(), std::string("[City Form]\n") + c.Stored);
    TPlaced placed = Place("City Form");
    placed.Placement->Loaded();
    EXPECT_EQ(placed.Window->isMaximized(), c.Maximized) << c.What;
    // The normal bounds can be read from geometry() only once the maximised state is cleared.
    if (placed.Window->isMaximized()) placed.Window->setWindowState(Qt::WindowNoState);
    EXPECT_EQ(placed.Window->geometry(), c.Bounds) << c.What;
  }
}

// Left where it was built, a window would open in the screen's corner over
// the main window. It is centred as it first shows, with the size its
// layout gives it only then.
TEST_F(FormSizeTest, WithNoStoredPositionTheWindowIsCentredAsItFirstShows) {
  // No screen size is injected in the first two parts, so the real primary screen is the measure.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // A dialog of the main window, as the program's are: until it is laid
  // out it is a small box at the corner of its owner.
  QWidget owner;
  // Left and Top are both needed for a stored position: a size alone, or Left alone, still leaves
  // the window to be centred.
  for (const char* stored : {"", "[City Form]\n", "[City Form]\nRight=330\nBottom=220\n", "[City Form]\nLeft=5\n"}) {
    WriteFile(FormIni(), stored);
    auto window = std::make_unique<QDialog>(&owner);
    window->setObjectName("frmWindow");
    auto* layout = new QVBoxLayout(window.get());
    auto* content = new QWidget;
    // The fixed content makes the laid-out dialog at least 420 wide, far from its size before
    // layout. Centring by the earlier size would miss the middle.
    content->setFixedSize(420, 310);
    layout->addWidget(content);
    auto* placement = new TFormSize(window.get(), AppDir());
    placement->SetSaveKey("City Form");
    placement->Loaded();
    window->show();
    const QRect frame = window->frameGeometry();
    EXPECT_GE(window->width(), 420) << stored;
    // One pixel of slack covers rounding when the frame and the screen differ in size by an odd
    // number.
    EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1) << stored;
    EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), 1) << stored;
    // Shown again, it stays where it was put.
    window->move(40, 50);
    const QRect moved = window->geometry();
    window->hide();
    placement->SetSavePosition(false);
    window->show();
    EXPECT_EQ(window->geometry(), moved) << stored;
  }
  // A window the screen cannot hold is kept inside it, shrunk to it.
  {
    WriteFile(FormIni(), "");
    auto window = std::make_unique<QWidget>();
    // Larger than the screen both ways, so moving it could not be enough.
    window->resize(screen.width() + 300, screen.height() + 100);
    auto* placement = new TFormSize(window.get(), AppDir());
    placement->SetSaveKey("City Form");
    placement->Loaded();
    window->show();
    EXPECT_TRUE(screen.contains(window->frameGeometry()));
  }
  // Once shown (or placed from the file), a read with nothing stored
  // leaves the window where it is.
  WriteFile(FormIni(), "");
  TPlaced placed = Place("City Form", QRect(0, 0, 300, 200));
  placed.Placement->Loaded();
  placed.Window->show();
  placed.Window->move(40, 50);
  const QRect moved = placed.Window->geometry();
  placed.Placement->SetSaveName(SettingsIni());
  // The settings file is not written in this test: a file that does not exist reads as one with
  // nothing stored, without an error.
  placed.Placement->LoadPlacement();
  EXPECT_EQ(placed.Window->geometry(), moved);
}

TEST_F(FormSizeTest, OnlyThePartsAskedForAreReadAndWritten) {
  WriteFile(FormIni(), "[Key]\nLeft=40\nTop=50\nRight=440\nBottom=350\nMaximized=1\n");
  {
    TPlaced placed = Place("Key");
    placed.Placement->SetSavePosition(false);
    placed.Placement->Loaded();  // reads nothing without SavePosition
    EXPECT_EQ(placed.Window->geometry(), QRect(10, 20, 300, 200));
    EXPECT_FALSE(placed.Window->isMaximized());
  }
  {
    TPlaced placed = Place("Key");
    placed.Placement->SetSaveSize(false);
    // Maximized belongs to the size, so the stored 1 is ignored here along with Right and Bottom.
    placed.Placement->ReadPlacement();  // the position, at the window's own size
    EXPECT_EQ(placed.Window->geometry(), QRect(40, 50, 300, 200));
    EXPECT_FALSE(placed.Window->isMaximized());
    placed.Window->setGeometry(1, 2, 30, 40);
    placed.Placement->WritePlacement();
    // Writing the position replaces two keys and leaves the other three as they were, even though
    // Right and Bottom no longer fit the window.
    EXPECT_EQ(ReadFile(FormIni()), "[Key]\nLeft=1\nTop=2\nRight=440\nBottom=350\nMaximized=1\n");
    placed.Placement->SetSavePosition(false);
    placed.Placement->SetSaveSize(true);
    placed.Placement->WritePlacement();
    // The size is still written as edges: 1 + 30 = 31 and 2 + 40 = 42.
    EXPECT_EQ(ReadFile(FormIni()), "[Key]\nLeft=1\nTop=2\nRight=31\nBottom=42\nMaximized=0\n");
    // Both at once, and the flags as they were afterwards.
    placed.Window->setGeometry(5, 6, 70, 80);
    // SavePosition is off at this point, yet SavePlacement writes all five keys and then puts the
    // flags back. The edges are 5 + 70 = 75 and 6 + 80 = 86.
    placed.Placement->SavePlacement();
    EXPECT_EQ(ReadFile(FormIni()), "[Key]\nLeft=5\nTop=6\nRight=75\nBottom=86\nMaximized=0\n");
    EXPECT_FALSE(placed.Placement->GetSavePosition());
    EXPECT_TRUE(placed.Placement->GetSaveSize());
  }
}

TEST_F(FormSizeTest, NothingIsReadOrWrittenWithoutAFileOrAKey) {
  // The section bears the window's own name, so an empty key that fell back to that name would
  // move the window and fail the test.
  WriteFile(FormIni(), "[frmWindow]\nLeft=40\nTop=50\nRight=440\nBottom=350\n");
  // The first pass has a key but no file name, the second the default file but an empty key.
  for (bool emptyName : {true, false}) {
    TPlaced placed = Place("");
    if (emptyName) {
      placed.Placement->SetSaveName("");
      placed.Placement->SetSaveKey("frmWindow");
    }
    placed.Placement->LoadPlacement();
    EXPECT_EQ(placed.Window->geometry(), QRect(10, 20, 300, 200));
    placed.Placement->SavePlacement();
  }
  EXPECT_EQ(ReadFile(FormIni()), "[frmWindow]\nLeft=40\nTop=50\nRight=440\nBottom=350\n");
}

TEST_F(FormSizeTest, AMaximisedWindowComesBackMaximisedOverItsNormalRectangle) {
  {
    TPlaced placed = Place("Main Form", QRect(100, 120, 500, 300));
    placed.Window->show();
    placed.Window->showMaximized();
    ASSERT_TRUE(placed.Window->isMaximized());
    placed.Window->close();  // closing saves
  }
  // The edges come from the normal rectangle, 100 + 500 = 600 and 120 + 300 = 420, and not from
  // the maximised one.
  EXPECT_EQ(ReadFile(FormIni()), "[Main Form]\nLeft=100\nTop=120\nRight=600\nBottom=420\nMaximized=1\n");

  // Starts with other bounds, so the rectangle checked at the end can have come only from the
  // file.
  TPlaced placed = Place("Main Form", QRect(0, 0, 50, 50));
  placed.Placement->Loaded();
  placed.Window->show();
  EXPECT_TRUE(placed.Window->isMaximized());
  placed.Window->showNormal();
  EXPECT_EQ(placed.Window->geometry(), QRect(100, 120, 500, 300));
}

TEST_F(FormSizeTest, WindowsWithOneKeyShareOnePlacementInFormIni) {
  {
    TPlaced cities = Place("City Form");
    cities.Window->show();
    cities.Window->setGeometry(30, 40, 320, 240);
    // The window is hidden and then destroyed, never closed, and its placement must still reach
    // the file.
    cities.Window->hide();
  }
  ASSERT_TRUE(std::filesystem::exists(FormIni()));
  TPlaced states = Place("City Form");
  states.Placement->Loaded();
  EXPECT_EQ(states.Window->geometry(), QRect(30, 40, 320, 240));
}

TEST_F(FormSizeTest, ASecondFileFallsBackToTheFirstForEachKeyItLacks) {
  const std::vector<std::string> keys = {"Left", "Top", "Right", "Bottom", "Maximized"};
  // FORM.INI places the window at (11, 22)-(333, 444) maximised; the
  // settings file at (55, 66)-(777, 888) not maximised, less one key.
  for (const std::string& missing : keys) {
    WriteFile(FormIni(), "[Invoice Form]\nLeft=11\nTop=22\nRight=333\nBottom=444\nMaximized=1\n");
    const std::vector<std::string> second = {"Left=55", "Top=66", "Right=777", "Bottom=888", "Maximized=0"};
    std::string text = "[Invoice Form]\n";
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] != missing) text += second[i] + "\n";
    WriteFile(SettingsIni(), text);

    TPlaced placed = Place("Invoice Form");
    placed.Placement->Loaded();
    // The second read starts from the window as the first left it. Without Right, for example, the
    // window spans from 55 to the 333 of the first file and is 278 wide. The window is maximised
    // by then, so the edges it falls back to must be those of its normal rectangle.
    placed.Placement->SetSaveName(SettingsIni());
    placed.Placement->LoadPlacement();

    // Has to be taken before the next statement clears the state.
    const bool maximized = placed.Window->isMaximized();
    placed.Window->setWindowState(Qt::WindowNoState);
    const QRect r = placed.Window->geometry();
    EXPECT_EQ(r.left(), missing == "Left" ? 11 : 55) << missing;
    EXPECT_EQ(r.top(), missing == "Top" ? 22 : 66) << missing;
    EXPECT_EQ(r.left() + r.width(), missing == "Right" ? 333 : 777) << missing;
    EXPECT_EQ(r.top() + r.height(), missing == "Bottom" ? 444 : 888) << missing;
    // The first file's 1 survives only when the second has no Maximized key; otherwise the stored
    // 0 ends the maximised state.
    EXPECT_EQ(maximized, missing == "Maximized") << missing;
  }
}

TEST_F(FormSizeTest, ClosingSavesUnlessPositionsAreNotKept) {
  for (bool savePosition : {true, false}) {
    // Removed on each pass, so that a file found afterwards was written by this window. SaveSize
    // stays on in both passes: SavePosition alone decides whether closing saves.
    std::filesystem::remove(FormIni());
    TPlaced placed = Place("Product Form");
    placed.Placement->SetSavePosition(savePosition);
    placed.Window->show();
    placed.Window->close();
    EXPECT_EQ(std::filesystem::exists(FormIni()), savePosition);
  }
}

TEST_F(FormSizeTest, AFailedSaveOnCloseIsReportedNotThrownIntoQt) {
  std::vector<std::string> reported;
  // Errors raised while the window closes are gathered here, because an exception must not pass
  // through Qt's event handling.
  testing::CollectHookedErrors(reported);
  // The folder named in this path is not there, so the file cannot be created.
  const std::string unwritable = AppDir() + "missing/belvane.ini";
  TPlaced placed = Place("Main Form");
  placed.Placement->SetSaveName(unwritable);
  placed.Window->show();
  placed.Window->close();
  // One close gives one report, and that report names the file.
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find(unwritable), std::string::npos) << reported[0];
  // Called directly, the same failure is thrown to the caller.
  EXPECT_THROW(placed.Placement->SavePlacement(), EIniFileError);

  // A placement file that cannot be read is not taken for a missing one,
  // and the failed load leaves the flags as they were.
  placed.Placement->SetSaveName(AppDir());
  // Both flags are turned off first, so that a load which switched them on and then failed without
  // restoring them would be noticed.
  placed.Placement->SetSavePosition(false);
  placed.Placement->SetSaveSize(false);
  EXPECT_THROW(placed.Placement->LoadPlacement(), EIniFileError);
  EXPECT_FALSE(placed.Placement->GetSavePosition());
  EXPECT_FALSE(placed.Placement->GetSaveSize());
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
