/*
 * Serves the link's record window to a Qt view as a table. For a cell's text, data finds the
 * column's field by name and reads it inside WithRow, so that the field speaks for that row's
 * record; a failure becomes an empty cell and a queued report. Reload resets the model, notes the
 * first row's record number for the stripes and allows one new report.
 */
#include "app/widgets/DatasetTableModel.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "app/widgets/FieldAlignment.h"
#include "app/widgets/GridColumns.h"
#include "app/widgets/GridDataLink.h"
#include "app/widgets/Guarded.h"
#include "app/widgets/Win1252Text.h"
#include "dataset/DataSet.h"
#include "dataset/Field.h"

namespace belvane {

void ReportAfterPaint(std::exception_ptr error) {
  // The exception pointer keeps the error alive until the event loop runs the call. The call is
  // queued on qApp and captures only the error, so it does not need the model to exist by then.
  QMetaObject::invokeMethod(
      qApp, [error] { RunGuarded([error] { std::rethrow_exception(error); }); }, Qt::QueuedConnection);
}

TDatasetTableModel::TDatasetTableModel(TGridDataLink& link, TGridColumns& columns, QObject* parent)
    : QAbstractTableModel(parent), FLink(link), FColumns(columns) {}

int TDatasetTableModel::rowCount(const QModelIndex& parent) const {
  // Rows of a table have no children, so a valid parent has none to count.
  if (parent.isValid() || !FLink.GetActive()) return 0;
  return FLink.GetRecordCount();
}

int TDatasetTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FColumns.Count());
}

dataset::TField* TDatasetTableModel::FieldOf(int column) const {
  dataset::TDataSet* dataSet = FLink.GetDataSet();
  if (!FLink.GetActive() || dataSet == nullptr || column < 0 || column >= static_cast<int>(FColumns.Count()))
    return nullptr;
  return dataSet->FindField(FColumns.At(static_cast<std::size_t>(column)).FieldName);
}

void TDatasetTableModel::WithRow(int row, const std::function<void()>& body) const {
  // The guard lasts exactly as long as body runs, also when body throws.
  TLinkRecordGuard guard(FLink, row);
  body();
}

QVariant TDatasetTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  // Answered before the field is looked up, so a column without a field still knows the active
  // row.
  if (role == kActiveRole) return index.row() == FLink.GetActiveRecord();
  if (role != Qt::DisplayRole && role != Qt::TextAlignmentRole) return {};
  dataset::TField* field = FieldOf(index.column());
  if (field == nullptr) return {};
  // Alignment depends on the type alone, so no switch to the row's record is needed.
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(CellAlignment(field->GetDataType()));
  try {
    QString text;
    WithRow(index.row(), [&] { text = ToQString(field->GetDisplayText()); });
    return text;
  } catch (...) {
    ReportOnce(std::current_exception());
    return {};
  }
}

QVariant TDatasetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= static_cast<int>(FColumns.Count()))
    return {};
  return FColumns.At(static_cast<std::size_t>(section)).Title;
}

void TDatasetTableModel::Reload() {
  beginResetModel();
  FFirstRecNo = 1;
  dataset::TDataSet* dataSet = FLink.GetDataSet();
  if (FLink.GetActive() && dataSet != nullptr && FLink.GetRecordCount() > 0 && dataSet->IsSequenced()) {
    try {
      // Without record numbers, without rows or after a failure, FFirstRecNo stays 1 and the
      // stripes count from the top of the window.
      WithRow(0, [&] { FFirstRecNo = dataSet->GetRecNo(); });
    } catch (...) {
      ReportOnce(std::current_exception());
    }
  }
  // A fresh set of rows may fail again and deserves its own report.
  FErrorReported = false;
  endResetModel();
}

// With record 5 on top, row 1 is record 6 and even. Scrolled down by one, record 6 is row 0 and
// still even.
bool TDatasetTableModel::IsAlternate(int row) const { return (FFirstRecNo + row) % 2 == 0; }

// Reached from const data calls, hence the mutable flag. After the first failure, further ones are
// dropped until Reload clears it.
void TDatasetTableModel::ReportOnce(std::exception_ptr error) const {
  if (FErrorReported) return;
  FErrorReported = true;
  ReportAfterPaint(error);
}

}  // namespace belvane
