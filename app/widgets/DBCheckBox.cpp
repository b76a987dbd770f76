/*
 * Ties a check box to a boolean field through a link whose callbacks show the field or write the
 * box back. A click starts the edit, flips the box, marks the change and asks the link to write
 * it.
 */
#include "app/widgets/DBCheckBox.h"

#include "app/widgets/Guarded.h"
#include "dataset/Field.h"

namespace belvane {

TDBCheckBox::TDBCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
  FLink.SetOnDataChange([this] { ShowField(); });
  FLink.SetOnActiveChange([this] { ShowField(); });
  FLink.SetOnUpdateData([this] {
    if (dataset::TField* field = FLink.GetField()) field->SetAsBoolean(isChecked());
  });
}

TDBCheckBox::~TDBCheckBox() = default;

void TDBCheckBox::SetDataSource(dataset::TDataSource* source) {
  FLink.SetDataSource(source);
  ShowField();
}

void TDBCheckBox::SetDataField(const std::string& name) {
  FLink.SetFieldName(name);
  ShowField();
}

void TDBCheckBox::ShowField() {
  // An unbound box keeps its own state, as there is no field to show.
  if (FLink.GetDataSource() == nullptr) return;
  const dataset::TField* field = FLink.GetField();
  setChecked(field != nullptr && !field->GetIsNull() && field->GetAsBoolean());
}

void TDBCheckBox::nextCheckState() {
  if (FLink.GetDataSource() == nullptr) {
    QCheckBox::nextCheckState();
    return;
  }
  RunGuarded([this] {
    // Starting the edit shows the record again, so the box flips the value
    // the field holds now.
    if (!FLink.BeginChange()) return;
    // The flip waits until the edit has begun, so a refused edit leaves the box unchanged.
    QCheckBox::nextCheckState();
    FLink.Modified();
    FLink.UpdateRecord();
  });
}

}  // namespace belvane
