#include "app/widgets/DBMemo.h"

#include <QFocusEvent>

#include "app/widgets/Guarded.h"

namespace belvane {

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent) {
  FLink.SetOnDataChange([this] { ShowField(); });
  FLink.SetOnActiveChange([this] { ShowField(); });
  FLink.SetOnUpdateData([this] { FLink.WriteFieldText(toPlainText()); });
  connect(this, &QPlainTextEdit::textChanged, this, Guarded(this, &TDBMemo::UserChanged));
}

TDBMemo::~TDBMemo() = default;

void TDBMemo::SetDataSource(dataset::TDataSource* source) {
  FLink.SetDataSource(source);
  ShowField();
}

void TDBMemo::SetDataField(const std::string& name) {
  FLink.SetFieldName(name);
  ShowField();
}

void TDBMemo::ShowField() {
  if (FLink.GetDataSource() == nullptr) return;
  FShowing = true;
  setPlainText(FLink.FieldText(true));
  FShowing = false;
}

// QPlainTextEdit tells of every change alike; ours are the ones made while
// not showing the field. Starting the edit may show the record again, so
// the user's text is put back over it.
void TDBMemo::UserChanged() {
  if (FShowing || FLink.GetDataSource() == nullptr || isReadOnly()) return;
  if (!FLink.GetEditing()) {
    const QString typed = toPlainText();
    const int cursor = textCursor().position();
    if (!FLink.BeginChange()) {
      ShowField();
      return;
    }
    FShowing = true;
    setPlainText(typed);
    QTextCursor restored = textCursor();
    restored.setPosition(cursor);
    setTextCursor(restored);
    FShowing = false;
  }
  FLink.Modified();
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  RunGuarded([this] {
    if (FLink.GetDataSource() != nullptr) FLink.UpdateRecord();
  });
}

}  // namespace belvane
