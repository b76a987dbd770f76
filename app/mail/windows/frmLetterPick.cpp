/*
 * Lists the descriptions in table LETTER and hands back the text of the selected letter. The
 * constructor reads the rows once and fills the list and FMemos in the same loop, so a list row
 * number is also the index of its text, which LetterMemo relies on.
 */
#include "app/mail/windows/frmLetterPick.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/records/PrivateData.h"
#include "app/widgets/Win1252Text.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"

namespace belvane {

TfrmLetterPick::TfrmLetterPick(QWidget* parent) : QDialog(parent) {
  setObjectName("frmLetterPick");
  setWindowTitle("Insert Letter");
  auto* layout = new QVBoxLayout(this);
  lstLetters = new QListWidget(this);
  lstLetters->setObjectName("lstLetters");
  layout->addWidget(lstLetters, 1);
  auto* buttons = new QHBoxLayout;
  btnOK = new QPushButton("&OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton("&Cancel", this);
  btnCancel->setObjectName("btnCancel");
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(lstLetters, &QListWidget::itemDoubleClicked, this, &QDialog::accept);

  auto letters = PrivateQuery({"SELECT LetterDescription, LetterMemo FROM \"LETTER\"", "ORDER BY LetterDescription"});
  for (letters->First(); !letters->GetEof(); letters->Next()) {
    lstLetters->addItem(ToQString(letters->FieldByName("LetterDescription")->GetAsString()));
    // Kept as the table's own bytes, while the description beside it is converted for display.
    FMemos.push_back(letters->FieldByName("LetterMemo")->GetAsString());
  }
  // With an empty table the current row stays -1 and LetterMemo returns an empty string.
  if (!FMemos.empty()) lstLetters->setCurrentRow(0);
}

// Does not look at how the dialog closed: after Cancel it still returns the selected letter, so
// the caller checks the dialog result first.
std::string TfrmLetterPick::LetterMemo() const {
  const int row = lstLetters->currentRow();
  return row >= 0 && static_cast<std::size_t>(row) < FMemos.size() ? FMemos[static_cast<std::size_t>(row)] : "";
}

}  // namespace belvane
