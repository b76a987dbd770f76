/*
 * Turns typing into a partial-key Locate on the dataset and fills in the rest of the found value.
 * UserEdited runs Search first and completes only when a row was found and the text grew.
 */
#include "app/widgets/IncrementalSearch.h"

#include "app/widgets/Guarded.h"
#include "app/widgets/Win1252Text.h"
#include "dataset/DataSet.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "engine/base/ConvertError.h"

namespace belvane {

TIncrementalSearch::TIncrementalSearch(QWidget* parent) : QLineEdit(parent) {
  // Unlike textChanged, textEdited is not emitted by setText, so writing the completion does not
  // start another search.
  connect(this, &QLineEdit::textEdited, this, Guarded(this, &TIncrementalSearch::UserEdited));
}

bool TIncrementalSearch::Search(const QString& text) {
  dataset::TDataSet* dataSet = FDataSource == nullptr ? nullptr : FDataSource->GetDataSet();
  if (dataSet == nullptr || !dataSet->GetActive() || text.isEmpty() || FSearchField.empty()) return false;
  std::string key;
  try {
    key = ToEngineText(text);
  } catch (const tarn::EConvertError&) {
    return false;  // no row can hold that character, so none starts with it
  }
  return dataSet->Locate(FSearchField, dataset::TVariant(key),
                         {dataset::TLocateOption::CaseInsensitive, dataset::TLocateOption::PartialKey});
}

void TIncrementalSearch::UserEdited(const QString& typed) {
  // The length kept is that of the typed text, not of the completion. After "ab" is completed to
  // "abcd", typing c gives 3 > 2 and completes again; Backspace removes the selection, gives 2 > 2
  // and does not.
  const bool grew = typed.size() > FLastLength;
  FLastLength = static_cast<int>(typed.size());
  if (!Search(typed) || !grew) return;
  // Search answered true, so the data source and its dataset are known to be set.
  const dataset::TField* field = FDataSource->GetDataSet()->FindField(FSearchField);
  if (field == nullptr) return;
  const QString match = ToQString(field->GetText());
  if (match.size() <= typed.size()) return;
  // The user's own letters stay as typed; the rest of the match follows,
  // selected.
  setText(typed + match.mid(typed.size()));
  setSelection(static_cast<int>(typed.size()), static_cast<int>(match.size() - typed.size()));
}

}  // namespace belvane
