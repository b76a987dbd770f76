#include "app/records/DialogParts.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace belvane {

QPushButton* NewPushButton(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  return button;
}

QHBoxLayout* NewOkCancelRow(QWidget* parent, QPushButton*& ok, QPushButton*& cancel) {
  ok = NewPushButton(parent, "btnOK", "&OK");
  ok->setDefault(true);
  cancel = NewPushButton(parent, "btnCancel", "&Cancel");
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}

}  // namespace belvane
