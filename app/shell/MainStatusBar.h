// The main window's status bar: five panels of 200, 120, 90, 90 and 50
// pixels. Panel 0 shows the status tip of the control under the mouse,
// panel 1 the customer window's record position, panels 2 and 3 the date
// and the time of the injected clock, once a second; panel 4 stays empty.
#pragma once

#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <array>

#include "app/shell/Clock.h"

namespace belvane {

class TMainStatusBar : public QStatusBar {
  Q_OBJECT

 public:
  static constexpr std::array<int, 5> kPanelWidths{200, 120, 90, 90, 50};

  // Shows Clock's time at once and starts the one-second tick.
  TMainStatusBar(const TClock& clock, QWidget* parent = nullptr);

  // Panel 0: two blanks, then the tip (a blank tip leaves the two blanks).
  void ShowAppHint(const QString& tip);
  // Panel 0 as ShowAppHint, with Text followed by the file Path; where the
  // panel is too narrow for the whole, the path loses its middle ("…"):
  // its beginning and its file name still show.
  void ShowPathHint(const QString& text, const QString& path);
  // Panel 1, for the window that shows records.
  void SetRecordPosition(const QString& text);
  // Reads the clock and shows its date as mm/dd/yyyy and its time as
  // h:mm:ss with the format settings' separators and AM and PM texts (as
  // the grids show times).
  void Tick();

  QLabel& Panel(std::size_t index) const { return *FPanels.at(index); }

 private:
  const TClock& FClock;
  std::array<QLabel*, 5> FPanels{};
  QTimer FTicker;
};

}  // namespace belvane
