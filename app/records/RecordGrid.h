// How every data grid of the record windows looks: whole rows selected in
// light blue with black text (the grid's own painting), cream on every
// other row where the window wants it, and the sort-direction images in the
// titles of the grids that sort by title.
#pragma once

#include <QPixmap>
#include <vector>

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

}  // namespace belvane
