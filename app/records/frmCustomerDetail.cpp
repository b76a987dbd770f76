#include "app/records/frmCustomerDetail.h"

#include "app/records/RecordsContext.h"
#include "dataset/DataSource.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {

TfrmCustomerDetail::TfrmCustomerDetail(TRecordsContext& context, QWidget* parent)
    : QDialog(parent), FContext(context) {
  setObjectName("frmCustomerDetail");
}

TfrmCustomerDetail::~TfrmCustomerDetail() = default;

void TfrmCustomerDetail::tblCustomerNewRecord(dataset::TDataSet& /*dataSet*/) {}

void TfrmCustomerDetail::btnOKClick() {}

void TfrmCustomerDetail::btnCancelClick() {}

void TfrmCustomerDetail::btnEditCityClick() {}

void TfrmCustomerDetail::btnEditStateClick() {}

void TfrmCustomerDetail::btnEditZipClick() {}

}  // namespace belvane
