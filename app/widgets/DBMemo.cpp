/*
 * Ties a plain-text editor to one field through FLink. Data and active changes run ShowField,
 * which fills the editor under Showing so that UserChanged passes over the textChanged this
 * raises. A change by the user starts the edit and marks the link modified; the text reaches the
 * field later, when the link runs the OnUpdateData handler.
 */
#include "app/widgets/DBMemo.h"

#include <QFocusEvent>

#include "app/widgets/EntryExit.h"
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
  FLink.Showing([this] { setPlainText(FLink.FieldText(true)); });
}

// QPlainTextEdit tells of every change alike; the user's are the ones made
// while the link is not showing the field.
void TDBMemo::UserChanged() {
  if (FLink.IsShowing() || FLink.GetDataSource() == nullptr || isReadOnly()) return;
  // Text and cursor are taken before the edit starts, because starting it may show the record
  // again over them. setPlainText sends the cursor to the start, so its position is put back as
  // well.
  const QString typed = toPlainText();
  const int cursor = textCursor().position();
  if (!FLink.BeginUserChange([&] {
        setPlainText(typed);
        QTextCursor restored = textCursor();
        restored.setPosition(cursor);
        setTextCursor(restored);
      }))
    return;
  FLink.Modified();
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  if (!TakesEntryOnExit(*event)) return;
  RunGuarded([this] {
    if (FLink.GetDataSource() != nullptr) FLink.UpdateRecord();
  });
}

}  // namespace belvane
