// The about box: the program's picture, name, version and web address.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace belvane {

class TfrmAbout : public QDialog {
  Q_OBJECT

 public:
  // Centred on Parent (the main window) when one is given.
  explicit TfrmAbout(QWidget* parent = nullptr);

 private:
  // Closes the box.
  void btnOKClick();

  QLabel* imgLogo;
  QLabel* lblName;
  QLabel* lblVersion;
  QLabel* lblWeb;
  QPushButton* btnOK;
};

}  // namespace belvane
