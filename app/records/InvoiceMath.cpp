#include "app/records/InvoiceMath.h"

#include "app/records/Money.h"
#include "app/records/PrivateData.h"
#include "app/shell/SqlLiteral.h"
#include "dataset/DataSet.h"
#include "dataset/Field.h"
#include "dataset/Variant.h"
#include "engine/components/TarnQuery.h"

namespace belvane {
namespace {

// Every invoice but the one being numbered or checked, by number.
std::unique_ptr<tarn::TTarnQuery> OtherInvoices(const std::string& invoiceId) {
  return PrivateQuery({"SELECT I.InvoiceID, I.InvoiceNo", "FROM INVOICE I", "WHERE I.InvoiceID <> " + SqlQuoted(invoiceId),
                       "ORDER BY I.InvoiceNo"});
}

}  // namespace

TItemSums SumItems(dataset::TDataSet& items) {
  TItemSums sums;
  const dataset::TField* total = items.FieldByName("ItemTotal");
  const dataset::TField* discount = items.FieldByName("ItemDiscount");
  for (items.First(); !items.GetEof(); items.Next()) {
    sums.Total += MoneyFromField(*total);
    sums.Discount += MoneyFromField(*discount);
  }
  return sums;
}

tarn::TCurrency InvoiceTotal(const TItemSums& items, std::optional<double> rate, bool taxIncludesDiscount) {
  const double percent = rate.value_or(0);
  const tarn::TCurrency taxed = taxIncludesDiscount ? items.Total : items.Total + items.Discount;
  return items.Total + MoneyRate(taxed, percent);
}

int NextInvoiceNo(const std::string& invoiceId) {
  auto invoices = OtherInvoices(invoiceId);
  const dataset::TField* number = invoices->FieldByName("InvoiceNo");
  // The largest number is the last one that is not null, wherever the
  // order puts the invoices without one.
  for (invoices->Last(); !invoices->IsEmpty() && !invoices->GetBof(); invoices->Prior()) {
    if (!number->GetIsNull()) return number->GetAsInteger() + 1;
  }
  return 1;
}

bool InvoiceNoUsed(int invoiceNo, const std::string& invoiceId) {
  auto invoices = OtherInvoices(invoiceId);
  return invoices->Locate("InvoiceNo", dataset::TVariant(invoiceNo), {});
}

}  // namespace belvane
