// The link through which a query follows its master (the query's
// DataSource): the query takes its unbound parameters' values from the
// master's fields of the same names, so every change of the master's
// activity or of its current record as a whole runs the query again. A
// change of one field alone does not: the record is still being edited.
#pragma once

#include "dataset/MasterDataLink.h"

namespace tarn {

class TTarnQuery;

class TTarnQueryDataLink : public dataset::TDetailDataLink {
 public:
  explicit TTarnQueryDataLink(TTarnQuery& query) : FQuery(query) {}

  dataset::TDataSet* GetDetailDataSet() const override;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void RecordChanged(dataset::TField* field) override;

 private:
  TTarnQuery& FQuery;
};

}  // namespace tarn
