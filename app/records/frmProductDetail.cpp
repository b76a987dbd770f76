#include "app/records/frmProductDetail.h"

#include "app/records/RecordsContext.h"
#include "dataset/DataSource.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {

TfrmProductDetail::TfrmProductDetail(TRecordsContext& context, QWidget* parent)
    : QDialog(parent), FContext(context) {
  setObjectName("frmProductDetail");
}

TfrmProductDetail::~TfrmProductDetail() = default;

void TfrmProductDetail::tblProductNewRecord(dataset::TDataSet& /*dataSet*/) {}

void TfrmProductDetail::btnOKClick() {}

void TfrmProductDetail::btnCancelClick() {}

void TfrmProductDetail::cboCategoryNotInList(const QString& /*text*/) {}

}  // namespace belvane
