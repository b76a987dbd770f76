/*
 * Keeps a control's link pointed at the field its name selects and turns dataset notifications
 * into the control's callbacks. Name, activation and layout changes run through UpdateField and
 * SetField. FModified marks a control value still to be written, which UpdateData asks the control
 * to hand over.
 */
#include "dataset/FieldDataLink.h"

#include "dataset/DataSet.h"
#include "dataset/Field.h"

namespace dataset {

void TFieldDataLink::SetFieldName(const std::string& name) {
  if (name == FFieldName) return;
  FFieldName = name;
  UpdateField();
}

bool TFieldDataLink::GetCanModify() const { return !GetReadOnly() && FField != nullptr && FField->GetCanModify(); }

bool TFieldDataLink::Edit() {
  if (GetCanModify()) TDataLink::Edit();
  return FFieldEditing;
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (FOnActiveChange) FOnActiveChange(*this);
}

// The fields may have been remade; either way the control shows the
// record again, once.
void TFieldDataLink::LayoutChanged() {
  TField* const before = FField;
  UpdateField();
  if (FField == before) RecordChanged(nullptr);
}

void TFieldDataLink::EditingChanged() { SetFieldEditing(TDataLink::GetEditing() && GetCanModify()); }

void TFieldDataLink::RecordChanged(TField* field) {
  if (field != nullptr && field != FField) return;
  if (FOnDataChange) FOnDataChange(*this);
  // Cleared after the handler, so a Modified call made while the control is being filled does not
  // count as a pending change.
  FModified = false;
}

void TFieldDataLink::UpdateData() {
  if (!FModified) return;
  if (FField != nullptr && FOnUpdateData) FOnUpdateData(*this);
  FModified = false;
}

void TFieldDataLink::UpdateField() {
  TField* field = nullptr;
  if (GetActive() && !FFieldName.empty()) field = GetDataSet()->FindField(FFieldName);
  SetField(field);
}

void TFieldDataLink::SetField(TField* field) {
  if (field == FField) return;
  FField = field;
  // The new field may differ in GetCanModify, so the editing state is settled before the control
  // shows the data.
  EditingChanged();
  RecordChanged(nullptr);
}

void TFieldDataLink::SetFieldEditing(bool editing) {
  if (editing == FFieldEditing) return;
  FFieldEditing = editing;
  FModified = false;
  if (FOnEditingChange) FOnEditingChange(*this);
}

}  // namespace dataset
