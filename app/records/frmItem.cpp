#include "app/records/frmItem.h"

#include <QShowEvent>

#include "app/records/RecordsContext.h"
#include "dataset/DataSource.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace belvane {

TfrmItem::TfrmItem(TRecordsContext& context, QWidget* parent)
    : QDialog(parent), FContext(context), FRegistration(context.Windows, *this) {
  setObjectName("frmItem");
}

TfrmItem::~TfrmItem() = default;

void TfrmItem::showEvent(QShowEvent* event) { QDialog::showEvent(event); }

void TfrmItem::tblItemNewRecord(dataset::TDataSet& /*dataSet*/) {}

void TfrmItem::FormShow() {}

void TfrmItem::tblItemProductIDChange() {}

void TfrmItem::cboProductCloseUp() {}

void TfrmItem::cboProductExit() {}

void TfrmItem::edtPriceExit() {}

void TfrmItem::edtQuantityChange() {}

void TfrmItem::edtQuantityExit() {}

void TfrmItem::edtDiscountExit() {}

void TfrmItem::edtPercentExit() {}

void TfrmItem::btnProductClick() {}

void TfrmItem::btnOKClick() {}

void TfrmItem::btnCancelClick() {}

}  // namespace belvane
