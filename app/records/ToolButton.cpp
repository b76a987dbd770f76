/*
 * Makes the record windows' buttons and lays them out in a row; clicks are left for the calling
 * window to connect.
 */
#include "app/records/ToolButton.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace belvane {

QToolButton* NewToolButton(QWidget* parent, const char* name, const QString& hint) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(hint);
  button->setToolTip(hint);
  button->setStatusTip(hint);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return button;
}

QToolButton* NewListButton(QWidget* parent, const char* name, const QString& hint) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText("...");
  button->setToolTip(hint);
  button->setStatusTip(hint);
  return button;
}

QHBoxLayout* NewButtonRow(std::initializer_list<QToolButton*> buttons) {
  // The layout starts without a parent, so the caller must hand it to a widget or another layout,
  // which then owns it.
  auto* row = new QHBoxLayout;
  for (QToolButton* button : buttons) row->addWidget(button);
  row->addStretch(1);
  return row;
}

}  // namespace belvane
