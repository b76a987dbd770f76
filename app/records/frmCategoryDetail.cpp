#include "app/records/frmCategoryDetail.h"

#include "app/records/RecordsContext.h"
#include "dataset/DataSource.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {

TfrmCategoryDetail::TfrmCategoryDetail(TRecordsContext& context, QWidget* parent)
    : QDialog(parent), FContext(context) {
  setObjectName("frmCategoryDetail");
}

TfrmCategoryDetail::~TfrmCategoryDetail() = default;

void TfrmCategoryDetail::tblCategoryNewRecord(dataset::TDataSet& /*dataSet*/) {}

void TfrmCategoryDetail::btnOKClick() {}

void TfrmCategoryDetail::btnCancelClick() {}

}  // namespace belvane
