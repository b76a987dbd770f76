/*
 * Builds the controls that record dialogs share, each with its object name set. NewNumberBox binds
 * a box through NewBound and then narrows what it accepts by kind, and NewOkCancelRow makes both
 * its buttons through NewPushButton.
 */
#include "app/records/DialogParts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <cstdint>
#include <limits>

#include "app/records/Money.h"
#include "app/widgets/DBNumericEdit.h"
#include "app/widgets/EntryExit.h"

namespace belvane {

TDBNumericEdit* NewNumberBox(QWidget* parent, const char* name, dataset::TDataSource* source, const char* field,
                             TNumberKind kind) {
  auto* box = NewBound<TDBNumericEdit>(parent, name, source, field);
  switch (kind) {
    case TNumberKind::WholeNumber:
      box->SetDecimals(0);
      box->SetMinimum(0);
      box->SetMaximum(std::numeric_limits<std::int32_t>::max());
      break;
    case TNumberKind::Rate:
      box->SetDecimals(4);
      box->SetMinimum(0);
      box->SetMaximum(100);
      break;
    case TNumberKind::Payment:
      // Sets no limits here, unlike the other kinds; the decimals are those of the format settings
      // when the box is made.
      box->SetDecimals(PaymentDecimals(tarn::GetFormatSettings()));
      break;
  }
  return box;
}

QPushButton* NewPushButton(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  return button;
}

// The buttons belong to parent, but the row has no owner until the caller puts it into a layout.
QHBoxLayout* NewOkCancelRow(QWidget* parent, QPushButton*& ok, QPushButton*& cancel) {
  ok = NewPushButton(parent, "btnOK", "&OK");
  ok->setDefault(true);
  cancel = NewPushButton(parent, "btnCancel", "&Cancel");
  SetDropsEntry(*cancel);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}

}  // namespace belvane
