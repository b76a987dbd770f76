// The grid's rows and columns as a Qt model: the rows are the link's record
// window (only the records on screen), the columns the grid's columns. Text
// comes from each field's display text through the windows-1252 converter;
// numbers and money are right-aligned, as in the footer under them.
//
// A failure while reading a value must not raise into Qt's painting nor
// show a box in the middle of it: the cell shows nothing and the error is
// reported once, through a queued call, after painting ends.
#pragma once

#include <QAbstractTableModel>
#include <exception>
#include <functional>

namespace dataset {
class TField;
}

namespace belvane {

// Hands a failure met while Qt paints to the exception hook once painting
// is over: a box must not open in the middle of a paint.
void ReportAfterPaint(std::exception_ptr error);

class TGridColumns;
class TGridDataLink;

class TDatasetTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // The active record's row answers true to this role.
  static constexpr int kActiveRole = Qt::UserRole + 1;

  TDatasetTableModel(TGridDataLink& link, TGridColumns& columns, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Everything shown may have changed: rows, the active record, columns.
  void Reload();
  // The field of a column, or null while the dataset is closed or has no
  // such field.
  dataset::TField* FieldOf(int column) const;
  // Runs Body with the dataset's fields reading row Row's record.
  void WithRow(int row, const std::function<void()>& body) const;
  // Whether row Row is an even record (for the cream stripes): counted from
  // the record number when the dataset has them, so the stripes stay with
  // their records while the window scrolls.
  bool IsAlternate(int row) const;

 private:
  void ReportOnce(std::exception_ptr error) const;

  TGridDataLink& FLink;
  TGridColumns& FColumns;
  int FFirstRecNo = 1;
  mutable bool FErrorReported = false;
};

}  // namespace belvane
