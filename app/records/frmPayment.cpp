#include "app/records/frmPayment.h"

#include "app/records/RecordsContext.h"
#include "dataset/DataSource.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {

TfrmPayment::TfrmPayment(TRecordsContext& context, QWidget* parent)
    : QDialog(parent), FContext(context), FRegistration(context.Windows, *this) {
  setObjectName("frmPayment");
}

TfrmPayment::~TfrmPayment() = default;

void TfrmPayment::tblPaymentNewRecord(dataset::TDataSet& /*dataSet*/) {}

void TfrmPayment::btnOKClick() {}

void TfrmPayment::btnCancelClick() {}

}  // namespace belvane
