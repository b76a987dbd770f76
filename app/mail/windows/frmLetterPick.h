// Picks one of the stored letters (table letter) for Insert Letter: a
// plain list of their descriptions. Stands in for the report options'
// letter page until that dialog can show its letter page alone.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace belvane {

class TfrmLetterPick : public QDialog {
  Q_OBJECT

 public:
  // Reads the letters, ordered by description.
  explicit TfrmLetterPick(QWidget* parent = nullptr);

  // The chosen letter's text (Windows-1252 table text); empty when none is
  // chosen.
  std::string LetterMemo() const;

  QListWidget* lstLetters = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

 private:
  std::vector<std::string> FMemos;
};

}  // namespace belvane
