// The program as its main starts it (RunBelvane), whose customer window then
// works an invoice as the consultant does, for the test of what a killed
// run leaves and the next start mends. BELVANE_INVOICE_RUNNER says which:
//   new <customer>             a new invoice of the customer;
//   edit <customer> <invoice>  that invoice of the customer;
//   close <customer>           a new invoice of the customer, closed.
// In the invoice window it types the tax rate 8.25 and, without leaving the
// box, adds one item (product B2 of category Skin, at its price) and one
// payment of 10.83 through their dialogs, clicking the buttons as a mouse
// does; with close, it then clicks Close and waits for the window to go.
// Then it prints "posted <InvoiceID> <InvoiceNo> <InvoiceDate>" (the date
// as days since 1899-12-30) and waits, the window open unless closed, until
// it is killed. Anything else it meets ends it with "failed <what>".
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "app/records/PrivateData.h"
#include "app/records/RecordsProgram.h"
#include "app/records/frmCustomer.h"
#include "app/records/frmInvoice.h"
#include "app/records/frmItem.h"
#include "app/records/frmPayment.h"
#include "app/widgets/DBLookupCombo.h"
#include "app/widgets/DBNumericEdit.h"
#include "app/widgets/LookupListModel.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

[[noreturn]] void Fail(const std::string& what) {
  Say("failed " + what);
  std::_Exit(2);
}

// Clicks Button as the mouse does (a tool button takes no focus), once the
// current event has been handled: a click that opens a modal window must
// not hold up the driver.
void ClickLater(QAbstractButton* button) {
  QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
}

void Pick(belvane::TDBLookupCombo& box, const QString& text) {
  const int row = box.GetListModel().FindText(text, false);
  if (row < 0) Fail("no " + text.toStdString());
  emit box.activated(row);
}

// Steps through the windows as they come up, one step per window seen.
class TDriver : public QObject {
 public:
  TDriver(QObject* parent, bool close) : QObject(parent), FClose(close) {
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { Tick(); });
    timer->start(20);
  }

 private:
  enum class TStep { TypeRate, Item, AfterItem, Payment, AfterPayment, Closing, Done };

  void Tick() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr && FStep == TStep::Closing) {
      FStep = TStep::Done;
      return Say(FPosted);
    }
    if (modal == nullptr || FStep == TStep::Done) return;
    if (auto* invoice = qobject_cast<belvane::TfrmInvoice*>(modal)) return OnInvoice(*invoice);
    if (auto* item = qobject_cast<belvane::TfrmItem*>(modal)) return OnItem(*item);
    if (auto* payment = qobject_cast<belvane::TfrmPayment*>(modal)) return OnPayment(*payment);
    Fail(std::string("window ") + modal->metaObject()->className());
  }

  void OnInvoice(belvane::TfrmInvoice& invoice) {
    switch (FStep) {
      case TStep::TypeRate:
        invoice.activateWindow();
        invoice.edtTaxRate->setFocus();
        invoice.edtTaxRate->selectAll();
        QTest::keyClicks(invoice.edtTaxRate, "8.25");
        FStep = TStep::Item;
        ClickLater(invoice.btnNewItem);
        return;
      case TStep::AfterItem:
        FStep = TStep::Payment;
        ClickLater(invoice.btnAddPayment);
        return;
      case TStep::AfterPayment: {
        const dataset::TDataSet& row = *invoice.tblInvoice;
        std::ostringstream line;
        line.precision(17);
        line << "posted " << invoice.CurrentInvoiceId() << " " << row.FieldByName("InvoiceNo")->GetAsInteger() << " "
             << row.FieldByName("InvoiceDate")->GetAsDateTime();
        FPosted = line.str();
        if (!FClose) {
          FStep = TStep::Done;
          return Say(FPosted);
        }
        FStep = TStep::Closing;
        ClickLater(invoice.btnClose);
        return;
      }
      default:
        return;
    }
  }

  void OnItem(belvane::TfrmItem& item) {
    if (FStep != TStep::Item) return;
    FStep = TStep::AfterItem;
    Pick(*item.cboCategory, "Skin");
    Pick(*item.cboProduct, "B2");
    ClickLater(item.btnOK);
  }

  void OnPayment(belvane::TfrmPayment& payment) {
    if (FStep != TStep::Payment) return;
    FStep = TStep::AfterPayment;
    payment.edtAmount->setFocus();
    QTest::keyClicks(payment.edtAmount, "10.83");
    ClickLater(payment.btnOK);
  }

  const bool FClose;
  TStep FStep = TStep::TypeRate;
  std::string FPosted;
};

void Start(belvane::TfrmCustomer& window, const std::string& how) {
  std::istringstream words(how);
  std::string verb, customerId, invoiceId;
  words >> verb >> customerId >> invoiceId;
  if (!belvane::LocateId(*window.qryCustomer, "CustomerID", customerId)) Fail("no customer " + customerId);
  new TDriver(&window, verb == "close");
  if (verb == "new" || verb == "close") return ClickLater(window.btnNewInvoice);
  if (verb != "edit" || !belvane::LocateId(*window.qryInvoice, "InvoiceID", invoiceId)) Fail("no invoice " + how);
  ClickLater(window.btnEditInvoice);
}

}  // namespace

int main(int argc, char** argv) {
  const char* how = std::getenv("BELVANE_INVOICE_RUNNER");
  belvane::TRunHooks hooks;
  hooks.CustomerWindowCreated = [how = std::string(how ? how : "")](belvane::TfrmCustomer& window) {
    QTimer::singleShot(0, &window, [&window, how] { Start(window, how); });
  };
  return belvane::RunBelvane(argc, argv, {}, hooks);
}
