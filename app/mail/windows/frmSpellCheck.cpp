/*
 * Shows one unknown word in its sentence and records what the user wants done with it. Each button
 * made by AddButton stores its TSpellAction in FAction and then closes the dialog, so the caller
 * reads Action after the dialog ends, and ChangeTo for the replacement. Picking a suggestion
 * copies it into the change box, where it can still be edited.
 */
#include "app/mail/windows/frmSpellCheck.h"
#include "app/widgets/CaptionWidth.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace belvane {

TfrmSpellCheck::TfrmSpellCheck(const QString& word, const QString& sentence, int wordStart,
                               const std::vector<QString>& suggestions, QWidget* parent)
    : QDialog(parent) {
  setObjectName("frmSpellCheck");
  setWindowTitle("Spelling");
  KeepCaptionWhole(*this);
  auto* grid = new QGridLayout(this);

  lblWord = new QLabel("Not in Dictionary: " + word, this);
  lblWord->setObjectName("lblWord");
  grid->addWidget(lblWord, 0, 0);
  memSentence = new QTextEdit(this);
  memSentence->setObjectName("memSentence");
  memSentence->setReadOnly(true);
  // The word stands out in its sentence, so the user sees which one is meant.
  memSentence->setHtml(sentence.left(wordStart).toHtmlEscaped() + "<b><font color=\"red\">" +
                       word.toHtmlEscaped() + "</font></b>" +
                       sentence.mid(wordStart + word.size()).toHtmlEscaped());
  memSentence->setMaximumHeight(70);
  grid->addWidget(memSentence, 1, 0);

  grid->addWidget(new QLabel("Change To:", this), 2, 0);
  edtChangeTo = new QLineEdit(suggestions.empty() ? word : suggestions.front(), this);
  edtChangeTo->setObjectName("edtChangeTo");
  grid->addWidget(edtChangeTo, 3, 0);
  grid->addWidget(new QLabel("Suggestions:", this), 4, 0);
  lstSuggestions = new QListWidget(this);
  lstSuggestions->setObjectName("lstSuggestions");
  for (const QString& suggestion : suggestions) lstSuggestions->addItem(suggestion);
  if (!suggestions.empty()) lstSuggestions->setCurrentRow(0);
  // Connected after the list is filled and its first row selected, so building the dialog does not
  // write to the change box, which already holds its starting text.
  connect(lstSuggestions, &QListWidget::currentTextChanged, this, &TfrmSpellCheck::lstSuggestionsChange);
  grid->addWidget(lstSuggestions, 5, 0);

  auto* buttons = new QVBoxLayout;
  btnChange = AddButton("btnChange", "&Change", TSpellAction::Change);
  btnChangeAll = AddButton("btnChangeAll", "Change A&ll", TSpellAction::ChangeAll);
  btnIgnore = AddButton("btnIgnore", "&Ignore", TSpellAction::Ignore);
  btnIgnoreAll = AddButton("btnIgnoreAll", "I&gnore All", TSpellAction::IgnoreAll);
  btnAdd = AddButton("btnAdd", "&Add", TSpellAction::Add);
  btnCancel = AddButton("btnCancel", "Cancel", TSpellAction::Cancel);
  for (QPushButton* button : {btnChange, btnChangeAll, btnIgnore, btnIgnoreAll, btnAdd, btnCancel})
    buttons->addWidget(button);
  buttons->addStretch(1);
  // Column 1 spans the six grid rows used on the left, 0 to 5; a row added there needs a larger
  // span.
  grid->addLayout(buttons, 0, 1, 6, 1);
  btnChange->setDefault(true);
}

// The box as it stands, untrimmed and possibly empty.
QString TfrmSpellCheck::ChangeTo() const { return edtChangeTo->text(); }

// Five of the six actions end in accept, so the dialog result alone cannot tell them apart.
// FAction is set before closing, so it is already right when the caller gets control back.
QPushButton* TfrmSpellCheck::AddButton(const char* name, const QString& caption, TSpellAction action) {
  auto* button = new QPushButton(caption, this);
  button->setObjectName(name);
  connect(button, &QPushButton::clicked, this, [this, action] {
    FAction = action;
    if (action == TSpellAction::Cancel)
      reject();
    else
      accept();
  });
  return button;
}

void TfrmSpellCheck::lstSuggestionsChange() {
  // There is no current item when the selection is cleared; the typed text then stays.
  if (QListWidgetItem* item = lstSuggestions->currentItem()) edtChangeTo->setText(item->text());
}

}  // namespace belvane
