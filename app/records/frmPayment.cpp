#include "app/records/frmPayment.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/records/frmInvoice.h"
#include "app/shell/DatabaseSetup.h"
#include "app/widgets/DBDateEdit.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/Guarded.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane {
namespace {

using ft = dataset::TFieldType;

}  // namespace

TfrmPayment::TfrmPayment(TRecordsContext& context, QWidget* parent)
    : QDialog(parent), FContext(context), FRegistration(context.Windows, *this) {
  setObjectName("frmPayment");
  setWindowTitle("Payment");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  tblPayment = std::make_unique<tarn::TTarnTable>();
  tblPayment->SetSessionName(kSessionName);
  tblPayment->SetDatabaseName(kDatabaseName);
  tblPayment->SetTableName("payment");
  DeclareFields(*tblPayment, {
                                 {"PaymentID", ft::String, 8},
                                 {"InvoiceID", ft::String, 8},
                                 {"PaymentDate", ft::Date},
                                 {"CheckNo", ft::Integer},
                                 {"Amount", ft::Currency},
                                 {"PaymentDescription", ft::String, 200},
                             });
  tblPayment->SetOnNewRecord([this](dataset::TDataSet& dataSet) { tblPaymentNewRecord(dataSet); });
  dsPayment = std::make_unique<dataset::TDataSource>();
  dsPayment->SetDataSet(tblPayment.get());

  BuildControls();
  connect(btnOK, &QPushButton::clicked, this, Guarded(this, &TfrmPayment::btnOKClick));
  connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TfrmPayment::btnCancelClick));
  tblPayment->Open();
}

TfrmPayment::~TfrmPayment() = default;

void TfrmPayment::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  auto bind = [this](auto* control, const char* name, const char* field) {
    control->setObjectName(name);
    control->SetDataSource(dsPayment.get());
    control->SetDataField(field);
    return control;
  };
  edtPaymentDate = bind(new TDBDateEdit(this), "edtPaymentDate", "PaymentDate");
  edtCheckNo = bind(new TDBEdit(this), "edtCheckNo", "CheckNo");
  edtAmount = bind(new TDBEdit(this), "edtAmount", "Amount");
  edtDescription = bind(new TDBEdit(this), "edtDescription", "PaymentDescription");
  const std::pair<const char*, QWidget*> rows[] = {{"Payment Date", edtPaymentDate},
                                                   {"Check No.", edtCheckNo},
                                                   {"Amount", edtAmount},
                                                   {"Description", edtDescription}};
  int row = 0;
  for (const auto& [caption, control] : rows) {
    fields->addWidget(new QLabel(caption, this), row, 0);
    fields->addWidget(control, row++, 1);
  }
  layout->addLayout(fields);

  auto* buttons = new QHBoxLayout;
  btnOK = new QPushButton("&OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton("&Cancel", this);
  btnCancel->setObjectName("btnCancel");
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  // The date is what a payment is entered by.
  setFocusProxy(edtPaymentDate);
  edtPaymentDate->setFocus();
}

void TfrmPayment::tblPaymentNewRecord(dataset::TDataSet& dataSet) {
  dataSet.FieldByName("PaymentID")->SetAsString(FContext.App.NewRecordID());
  if (TfrmInvoice* invoice = FContext.Windows.Invoice())
    dataSet.FieldByName("InvoiceID")->SetAsString(invoice->CurrentInvoiceId());
  dataSet.FieldByName("PaymentDate")->SetAsDateTime(std::trunc(FContext.App.Clock().Now()));
}

void TfrmPayment::btnOKClick() {
  const dataset::TDataSetState state = tblPayment->GetState();
  if (state == dataset::TDataSetState::Edit || state == dataset::TDataSetState::Insert) tblPayment->Post();
  accept();
}

void TfrmPayment::btnCancelClick() { reject(); }

}  // namespace belvane
