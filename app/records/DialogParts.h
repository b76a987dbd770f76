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

class TDBNumericEdit;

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

// What a number box takes, beyond digits: a whole number (a check or an
// invoice number: no sign, no decimals, up to the largest integer a field
// holds), a rate in percent (no sign, four decimals, at most 100) or an
// amount paid (a sign, and the decimals of PaymentDecimals, Money.h).
enum class TNumberKind { WholeNumber, Rate, Payment };

// A box on Field that takes only what can form a number of Kind.
TDBNumericEdit* NewNumberBox(QWidget* parent, const char* name, dataset::TDataSource* source, const char* field,
                             TNumberKind kind);

QPushButton* NewPushButton(QWidget* parent, const char* name, const QString& caption);

// "&OK" (the default button, so Enter confirms) and "&Cancel", made into Ok
// and Cancel, side by side at the right of the row returned. Cancel drops
// the entry: moving to it takes nothing typed into the row.
QHBoxLayout* NewOkCancelRow(QWidget* parent, QPushButton*& ok, QPushButton*& cancel);

}  // namespace belvane
