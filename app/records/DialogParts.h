// The small parts every record dialog is built of: controls bound to a
// field, push buttons, and the OK and Cancel row at the foot of an entry
// dialog. Each carries its member's name as object name (tests and layouts
// find it by that).
#pragma once

#include <QString>

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace dataset {
class TDataSource;
}

namespace belvane {

// A data-aware control of type TControl, showing and editing Field of the
// row Source stands on.
template <class TControl>
TControl* NewBound(QWidget* parent, const char* name, dataset::TDataSource* source, const char* field) {
  auto* control = new TControl(parent);
  control->setObjectName(name);
  control->SetDataSource(source);
  control->SetDataField(field);
  return control;
}

QPushButton* NewPushButton(QWidget* parent, const char* name, const QString& caption);

// "&OK" (the default button, so Enter confirms) and "&Cancel", made into Ok
// and Cancel, side by side at the right of the row returned.
QHBoxLayout* NewOkCancelRow(QWidget* parent, QPushButton*& ok, QPushButton*& cancel);

}  // namespace belvane
