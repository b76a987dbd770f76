/*
 * Edits a single payment in a modal dialog bound to its own payment table. The constructor
 * prepares the table and its new-record handler, builds the bound controls, and opens the table
 * last. The caller then inserts or locates and edits a row and shows the dialog. OK posts the row
 * here, not in the caller, after telling the invoice window that its lines are changing. The
 * invoice window is reached through the window registry and may be absent.
 */
#include "app/records/frmPayment.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/records/DialogClose.h"
#include "app/records/DialogParts.h"
#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/records/frmInvoice.h"
#include "app/shell/DatabaseSetup.h"
#include "app/widgets/CaptionWidth.h"
#include "app/widgets/DBDateEdit.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBNumericEdit.h"
#include "app/widgets/Guarded.h"
#include "app/widgets/WindowCentring.h"
#include "dataset/DataSource.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane {

TfrmPayment::TfrmPayment(TRecordsContext& context, QWidget* parent)
    : QDialog(parent), FContext(context), FRegistration(context.Windows, *this) {
  setObjectName("frmPayment");
  CentreWhenFirstShown(*this);
  setWindowTitle("Payment");
  KeepCaptionWhole(*this);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  tblPayment = ProgramTable("payment");
  DeclareTableFields(*tblPayment, "payment");
  // Set before the table opens, so that an insert by the caller already gets its identifiers and
  // date.
  tblPayment->SetOnNewRecord([this](dataset::TDataSet& dataSet) { tblPaymentNewRecord(dataSet); });
  dsPayment = NewSource(*tblPayment);

  BuildControls();
  connect(btnOK, &QPushButton::clicked, this, Guarded(this, &TfrmPayment::btnOKClick));
  connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TfrmPayment::btnCancelClick));
  tblPayment->Open();
}

TfrmPayment::~TfrmPayment() = default;

void TfrmPayment::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  edtPaymentDate = NewBound<TDBDateEdit>(this, "edtPaymentDate", dsPayment.get(), "PaymentDate");
  edtCheckNo = NewNumberBox(this, "edtCheckNo", dsPayment.get(), "CheckNo", TNumberKind::WholeNumber);
  edtAmount = NewNumberBox(this, "edtAmount", dsPayment.get(), "Amount", TNumberKind::Payment);
  edtDescription = NewBound<TDBEdit>(this, "edtDescription", dsPayment.get(), "PaymentDescription");
  const std::pair<const char*, QWidget*> rows[] = {{"Payment Date", edtPaymentDate},
                                                   {"Check No.", edtCheckNo},
                                                   {"Amount", edtAmount},
                                                   {"Description", edtDescription}};
  int row = 0;
  for (const auto& [caption, control] : rows) {
    fields->addWidget(new QLabel(caption, this), row, 0);
    // The increment comes with the second widget, so a caption and its control share a grid row:
    // "Payment Date" and its box take row 0, "Check No." and its box row 1.
    fields->addWidget(control, row++, 1);
  }
  layout->addLayout(fields);

  QHBoxLayout* buttons = NewOkCancelRow(this, btnOK, btnCancel);
  layout->addLayout(buttons);
  // The date is what a payment is entered by.
  setFocusProxy(edtPaymentDate);
  edtPaymentDate->setFocus();
}

void TfrmPayment::tblPaymentNewRecord(dataset::TDataSet& dataSet) {
  dataSet.FieldByName("PaymentID")->SetAsString(FContext.App.NewRecordID());
  // Without an open invoice window, InvoiceID is left as the insert made it.
  if (TfrmInvoice* invoice = FContext.Windows.Invoice())
    dataSet.FieldByName("InvoiceID")->SetAsString(invoice->CurrentInvoiceId());
  // The whole part of the value counts days and the fraction is the time of day, so 45000.75
  // (18:00) is stored as 45000, the bare date.
  dataSet.FieldByName("PaymentDate")->SetAsDateTime(std::trunc(FContext.App.Clock().Now()));
}

void TfrmPayment::btnOKClick() {
  const dataset::TDataSetState state = tblPayment->GetState();
  if (state == dataset::TDataSetState::Edit || state == dataset::TDataSetState::Insert) {
    // The invoice is told before the post, so it already knows of the change when the row is
    // written.
    if (TfrmInvoice* invoice = FContext.Windows.Invoice()) invoice->MarkLinesChanging();
    // If Post throws, accept() is not reached and the dialog stays open with what was typed.
    tblPayment->Post();
  }
  accept();
}

// Calls the base version, so Cancel closes without the question that reject() below may put.
void TfrmPayment::btnCancelClick() { QDialog::reject(); }

void TfrmPayment::reject() {
  RunGuarded([&] {
    // Saving goes through btnOKClick, so a payment kept on Escape is posted and announced to the
    // invoice window just as with OK.
    CloseAsking(FContext.App.Prompts(), *tblPayment, [&] { btnOKClick(); }, [&] { QDialog::reject(); });
  });
}

}  // namespace belvane
