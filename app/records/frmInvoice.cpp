#include "app/records/frmInvoice.h"

#include <QCloseEvent>

#include "app/records/RecordsContext.h"
#include "dataset/DataSource.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {

TfrmInvoice::TfrmInvoice(TRecordsContext& context, QWidget* parent)
    : QDialog(parent), FContext(context), FRegistration(context.Windows, *this) {
  setObjectName("frmInvoice");
}

TfrmInvoice::~TfrmInvoice() = default;

std::string TfrmInvoice::CurrentInvoiceId() const { return {}; }

void TfrmInvoice::UpdateItemTotals() {}

void TfrmInvoice::UpdatePaymentTotals() {}

void TfrmInvoice::reject() { QDialog::reject(); }

void TfrmInvoice::closeEvent(QCloseEvent* event) { QDialog::closeEvent(event); }

void TfrmInvoice::FormCreate() {}

void TfrmInvoice::FormShow() {}

void TfrmInvoice::FormClose() {}

void TfrmInvoice::btnCloseClick() {}

void TfrmInvoice::tblInvoiceNewRecord(dataset::TDataSet& /*dataSet*/) {}

void TfrmInvoice::btnNewItemClick(QObject* /*sender*/) {}

void TfrmInvoice::btnDelItemClick() {}

void TfrmInvoice::btnAddPaymentClick(QObject* /*sender*/) {}

void TfrmInvoice::btnDelPaymentClick() {}

void TfrmInvoice::qryItemAfterScroll(dataset::TDataSet& /*dataSet*/) {}

void TfrmInvoice::qryPaymentAfterScroll(dataset::TDataSet& /*dataSet*/) {}

void TfrmInvoice::gridItemUpdateFooter(TDBGrid& /*grid*/) {}

void TfrmInvoice::gridPaymentUpdateFooter(TDBGrid& /*grid*/) {}

}  // namespace belvane
