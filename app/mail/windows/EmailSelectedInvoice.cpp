#include "app/mail/windows/EmailSelectedInvoice.h"

#include <QFileInfo>
#include <string>

#include "app/mail/windows/AddressHistoryBox.h"
#include "app/mail/windows/EmailLogCommands.h"
#include "app/mail/windows/PrivateTempFolder.h"
#include "app/mail/windows/frmEmail.h"
#include "app/records/CustomerCommands.h"
#include "app/records/RecordsContext.h"
#include "app/records/frmCustomer.h"
#include "app/reportkit/PdfExporter.h"
#include "app/reports/ReportSettings.h"
#include "app/reports/rptInvoice.h"
#include "app/widgets/WaitCursor.h"
#include "app/widgets/Win1252Text.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"

namespace belvane {

void EmailSelectedInvoice(TfrmCustomer& window) {
  const std::string customerId = window.CurrentCustomerId();
  const std::string invoiceId = window.CurrentInvoiceId();
  if (customerId.empty() || invoiceId.empty()) return;
  TRecordsContext& context = window.Context();
  // InvoiceNo is an integer: the name cannot leave the folder.
  const std::string invoiceNo = window.qryInvoice->FieldByName("InvoiceNo")->GetAsString();

  const TPrivateTempFolder folder;
  const QString fileName = QString::fromStdString(folder.Path() + "invoice_" + invoiceNo + ".pdf");
  std::string address;
  {
    const TWaitCursor hourglass;
    TrptInvoice invoice;
    invoice.Select(customerId, invoiceId);
    invoice.Open();
    invoice.SetMargins(TReportSettings(context.App.IniFileName(), "Invoice").ReadMargins());
    if (!invoice.qryCustomer->IsEmpty()) address = invoice.qryCustomer->FieldByName("Email")->GetAsString();
    // Laying the invoice out is part of its export: a page the margins
    // leave no room on fails here, with the folder already made.
    const TReportPages pages = invoice.Layout();
    if (!pages.Pages.empty()) TPdfExporter().Export(pages, fileName);
  }
  // No invoice matched (deleted meanwhile): there is nothing to send.
  if (!QFileInfo::exists(fileName)) return;

  TfrmEmail email(context, &window);
  email.edtTo->SetText(ToQString(address));
  email.AttachFile(fileName);
  ShowEmailWindow(window, email);
}

void InstallEmailSelectedInvoice(TCustomerCommands& commands) { commands.EmailInvoice = EmailSelectedInvoice; }

}  // namespace belvane
