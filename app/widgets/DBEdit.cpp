/*
 * Binds a line edit to a field through a link whose callbacks show the field's text or write the
 * typed text back. Typing starts the edit and marks the text as modified; leaving the edit has the
 * link write it, and the field is then shown again in its reading form. Subclasses change the
 * conversion through the virtual methods.
 */
#include "app/widgets/DBEdit.h"

#include <QFocusEvent>

#include "app/widgets/EntryExit.h"
#include "app/widgets/Guarded.h"
#include "dataset/Field.h"

namespace belvane {

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
  FLink.SetOnDataChange([this] { ShowField(); });
  FLink.SetOnEditingChange([this] { ShowField(); });
  FLink.SetOnActiveChange([this] { ActiveChanged(); });
  FLink.SetOnUpdateData([this] { WriteField(text()); });
  connect(this, &QLineEdit::textEdited, this, Guarded(this, &TDBEdit::UserEdited));
}

TDBEdit::~TDBEdit() = default;

void TDBEdit::SetDataSource(dataset::TDataSource* source) {
  FLink.SetDataSource(source);
  ActiveChanged();
}

void TDBEdit::SetDataField(const std::string& name) {
  FLink.SetFieldName(name);
  ActiveChanged();
}

void TDBEdit::SetDataReadOnly(bool readOnly) { FLink.SetReadOnly(readOnly); }

QString TDBEdit::TextOfField(bool forEditing) const { return FLink.FieldText(forEditing); }

void TDBEdit::WriteField(const QString& text) { FLink.WriteFieldText(text); }

int TDBEdit::FieldMaxLength() const {
  const dataset::TField* field = FLink.GetField();
  if (field == nullptr || field->GetDataType() != dataset::TFieldType::String) return 0;
  return field->GetSize();
}

void TDBEdit::ActiveChanged() {
  if (!IsBound()) return;
  const int length = FieldMaxLength();
  // A string field of size 30 allows 30 characters; a length of 0 gives 32767, QLineEdit's own
  // default. The limit is set before ShowField because setMaxLength cuts a text that is already
  // too long.
  setMaxLength(length > 0 ? length : 32767);
  ShowField();
}

void TDBEdit::ShowField() {
  if (!IsBound()) return;
  // Focused on a field the user may change: the form that is typed (a
  // number without its currency sign); otherwise the form that is read.
  FLink.Showing([this] { setText(TextOfField(hasFocus() && FLink.GetCanModify())); });
}

void TDBEdit::UserEdited(const QString& typed) {
  if (!IsBound() || FLink.IsShowing()) return;
  // Starting the edit can show the field again over the typed text, so the callback puts the text
  // and the cursor back; setText alone would leave the cursor at the end.
  const int cursor = cursorPosition();
  if (!FLink.BeginUserChange([&] {
        setText(typed);
        setCursorPosition(cursor);
      }))
    return;
  FLink.Modified();
}

void TDBEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  RunGuarded([this] {
    // A text with a change still pending is kept, since showing the field would overwrite it.
    if (IsBound() && !FLink.GetModified()) ShowField();
  });
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (!TakesEntryOnExit(*event)) return;
  RunGuarded([this] {
    if (!IsBound()) return;
    FLink.UpdateRecord();
    if (!FLink.GetModified()) ShowField();
  });
}

}  // namespace belvane
