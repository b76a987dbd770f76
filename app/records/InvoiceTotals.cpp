/*
 * Turns an invoice's item and payment rows into its tax, total and balance in two stages: rows are
 * summed into a TInvoiceLines, and InvoiceTotals then works on those sums alone, touching no
 * dataset. The Add functions walk a dataset handed to them, and the Read functions hand them rows
 * selected by invoice identifier, so both routes share the same summing loops. Amounts are added
 * and subtracted through the checked helpers, which raise instead of wrapping.
 */
#include "app/records/InvoiceTotals.h"

#include "app/records/InvoiceFields.h"
#include "app/records/Money.h"
#include "app/records/PrivateData.h"
#include "app/shell/SqlLiteral.h"
#include "dataset/DataSet.h"
#include "dataset/Field.h"
#include "engine/base/ConvertError.h"
#include "engine/components/TarnQuery.h"

namespace belvane {
namespace {

tarn::TCurrency CheckedSum(tarn::TCurrency a, tarn::TCurrency b) {
  tarn::TCurrency sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) tarn::RaiseConvertError("Amount out of range");
  return sum;
}

tarn::TCurrency CheckedDifference(tarn::TCurrency a, tarn::TCurrency b) {
  tarn::TCurrency difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) tarn::RaiseConvertError("Amount out of range");
  return difference;
}

}  // namespace

TInvoiceTotals InvoiceTotals(const TInvoiceLines& lines, const TInvoiceTerms& terms) {
  TInvoiceTotals totals;
  totals.SubTotal = lines.ItemTotals;
  // ItemTotals already has the discounts taken off, so adding them back gives the amount before
  // them. With item totals of 90.00, discounts of 10.00 and a rate of 8, the tax is 7.20 with the
  // flag set and 8.00 without it, for a total of 97.20 or 98.00.
  const tarn::TCurrency taxed =
      terms.TaxIncludesDiscount ? lines.ItemTotals : CheckedSum(lines.ItemTotals, lines.ItemDiscounts);
  totals.Tax = MoneyRate(taxed, terms.TaxRate.value_or(0));
  totals.Total = CheckedSum(totals.SubTotal, totals.Tax);
  totals.Payments = lines.Payments;
  totals.Balance = CheckedDifference(totals.Total, lines.Payments);
  totals.HasLines = lines.ItemCount > 0 || lines.PaymentCount > 0;
  return totals;
}

TInvoiceTerms InvoiceTermsOf(const dataset::TDataSet& invoice) { return TermsOf(InvoiceFieldsOf(invoice)); }

void AddItemLines(dataset::TDataSet& items, TInvoiceLines& lines) {
  const dataset::TField* total = items.FieldByName("ItemTotal");
  const dataset::TField* discount = items.FieldByName("ItemDiscount");
  for (items.First(); !items.GetEof(); items.Next()) {
    ++lines.ItemCount;
    lines.ItemTotals = CheckedSum(lines.ItemTotals, MoneyFromField(*total));
    lines.ItemDiscounts = CheckedSum(lines.ItemDiscounts, MoneyFromField(*discount));
  }
}

void AddPaymentLines(dataset::TDataSet& payments, TInvoiceLines& lines) {
  const dataset::TField* amount = payments.FieldByName("Amount");
  for (payments.First(); !payments.GetEof(); payments.Next()) {
    ++lines.PaymentCount;
    lines.Payments = CheckedSum(lines.Payments, MoneyFromField(*amount));
  }
}

void ReadItemLines(const std::string& invoiceId, TInvoiceLines& lines) {
  auto items = PrivateQuery({"SELECT I.ItemID, I.ItemTotal, I.ItemDiscount", "FROM ITEM I",
                             "WHERE I.InvoiceID = " + SqlQuoted(invoiceId)});
  // Summed into a fresh record because AddItemLines adds to what it is given: passing lines itself
  // would count the items twice on a second read. An amount that raises midway also leaves lines
  // as it was.
  TInvoiceLines read;
  AddItemLines(*items, read);
  lines.ItemCount = read.ItemCount;
  lines.ItemTotals = read.ItemTotals;
  lines.ItemDiscounts = read.ItemDiscounts;
}

void ReadPaymentLines(const std::string& invoiceId, TInvoiceLines& lines) {
  auto payments = PrivateQuery(
      {"SELECT P.PaymentID, P.Amount", "FROM PAYMENT P", "WHERE P.InvoiceID = " + SqlQuoted(invoiceId)});
  TInvoiceLines read;
  AddPaymentLines(*payments, read);
  lines.PaymentCount = read.PaymentCount;
  lines.Payments = read.Payments;
}

TInvoiceLines ReadInvoiceLines(const std::string& invoiceId) {
  TInvoiceLines lines;
  ReadItemLines(invoiceId, lines);
  ReadPaymentLines(invoiceId, lines);
  return lines;
}

}  // namespace belvane
