/*
 * Gives record grids their shared look and their columns. NewRecordGrid makes the grid, applies
 * SetupRecordGrid, connects the data source and then adds the columns; a grid made elsewhere can
 * go through SetupRecordGrid and AddRecordColumns separately.
 */
#include "app/records/RecordGrid.h"

#include <QPainter>
#include <QPolygonF>
#include <vector>

#include "app/widgets/DBGrid.h"
#include "app/widgets/GridColumns.h"

namespace belvane {
namespace {

constexpr int kImageSize = 10;

QPixmap DrawImage(const QPolygonF& shape) {
  QPixmap image(kImageSize, kImageSize);
  // A new pixmap's contents are undefined, so it is cleared before the shape is drawn.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(64, 64, 64));
  painter.drawPolygon(shape);
  return image;
}

}  // namespace

std::vector<QPixmap> SortImages() {
  // Floating point, so the halves are not cut to whole numbers. With 10 the down arrow has corners
  // (1,2), (9,2) and (5,8). The order of the three images must match the numbers TitleImage
  // returns.
  const qreal s = kImageSize;
  return {
      DrawImage(QPolygonF({QPointF(1, 2), QPointF(s - 1, 2), QPointF(s / 2, s - 2)})),      // down
      DrawImage(QPolygonF({QPointF(1, s - 2), QPointF(s - 1, s - 2), QPointF(s / 2, 2)})),  // up
      DrawImage(QPolygonF({QPointF(s / 2, 1), QPointF(s - 2, s / 2), QPointF(s / 2, s - 1), QPointF(2, s / 2)})),
  };
}

void SetupRecordGrid(TDBGrid& grid, bool alternate) {
  grid.SetAlternateRows(alternate);
  grid.SetTitleImages(SortImages());
}

TDBGrid* NewRecordGrid(QWidget* parent, const char* name, dataset::TDataSource* source,
                       std::initializer_list<TRecordColumn> columns, bool alternate) {
  // The Qt parent owns the grid and deletes it; without a parent that falls to the caller.
  auto* grid = new TDBGrid(parent);
  grid->setObjectName(name);
  SetupRecordGrid(*grid, alternate);
  grid->SetDataSource(source);
  AddRecordColumns(*grid, columns);
  return grid;
}

void AddRecordColumns(TDBGrid& grid, std::initializer_list<TRecordColumn> columns) {
  std::vector<TGridColumn> added;
  added.reserve(columns.size());
  for (const TRecordColumn& column : columns) {
    added.push_back({.FieldName = column.Field, .Title = column.Title, .Width = column.Width});
  }
  grid.Columns().AddAll(std::move(added));
}

}  // namespace belvane
