/*
 * Completes what an interrupted invoice window left undone, one mark at a time: FactsOf gathers
 * the stored row, the summed lines and the state of the numbering, DecideLeftInvoice chooses from
 * those facts without touching the database, and Store writes the result. The facts for a mark are
 * read only after the previous invoice was posted, because storing one can change which number is
 * next. A mark is removed after its invoice is written, so when storing raises, the mark stays for
 * a later start.
 */
#include "app/records/LeftInvoices.h"

#include "app/records/InvoiceMark.h"
#include "app/records/InvoiceMath.h"
#include "app/records/Money.h"
#include "app/records/PrivateData.h"
#include "app/records/RecordsContext.h"
#include "app/widgets/Win1252Text.h"
#include "dataset/Field.h"
#include "engine/base/DateTimeFormat.h"
#include "engine/base/FormatSettings.h"
#include "engine/components/TarnTable.h"

namespace belvane {
namespace {

TLeftInvoiceFacts FactsOf(const TInvoiceFields& marked) {
  TLeftInvoiceFacts facts;
  facts.Marked = marked;
  auto invoices = PrivateTable("invoice");
  // Stored stays empty when no row has the identifier, which the decision reads as an invoice that
  // was never stored.
  if (LocateId(*invoices, "InvoiceID", marked.InvoiceID)) facts.Stored = InvoiceFieldsOf(*invoices);
  facts.Lines = ReadInvoiceLines(marked.InvoiceID);
  facts.MarkedNumberUsed = marked.InvoiceNo && InvoiceNoUsed(*marked.InvoiceNo, marked.InvoiceID);
  facts.NextNumber = NextInvoiceNo(marked.InvoiceID);
  return facts;
}

// Edits the existing row or appends a new one. The identifiers are set only on an append; on an
// edit the row keeps its own. One Post covers typed fields and amounts, so the row never holds the
// new terms beside the old totals.
void Store(const TLeftInvoice& left) {
  auto invoices = PrivateTable("invoice");
  if (LocateId(*invoices, "InvoiceID", left.Fields.InvoiceID)) {
    invoices->Edit();
  } else {
    invoices->Append();
    invoices->FieldByName("InvoiceID")->SetAsString(left.Fields.InvoiceID);
    invoices->FieldByName("CustomerID")->SetAsString(left.Fields.CustomerID);
  }
  PutTypedFields(*invoices, left.Fields);
  MoneyToField(*invoices->FieldByName("InvoiceTotal"), left.Totals.Total);
  MoneyToField(*invoices->FieldByName("InvoicePayments"), left.Totals.Payments);
  MoneyToField(*invoices->FieldByName("InvoiceBalance"), left.Totals.Balance);
  invoices->Post();
}

QString CustomerName(const std::string& customerId) {
  auto customers = PrivateTable("customer");
  if (!LocateId(*customers, "CustomerID", customerId)) return "a customer no longer on file";
  // Trimmed so that a customer with only one of the two names shows no stray space.
  return ToQString(customers->FieldByName("FirstName")->GetAsString() + " " +
                   customers->FieldByName("LastName")->GetAsString())
      .trimmed();
}

}  // namespace

std::optional<TLeftInvoice> DecideLeftInvoice(const TLeftInvoiceFacts& facts) {
  const bool hasLines = facts.Lines.ItemCount > 0 || facts.Lines.PaymentCount > 0;
  // A stored invoice goes on even without lines; its total, payments and balance then become 0.
  if (!facts.Stored && !hasLines) return std::nullopt;
  TLeftInvoice left;
  left.MadeAgain = !facts.Stored;
  left.Fields = facts.Marked;
  // The identifiers are the stored row's; the number another invoice took
  // meanwhile is not taken from it.
  if (facts.Stored) left.Fields.CustomerID = facts.Stored->CustomerID;
  // The marked number is kept if it is free, then the stored row's is tried, then the next one. If
  // 1042 was marked but is now taken, a stored row with 1040 keeps 1040; without a stored number,
  // and with 1050 the largest elsewhere, the invoice gets 1051. It ends with no number when there
  // is no next one.
  if (!left.Fields.InvoiceNo || facts.MarkedNumberUsed)
    left.Fields.InvoiceNo = facts.Stored && facts.Stored->InvoiceNo ? facts.Stored->InvoiceNo : facts.NextNumber;
  left.Totals = InvoiceTotals(facts.Lines, TermsOf(left.Fields));
  return left;
}

std::vector<TLeftInvoice> StoreLeftInvoices(const std::string& dataDir) {
  std::vector<TLeftInvoice> stored;
  // The returned vector lives until the loop ends, so marks not yet reached stay held and another
  // copy starting meanwhile cannot take them.
  for (TLeftMark& mark : TakeLeftMarks(dataDir)) {
    const std::optional<TLeftInvoice> left = DecideLeftInvoice(FactsOf(mark.Fields));
    if (left) {
      Store(*left);
      stored.push_back(*left);
    }
    // Also reached when there was nothing to store; otherwise such a mark would be found again at
    // the next start.
    mark.File.Remove();
  }
  return stored;
}

QString LeftInvoicesMessage(const std::vector<TLeftInvoice>& stored) {
  QString text = stored.size() == 1 ? "Belvane ended while an invoice was open, before it was stored. It is stored "
                                      "now with the items and payments entered for it:"
                                    : "Belvane ended while invoices were open, before they were stored. They are "
                                      "stored now with the items and payments entered for them:";
  const tarn::TFormatSettings& formats = tarn::GetFormatSettings();
  for (const TLeftInvoice& left : stored) {
    text += "\nInvoice No " + (left.Fields.InvoiceNo ? QString::number(*left.Fields.InvoiceNo) : QString("(none)"));
    if (left.Fields.InvoiceDate)
      text += ", " + ToQString(tarn::FormatDateTimeText("ddddd", *left.Fields.InvoiceDate, formats));
    text += ", " + CustomerName(left.Fields.CustomerID) + ": Total " +
            QString::fromStdString(FormatMoney(left.Totals.Total)) + ", Payments " +
            QString::fromStdString(FormatMoney(left.Totals.Payments)) + ", Balance " +
            QString::fromStdString(FormatMoney(left.Totals.Balance));
    if (left.MadeAgain) text += " (a new invoice, never stored before)";
  }
  return text;
}

void MendLeftInvoices(TRecordsContext& context) {
  const std::vector<TLeftInvoice> stored = StoreLeftInvoices(context.App.DataDir());
  if (!stored.empty()) context.App.Prompts().Box(LeftInvoicesMessage(stored), TBoxIcon::Information, TBoxButtons::Ok);
}

}  // namespace belvane
