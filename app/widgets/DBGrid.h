// The read-only data grid. It shows the records of a data source in rows,
// one whole row selected (the active record), and reads only the records on
// screen: its data link asks the dataset for as many records as fit, and
// moving past the first or last row on screen moves the dataset.
//
// The vertical scroll bar is the grid's own and shows the position in the
// dataset: the record number over the record count when the dataset has
// record numbers, else three positions (first, somewhere between, last).
// Keys: Up and Down move one record, Page Up and Page Down a screen, Home
// and End (with or without Ctrl) go to the first and last record; the mouse
// wheel moves one record per notch. A click selects the row clicked; a
// double-click selects it and then says so.
//
// Around the rows: a title row (title buttons, title images), an optional
// footer row, an optional expand-button column opening a nested grid over
// a detail dataset, and the column layout kept in an INI file section.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/widgets/GridCellDelegate.h"
#include "app/widgets/GridColumns.h"
#include "app/widgets/GridHeader.h"

class QScrollBar;
class QTableView;

namespace dataset {
class TDataSource;
}

namespace belvane {

class TDatasetTableModel;
class TGridDataLink;
class TGridExpander;
class TGridFooter;
class TGridView;

class TDBGrid : public QWidget {
  Q_OBJECT
 public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  void SetDataSource(dataset::TDataSource* source);
  dataset::TDataSource* GetDataSource() const;
  // The columns shown; changing them shows at once.
  TGridColumns& Columns() { return FColumns; }

  // Cream on every other row (on by default).
  void SetAlternateRows(bool on);
  bool GetAlternateRows() const;
  void SetOnCalcCellColors(TCalcCellColorsEvent handler);

  // Title buttons: a click on a title emits titleButtonClick with its field.
  void SetTitleButtons(bool on) { FTitleButtons = on; }
  bool GetTitleButtons() const { return FTitleButtons; }
  void SetTitleImages(std::vector<QPixmap> images);
  void SetOnCalcTitleImage(TCalcTitleImageEvent handler);

  // The footer row (off by default) and the text under a column.
  void SetShowFooter(bool on);
  bool GetShowFooter() const;
  void SetColumnFooter(const std::string& fieldName, const QString& text);
  // Runs each time the footer is about to paint, to put fresh values in.
  void SetOnUpdateFooter(std::function<void(TDBGrid&)> handler);

  // The layout's INI file and section. With layout keeping off (or no file
  // named) loading and saving do nothing.
  void SetLayoutFile(const std::string& fileName, const std::string& section);
  void SetKeepLayout(bool on) { FKeepLayout = on; }
  bool GetKeepLayout() const { return FKeepLayout; }
  void LoadLayout();
  void SaveLayout();

  // Makes FieldName's column the expand-button column, opening a nested
  // grid over Detail; answers the nested grid for its columns.
  TDBGrid& SetExpandButton(const std::string& fieldName, dataset::TDataSource* detail);
  // Opens or closes the active row's nested grid.
  void SetExpanded(bool expanded);
  bool GetExpanded() const;
  TDBGrid* GetNestedGrid() const;

  // Rows that fit on screen: the records the grid asks the dataset for.
  int VisibleRowCount() const;
  // The row on screen of the active record, or -1 while there is none.
  int ActiveRow() const;
  // A row's rectangle in the grid's own coordinates (for clicks and tests).
  QRect RowRect(int row) const;
  QRect CellRect(int row, const std::string& fieldName) const;
  QScrollBar& PositionBar() const { return *FPositionBar; }
  QHeaderView& Header() const;
  TGridFooter& Footer() const { return *FFooter; }

 signals:
  void titleButtonClick(const QString& fieldName);
  void doubleClicked();

 private:
  friend class TGridView;

  void DataChanged();
  void ColumnsChanged(TColumnsChange change);
  void ApplyColumns();
  int LineHeight() const;
  void FitRows();
  void UpdatePositionBar();
  void PositionBarAction(int action);
  void MoveToRow(int row);
  void MoveBy(int distance);
  void First();
  void Last();
  void ToggleExpanded();
  void PlaceNested();
  void HeaderSectionMoved(int logicalIndex, int oldVisual, int newVisual);
  void HeaderSectionResized(int logicalIndex, int oldSize, int newSize);
  void HeaderSectionClicked(int logicalIndex);

  TGridColumns FColumns;
  std::unique_ptr<TGridDataLink> FLink;
  TDatasetTableModel* FModel = nullptr;
  TGridCellDelegate* FDelegate = nullptr;
  TGridHeader* FHeader = nullptr;
  TGridView* FView = nullptr;
  TGridFooter* FFooter = nullptr;
  QScrollBar* FPositionBar = nullptr;
  QScrollBar* FHorizontalBar = nullptr;
  std::unique_ptr<TGridExpander> FExpander;
  std::string FLayoutFile;
  std::string FLayoutSection;
  bool FKeepLayout = true;
  bool FTitleButtons = false;
  bool FApplyingColumns = false;
  // The record whose row is open; another active record closes it.
  std::vector<std::uint8_t> FExpandedRecord;
};

}  // namespace belvane
