/*
 * Ties an editable combo box to a stored history. Remembering and clearing both change the history
 * first, refill the list from it and then put the typed text back, because refilling overwrites
 * the edit field.
 */
#include "app/mail/windows/AddressHistoryBox.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <utility>

#include "app/shell/UserPrompts.h"
#include "app/widgets/Guarded.h"

namespace belvane {

TAddressHistoryBox::TAddressHistoryBox(TUserPrompts& prompts, TAddressHistory history, QString fieldName,
                                       QWidget* parent)
    : QComboBox(parent), FPrompts(prompts), FHistory(std::move(history)), FFieldName(std::move(fieldName)) {
  // Must come before the uses of lineEdit() below, which is null until the box is editable.
  setEditable(true);
  // The list is the history alone: pressing Enter must not add to it.
  setInsertPolicy(QComboBox::NoInsert);
  setMaxCount(static_cast<int>(TAddressHistory::kMaxEntries));
  FClearHistory = new QAction("Clear Email Address History", this);
  FClearHistory->setObjectName("ClearHistory" + FFieldName);
  connect(FClearHistory, &QAction::triggered, this, Guarded(this, &TAddressHistoryBox::ClearHistoryClick));
  lineEdit()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lineEdit(), &QLineEdit::customContextMenuRequested, this, &TAddressHistoryBox::ShowMenu);
  ListHistory();
  // Adding the first item to an empty box selects it and shows its text, so the field is emptied
  // again.
  setEditText("");
}

void TAddressHistoryBox::RememberText() {
  const QString text = currentText();
  FHistory.Add(text.toStdString());
  ListHistory();
  setEditText(text);
}

void TAddressHistoryBox::ClearHistoryClick() {
  if (FPrompts.Box("Delete email address history for " + FFieldName + " field?", TBoxIcon::Question,
                   TBoxButtons::YesNo) != TBoxAnswer::Yes)
    return;
  const QString text = currentText();
  FHistory.Clear();
  ListHistory();
  setEditText(text);
}

void TAddressHistoryBox::ListHistory() {
  // This also empties the edit field, so a caller that wants to keep the typed text must save it
  // before and restore it after.
  clear();
  for (const std::string& item : FHistory.Items()) addItem(QString::fromStdString(item));
}

void TAddressHistoryBox::ShowMenu(const QPoint& position) {
  QMenu* menu = lineEdit()->createStandardContextMenu();
  menu->addSeparator();
  menu->addAction(FClearHistory);
  // popup() returns at once, so the menu has to delete itself on closing. The action belongs to
  // the box and outlives the menu.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(lineEdit()->mapToGlobal(position));
}

}  // namespace belvane
