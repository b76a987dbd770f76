/*
 * Holds a dataset's index definitions, looked up by name. Update has the dataset refresh them
 * once, then does nothing until SetUpdated(false).
 */
#include "dataset/IndexDefs.h"

#include "dataset/DataSet.h"
#include "dataset/DatabaseError.h"
#include "engine/base/LocaleText.h"

namespace dataset {

TIndexDef::TIndexDef(std::string name, std::string fields, TIndexOptions options)
    : FName(std::move(name)), FFields(std::move(fields)), FOptions(options) {}

TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
  FItems.push_back(std::make_unique<TIndexDef>(name, fields, options));
  // The reference outlives growth of the vector, because each definition is allocated separately.
  return *FItems.back();
}

int TIndexDefs::IndexOf(const std::string& name) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (tarn::CompareShortText(FItems[i]->GetName(), name) == 0) return static_cast<int>(i);
  return -1;
}

TIndexDef& TIndexDefs::Find(const std::string& name) const {
  const int index = IndexOf(name);
  if (index < 0) DatabaseErrorFmt(dsmsg::IndexNotFound, {name}, FDataSet);
  return *FItems[static_cast<std::size_t>(index)];
}

void TIndexDefs::Update() {
  if (FUpdated || FDataSet == nullptr) return;
  FDataSet->UpdateIndexDefs();
  // Not reached if the refresh throws, so the next Update tries again.
  FUpdated = true;
}

}  // namespace dataset
