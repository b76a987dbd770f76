// A window's placement (position, size and maximised state) kept in an INI
// file: read when the window has been built, written when it closes.
//
// A TFormSize belongs to the window it places and watches it, as the window's
// own event filter, for as long as it lives. Windows call Loaded() once their
// controls are built and before their creation steps; a window that then
// points SaveName at another file calls LoadPlacement() again, so a value
// missing from the second file keeps the one read from the first.
//
// A window read with no stored position is centred on the main window's
// screen as it is first shown, with the size its layout gives it then.
//
// INI layout: section SaveKey [+ "-" + user name] [+ "-" + machine name];
// keys Left, Top, Right, Bottom (the window's normal, not maximised, bounds
// in screen pixels; Right and Bottom just past the window) and Maximized
// (1 or 0). The bounds are the window's own, without the frame the desktop
// draws around it, so a window comes back the same size whatever frame the
// desktop gives it.
#pragma once

#include <QObject>
#include <QSize>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "app/shell/MachineIdentity.h"
#include "app/shell/PlacementRect.h"

class QWidget;

namespace belvane {

// A placement component put on something that cannot carry one.
class EFormSizeError : public std::runtime_error {
 public:
  explicit EFormSizeError(const std::string& message) : std::runtime_error(message) {}
};

class TFormSize : public QObject {
  Q_OBJECT

 public:
  // Places Owner, a window. The placement file is FORM.INI in AppDir (a
  // folder ending in "/") until SaveName changes it; the section's base name
  // is the window's object name until SaveKey changes it. Raises
  // EFormSizeError "Control parent must be a form!" when Owner is not a
  // window, and "The form already contains a TFormSize component" when it
  // already carries one.
  TFormSize(QWidget* owner, const std::string& appDir);
  // Stops watching the window.
  ~TFormSize() override;
  TFormSize(const TFormSize&) = delete;
  TFormSize& operator=(const TFormSize&) = delete;

  // Whether the position (Left, Top) is restored and saved, and whether the
  // window saves its placement when it closes. Default true.
  bool GetSavePosition() const { return FSavePosition; }
  void SetSavePosition(bool value) { FSavePosition = value; }
  // Whether the size (Right, Bottom) and the maximised state are restored
  // and saved. Default true.
  bool GetSaveSize() const { return FSaveSize; }
  void SetSaveSize(bool value) { FSaveSize = value; }
  // Whether the section name carries the login name, the host name. Default
  // false.
  bool GetSaveUser() const { return FSaveUser; }
  void SetSaveUser(bool value) { FSaveUser = value; }
  bool GetSaveMachine() const { return FSaveMachine; }
  void SetSaveMachine(bool value) { FSaveMachine = value; }
  // The placement file; empty: nothing is read or written.
  const std::string& GetSaveName() const { return FSaveName; }
  void SetSaveName(const std::string& value) { FSaveName = value; }
  // The section's base name; empty: nothing is read or written.
  const std::string& GetSaveKey() const { return FSaveKey; }
  void SetSaveKey(const std::string& value) { FSaveKey = value; }
  // The component's version, "1.1.0.1".
  std::string GetVersion() const;

  // The screen the placement is fitted to; default: the size of the
  // window's screen.
  void SetScreenSize(std::function<QSize()> screenSize);
  // Where the user and machine names come from; default: this machine.
  void SetMachineIdentity(std::function<TMachineIdentity()> identity);

  // The window has been built: restores its placement when SavePosition.
  void Loaded();
  // Restore or save now, position and size both, whatever the two flags say.
  void LoadPlacement();
  void SavePlacement();
  // Restore or save what SavePosition and SaveSize ask for. A read raises
  // when the file exists but cannot be read; a write raises when the file
  // cannot be written.
  void ReadPlacement();
  void WritePlacement();
  // SaveKey with the user and machine names appended as asked.
  std::string PlacementSection() const;

 protected:
  // Saves the placement when the program hides the window for good (close,
  // accept, reject), while its geometry is still the one the user saw.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& FOwner;
  bool FSavePosition = true;
  bool FSaveSize = true;
  bool FSaveUser = false;
  bool FSaveMachine = false;
  std::string FSaveName;
  std::string FSaveKey;
  std::function<QSize()> FScreenSize;
  std::function<TMachineIdentity()> FIdentity;
  // Once a position was read from the file or the window was shown, a
  // read without a stored position keeps where the window is.
  bool FPlaced = false;
  // A read found no position: the first show centres the window.
  bool FCentreWhenShown = false;
};

}  // namespace belvane
