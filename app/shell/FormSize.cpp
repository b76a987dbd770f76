#include "app/shell/FormSize.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <string>

#include "app/widgets/Guarded.h"
#include "app/widgets/IniFile.h"
#include "app/widgets/WindowCentring.h"

namespace belvane {
namespace {

constexpr std::uint32_t kVersion = 0x01010001;

QWidget* PlaceableOwner(QWidget* owner) {
  if (owner == nullptr || !owner->isWindow()) throw EFormSizeError("Control parent must be a form!");
  // Two components would fight over one section and one window.
  if (owner->findChild<TFormSize*>(QString(), Qt::FindDirectChildrenOnly) != nullptr)
    throw EFormSizeError("The form already contains a TFormSize component");
  return owner;
}

TPlacementRect ToPlacement(const QRect& rect) {
  return {rect.x(), rect.y(), rect.x() + rect.width(), rect.y() + rect.height()};
}

QRect ToQRect(const TPlacementRect& rect) { return QRect(rect.Left, rect.Top, rect.Width(), rect.Height()); }

// The rectangle the window has when it is neither maximised nor full
// screen, which is the one worth keeping.
TPlacementRect NormalBounds(const QWidget& window) {
  if (window.isMaximized() || window.isFullScreen()) {
    const QRect normal = window.normalGeometry();
    if (normal.isValid()) return ToPlacement(normal);
  }
  return ToPlacement(window.geometry());
}

// Takes both flags as set for one load or save, and puts them back however
// it ends.
class TBothFlagsSet {
 public:
  TBothFlagsSet(bool& position, bool& size) : FPosition(position), FSize(size), FWasPosition(position), FWasSize(size) {
    FPosition = FSize = true;
  }
  ~TBothFlagsSet() {
    FPosition = FWasPosition;
    FSize = FWasSize;
  }
  TBothFlagsSet(const TBothFlagsSet&) = delete;
  TBothFlagsSet& operator=(const TBothFlagsSet&) = delete;

 private:
  bool& FPosition;
  bool& FSize;
  bool FWasPosition;
  bool FWasSize;
};

}  // namespace

TFormSize::TFormSize(QWidget* owner, const std::string& appDir)
    : QObject(PlaceableOwner(owner)),
      FOwner(*owner),
      FSaveName(appDir + "FORM.INI"),
      FSaveKey(owner->objectName().toStdString()),
      FScreenSize([owner] {
        const QScreen* screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
        return screen ? screen->size() : QSize();
      }),
      FIdentity(ReadMachineIdentity) {
  FOwner.installEventFilter(this);
}

TFormSize::~TFormSize() { FOwner.removeEventFilter(this); }

std::string TFormSize::GetVersion() const {
  return std::to_string(kVersion >> 24) + "." + std::to_string((kVersion >> 16) & 0xFF) + "." +
         std::to_string((kVersion >> 8) & 0xFF) + "." + std::to_string(kVersion & 0xFF);
}

void TFormSize::SetScreenSize(std::function<QSize()> screenSize) { FScreenSize = std::move(screenSize); }

void TFormSize::SetMachineIdentity(std::function<TMachineIdentity()> identity) { FIdentity = std::move(identity); }

void TFormSize::Loaded() {
  if (FSavePosition) ReadPlacement();
}

void TFormSize::LoadPlacement() {
  TBothFlagsSet both(FSavePosition, FSaveSize);
  ReadPlacement();
}

void TFormSize::SavePlacement() {
  TBothFlagsSet both(FSavePosition, FSaveSize);
  WritePlacement();
}

std::string TFormSize::PlacementSection() const {
  std::string section = FSaveKey;
  if (FSaveUser || FSaveMachine) {
    const TMachineIdentity identity = FIdentity();
    if (FSaveUser) section += "-" + identity.UserName;
    if (FSaveMachine) section += "-" + identity.MachineName;
  }
  return section;
}

void TFormSize::ReadPlacement() {
  if (FSaveName.empty() || FSaveKey.empty()) return;
  const TIniFile ini(FSaveName);
  const std::string section = PlacementSection();
  const TPlacementRect current = NormalBounds(FOwner);
  TPlacementRect rect = current;
  if (FSavePosition) {
    rect.Left = ini.ReadInteger(section, "Left", rect.Left);
    rect.Top = ini.ReadInteger(section, "Top", rect.Top);
  }
  if (FSaveSize) {
    rect.Right = ini.ReadInteger(section, "Right", rect.Right);
    rect.Bottom = ini.ReadInteger(section, "Bottom", rect.Bottom);
  } else {
    rect.Right = rect.Left + current.Width();
    rect.Bottom = rect.Top + current.Height();
  }
  const bool maximized = FSaveSize ? ini.ReadBool(section, "Maximized", FOwner.isMaximized()) : FOwner.isMaximized();

  // A window never placed from the file is centred as it is first shown:
  // only then has its layout given it the size it opens at. A size
  // without a position is no placement: the window keeps its own.
  const bool storedPosition = FSavePosition && ini.ReadString(section, "Left", {}) != "" &&
                              ini.ReadString(section, "Top", {}) != "";
  if (storedPosition) FPlaced = true;
  if (!FPlaced) {
    FCentreWhenShown = true;
    if (maximized) FOwner.setWindowState(FOwner.windowState() | Qt::WindowMaximized);
    return;
  }
  // A rectangle without area would hide the window and be saved so again.
  if (HasArea(rect)) {
    const QSize screen = FScreenSize();
    rect = FitPlacement(rect, screen.width(), screen.height());
  } else {
    rect = current;
  }
  // The normal rectangle is set first and the window maximised over it, so
  // restoring a maximised window brings back the rectangle it was saved with.
  FOwner.setWindowState(FOwner.windowState() & ~Qt::WindowMaximized);
  FOwner.setGeometry(ToQRect(rect));
  if (maximized) FOwner.setWindowState(FOwner.windowState() | Qt::WindowMaximized);
}

void TFormSize::WritePlacement() {
  if (FSaveName.empty() || FSaveKey.empty()) return;
  const TPlacementRect rect = NormalBounds(FOwner);
  // One rewrite of the file for all the keys: each rewrite waits for the
  // disk, and a window closing would wait for five.
  TIniFile::TKeyValues values;
  if (FSavePosition) {
    values.emplace_back("Left", std::to_string(rect.Left));
    values.emplace_back("Top", std::to_string(rect.Top));
  }
  if (FSaveSize) {
    values.emplace_back("Right", std::to_string(rect.Right));
    values.emplace_back("Bottom", std::to_string(rect.Bottom));
    values.emplace_back("Maximized", FOwner.isMaximized() ? "1" : "0");
  }
  TIniFile(FSaveName).WriteStrings(PlacementSection(), values);
}

bool TFormSize::eventFilter(QObject* watched, QEvent* event) {
  // Placed as it first shows: centred, when no placement was read.
  if (watched == &FOwner && event->type() == QEvent::Show && !FPlaced) {
    FPlaced = true;
    if (FCentreWhenShown) RunGuarded([this] { CentreWindow(FOwner); });
  }
  // A spontaneous hide is the desktop minimising the window, not the
  // program closing it.
  if (watched == &FOwner && event->type() == QEvent::Hide && !event->spontaneous() && FSavePosition)
    RunGuarded([this] { WritePlacement(); });
  return false;
}

}  // namespace belvane
