/*
 * Copies the records of a lookup dataset into rows of text held in memory and serves them to Qt
 * views. Reload gathers key, bookmark and texts into local lists, then swaps them in under one
 * model reset. From then on data, headerData and the two Find methods work from that copy and
 * never touch the dataset.
 */
#include "app/widgets/LookupListModel.h"

#include "app/widgets/FieldAlignment.h"
#include "app/widgets/Win1252Text.h"
#include "dataset/ControlsDisabled.h"
#include "dataset/DataSet.h"
#include "dataset/Field.h"

namespace belvane {

namespace {

// A null field gives a null QString rather than the field's own display text.
QString FieldText(const dataset::TField* field) {
  return field->GetIsNull() ? QString() : ToQString(field->GetDisplayText());
}

}  // namespace

TLookupListModel::TLookupListModel(QObject* parent) : QAbstractTableModel(parent) {}

void TLookupListModel::Reload(dataset::TDataSet& dataSet, const std::string& keyField,
                              const std::string& displayFields) {
  // Walking an editing dataset would post its pending change behind its
  // owner's back; the list stays as it was until the change is settled.
  if (dataSet.GetActive() && dataSet.GetState() != dataset::TDataSetState::Browse) return;
  std::vector<TLookupRow> rows;
  QStringList titles;
  std::vector<Qt::Alignment> alignments;
  // An inactive dataset skips the reading, so the reset below leaves the model with no rows and no
  // columns.
  if (dataSet.GetActive()) {
    const dataset::TField* key = dataSet.FieldByName(keyField);
    const std::vector<dataset::TField*> shown = dataSet.GetFieldList(displayFields);
    for (const dataset::TField* field : shown) {
      titles << ToQString(field->GetDisplayLabel());
      alignments.push_back(CellAlignment(field->GetDataType()));
    }
    // Lives to the end of this block, so the return to the start bookmark is hidden from the
    // controls as well as the walk.
    const dataset::TControlsDisabled quiet(dataSet);
    const dataset::TBookmark start = dataSet.GetBookmark();
    for (dataSet.First(); !dataSet.GetEof(); dataSet.Next()) {
      TLookupRow row{key->GetValue(), dataSet.GetBookmark(), {}};
      for (const dataset::TField* field : shown) row.Texts << FieldText(field);
      rows.push_back(std::move(row));
    }
    if (!start.empty()) dataSet.GotoBookmark(start);
  }
  // The members change only between these two calls, after all reading is done: views never see
  // titles of one load with rows of another, and an exception while reading keeps the old list.
  beginResetModel();
  FRows = std::move(rows);
  FTitles = std::move(titles);
  FAlignments = std::move(alignments);
  endResetModel();
}

void TLookupListModel::Clear() {
  beginResetModel();
  FRows.clear();
  FTitles.clear();
  FAlignments.clear();
  endResetModel();
}

int TLookupListModel::rowCount(const QModelIndex& parent) const {
  // A table's cells have no children, so Qt expects 0 for a valid parent.
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TLookupListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FTitles.size());
}

QVariant TLookupListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::TextAlignmentRole && index.column() < static_cast<int>(FAlignments.size()))
    return QVariant::fromValue(FAlignments[static_cast<std::size_t>(index.column())]);
  // The edit role gives the same text as the display role, since Qt's combo boxes and completers
  // look items up by it.
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  const TLookupRow& row = Row(index.row());
  return index.column() < row.Texts.size() ? QVariant(row.Texts[index.column()]) : QVariant();
}

QVariant TLookupListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= FTitles.size()) return {};
  return FTitles[section];
}

int TLookupListModel::FindKey(const dataset::TVariant& key) const {
  if (key.IsEmpty()) return -1;
  // Linear search; of duplicate keys the first row wins.
  for (std::size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i].Key == key) return static_cast<int>(i);
  return -1;
}

// An empty text with prefix set matches the first row that has any column.
int TLookupListModel::FindText(const QString& text, bool prefix) const {
  for (std::size_t i = 0; i < FRows.size(); ++i) {
    if (FRows[i].Texts.isEmpty()) continue;
    const QString& shown = FRows[i].Texts.front();
    const bool match = prefix ? shown.startsWith(text, Qt::CaseInsensitive)
                              : shown.compare(text, Qt::CaseInsensitive) == 0;
    if (match) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace belvane
