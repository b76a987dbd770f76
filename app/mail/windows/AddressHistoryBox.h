// An address box with a history: an editable combo box whose list is the
// texts remembered for it (see TAddressHistory), with a pop-up menu item
// "Clear Email Address History" that asks first.
#pragma once

#include <QComboBox>
#include <QString>

#include "app/mail/windows/AddressHistory.h"

class QAction;

namespace belvane {

class TUserPrompts;

class TAddressHistoryBox : public QComboBox {
  Q_OBJECT

 public:
  // FieldName ("To", "CC" or "BCC") names the box in the question asked
  // before the history is cleared.
  TAddressHistoryBox(TUserPrompts& prompts, TAddressHistory history, QString fieldName, QWidget* parent = nullptr);

  QString Text() const { return currentText(); }
  void SetText(const QString& text) { setEditText(text); }
  // Remembers the current text first in the history and lists it.
  void RememberText();
  // Asks "Delete email address history for <field> field?"; Yes empties
  // the history. The text typed stays.
  void ClearHistoryClick();

  QAction* ClearHistoryAction() const { return FClearHistory; }

 private:
  void ListHistory();
  void ShowMenu(const QPoint& position);

  TUserPrompts& FPrompts;
  TAddressHistory FHistory;
  QString FFieldName;
  QAction* FClearHistory = nullptr;
};

}  // namespace belvane
