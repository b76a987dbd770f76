// How every data grid of the record windows looks: whole rows selected in
// light blue with black text (the grid's own painting), cream on every
// other row where the window wants it, and the sort-direction images in the
// titles of the grids that sort by title.
#pragma once

#include <QPixmap>
#include <QString>
#include <initializer_list>
#include <vector>

class QWidget;

namespace dataset {
class TDataSource;
}

namespace belvane {

class TDBGrid;

// The title images of the sorting grids, drawn in code: 0 an arrow down
// (sorted descending), 1 an arrow up (ascending), 2 a neutral mark
// (sortable, not sorted by this column).
// Made afresh on each call: a pixmap must not outlive the application.
std::vector<QPixmap> SortImages();

// Alternate: cream on every other row (all grids but the customer window's
// nested item grid). Gives the grid the sort images as well.
void SetupRecordGrid(TDBGrid& grid, bool alternate);

// A column of a record grid: the field it shows, its title and width.
struct TRecordColumn {
  const char* Field;
  QString Title;
  int Width;
};

// A record grid named Name over Source, set up as above, showing Columns
// in that order.
TDBGrid* NewRecordGrid(QWidget* parent, const char* name, dataset::TDataSource* source,
                       std::initializer_list<TRecordColumn> columns, bool alternate = true);
// Columns added to a grid already made (the nested grid an expand button gives).
void AddRecordColumns(TDBGrid& grid, std::initializer_list<TRecordColumn> columns);

}  // namespace belvane
