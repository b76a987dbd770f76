// The expand button of a grid: one column shows a button in each row;
// pressing it opens, under the active row, a nested grid over a detail
// dataset (which follows the grid's dataset as its master, so it shows the
// details of that row). Only the active row can be open: moving to another
// record closes it.
#pragma once

#include <QRect>
#include <string>

class QWidget;

namespace dataset {
class TDataSource;
}

namespace belvane {

class TDBGrid;

class TGridExpander {
 public:
  // Height of the nested grid under an open row.
  static constexpr int kNestedHeight = 140;

  // The nested grid lives on Viewport, the outer grid's cell area.
  explicit TGridExpander(QWidget& viewport);
  ~TGridExpander();
  TGridExpander(const TGridExpander&) = delete;
  TGridExpander& operator=(const TGridExpander&) = delete;

  // Creates the nested grid over Detail; the caller sets up its columns.
  TDBGrid& Attach(const std::string& fieldName, dataset::TDataSource* detail);
  bool IsAttached() const { return FNested != nullptr; }
  const std::string& GetFieldName() const { return FFieldName; }
  TDBGrid* GetNested() const { return FNested; }

  bool GetExpanded() const { return FExpanded; }
  void SetExpanded(bool expanded);
  // Extra height the open row takes.
  int ExtraHeight() const { return FExpanded ? kNestedHeight : 0; }
  // Puts the nested grid under the open row's own line: Row is the row's
  // whole rectangle in the viewport, LineHeight the height of its cells.
  void Place(const QRect& row, int lineHeight);

 private:
  QWidget& FViewport;
  TDBGrid* FNested = nullptr;  // owned by the viewport, as any child widget
  std::string FFieldName;
  bool FExpanded = false;
};

}  // namespace belvane
