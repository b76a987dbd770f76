// The progress window of the long maintenance commands: borderless, above
// every other window, centred on the screen, with a bar from 0 to 100 and a
// status line. It does not block: the command that shows it keeps running and
// sets the bar and the line as it goes.
#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QProgressBar;

namespace belvane {

class TfrmProgress : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmProgress(QWidget* parent = nullptr);

  QFrame* Panel1;
  // Minimum 0, maximum 100, at 0 until the command moves it.
  QProgressBar* ProgressBar;
  // Centred; empty until the command writes to it.
  QLabel* lblStatus;
};

}  // namespace belvane
