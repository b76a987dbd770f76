/*
 * Binds a spin box to a whole-number field. Typing arrives through UserEdited and steps through
 * stepBy; both start the edit with BeginUserChange and then mark the link modified. The value goes
 * to the field when the link runs the OnUpdateData handler. Null lives only in the text, as an
 * empty box, so reading, showing and leaving the box each treat emptiness apart from the number.
 */
#include "app/widgets/DBSpinEdit.h"

#include <QFocusEvent>
#include <QLineEdit>

#include "app/widgets/EntryExit.h"
#include "app/widgets/Guarded.h"
#include "dataset/Field.h"

namespace belvane {

TDBSpinEdit::TDBSpinEdit(QWidget* parent) : QSpinBox(parent) {
  FLink.SetOnDataChange([this] { ShowField(); });
  FLink.SetOnActiveChange([this] { ShowField(); });
  FLink.SetOnUpdateData([this] {
    dataset::TField* field = FLink.GetField();
    if (field == nullptr) return;
    // value() is an int and cannot say null, so the text is asked first.
    if (IsEmpty())
      field->Clear();
    else
      field->SetAsInteger(value());
  });
  // textEdited comes only from the user's typing, not from setText, so putting text back does not
  // lead here again.
  connect(lineEdit(), &QLineEdit::textEdited, this, Guarded(this, &TDBSpinEdit::UserEdited));
}

TDBSpinEdit::~TDBSpinEdit() = default;

void TDBSpinEdit::SetDataSource(dataset::TDataSource* source) {
  FLink.SetDataSource(source);
  ShowField();
}

void TDBSpinEdit::SetDataField(const std::string& name) {
  FLink.SetFieldName(name);
  ShowField();
}

bool TDBSpinEdit::IsEmpty() const { return lineEdit()->text().trimmed().isEmpty(); }

void TDBSpinEdit::ShowField() {
  if (FLink.GetDataSource() == nullptr) return;
  FLink.Showing([this] {
    if (FLink.FieldIsNull()) {
      lineEdit()->clear();
    } else {
      // FieldIsNull is also true without a field, so GetField is not null here.
      setValue(FLink.GetField()->GetAsInteger());
      // setValue leaves the text alone when the value is unchanged but the
      // box was emptied.
      lineEdit()->setText(textFromValue(value()));
    }
  });
}

bool TDBSpinEdit::BeginUserChange() {
  const QString typed = lineEdit()->text();
  return FLink.BeginUserChange([&] { lineEdit()->setText(typed); });
}

void TDBSpinEdit::UserEdited() {
  if (FLink.IsShowing() || FLink.GetDataSource() == nullptr) return;
  if (BeginUserChange()) FLink.Modified();
}

void TDBSpinEdit::stepBy(int steps) {
  if (FLink.GetDataSource() == nullptr) {
    QSpinBox::stepBy(steps);
    return;
  }
  RunGuarded([&] {
    // The edit starts before the step, so that showing the record again cannot overwrite the new
    // value.
    if (!BeginUserChange()) return;
    QSpinBox::stepBy(steps);
    FLink.Modified();
  });
}

void TDBSpinEdit::focusOutEvent(QFocusEvent* event) {
  // Qt puts the last value back into a box left empty; bound, the empty box
  // means a null value and stays so.
  const bool keepEmpty = FLink.GetDataSource() != nullptr && IsEmpty();
  QSpinBox::focusOutEvent(event);
  RunGuarded([&] {
    if (FLink.GetDataSource() == nullptr) return;
    // This must come before UpdateRecord, whose handler asks IsEmpty: a box that last held 7 would
    // otherwise write the restored 7 instead of null.
    if (keepEmpty) FLink.Showing([this] { lineEdit()->clear(); });
    if (TakesEntryOnExit(*event)) FLink.UpdateRecord();
  });
}

}  // namespace belvane
