/*
 * Creates the nested grid once and keeps its place and visibility in step with the open row.
 * Attach has to come before SetExpanded(true), which otherwise leaves the row closed. SetExpanded
 * can hide the nested grid, but only Place shows it.
 */
#include "app/widgets/GridExpander.h"

#include <QWidget>

#include "app/widgets/DBGrid.h"

namespace belvane {

// Indent of the nested grid, so the open row's button stays in sight.
constexpr int kNestedIndent = 20;

TGridExpander::TGridExpander(QWidget& viewport) : FViewport(viewport) {}

TGridExpander::~TGridExpander() = default;

TDBGrid& TGridExpander::Attach(const std::string& fieldName, dataset::TDataSource* detail) {
  // A later call reuses the same widget and only changes its field name and data source.
  if (FNested == nullptr) {
    FNested = new TDBGrid(&FViewport);
    FNested->setObjectName("NestedGrid");
    FNested->hide();
  }
  FFieldName = fieldName;
  FNested->SetDataSource(detail);
  return *FNested;
}

void TGridExpander::SetExpanded(bool expanded) {
  FExpanded = expanded && FNested != nullptr;
  if (FNested != nullptr && !FExpanded) FNested->hide();
}

void TGridExpander::Place(const QRect& row, int lineHeight) {
  if (FNested == nullptr) return;
  if (!FExpanded || row.isEmpty()) {
    FNested->hide();
    return;
  }
  // With a row at left 0, top 100 and a line height of 20, the grid starts at 20, 120.
  FNested->setGeometry(row.left() + kNestedIndent, row.top() + lineHeight,
                       std::max(0, FViewport.width() - kNestedIndent - 2), kNestedHeight - 2);
  FNested->show();
  FNested->raise();
}

}  // namespace belvane
