// The list of a lookup combo: one row per record of the lookup dataset,
// with the record's key, its bookmark and the texts of the display fields
// (through the Windows-1252 converter), numbers and money right-aligned.
// The rows are read once per Reload, so painting the drop-down never moves
// the dataset.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "dataset/DataSetTypes.h"
#include "dataset/Variant.h"

namespace dataset {
class TDataSet;
}

namespace belvane {

struct TLookupRow {
  dataset::TVariant Key;
  dataset::TBookmark Bookmark;
  QStringList Texts;
};

class TLookupListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TLookupListModel(QObject* parent = nullptr);

  // Reads every record of DataSet: the key from KeyField, one column per
  // name of DisplayFields (';'-separated). The dataset ends where it stood,
  // and its controls see none of the moves. A dataset with a pending edit
  // or insert is left alone and the rows stay as they were.
  void Reload(dataset::TDataSet& dataSet, const std::string& keyField, const std::string& displayFields);
  void Clear();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  const TLookupRow& Row(int row) const { return FRows.at(static_cast<std::size_t>(row)); }
  // The row holding Key; -1 for none (and for a null key).
  int FindKey(const dataset::TVariant& key) const;
  // The first row whose first column equals Text (Prefix: starts with it),
  // ignoring case; -1 for none.
  int FindText(const QString& text, bool prefix) const;

 private:
  std::vector<TLookupRow> FRows;
  QStringList FTitles;
  // Of each column: numbers and money to the right.
  std::vector<Qt::Alignment> FAlignments;
};

}  // namespace belvane
