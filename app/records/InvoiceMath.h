// The invoice's money and numbering rules, apart from the window so that
// the window's live total and the total stored at Close come from one place.
#pragma once

#include <optional>
#include <string>

#include "engine/base/Currency.h"

namespace dataset {
class TDataSet;
}

namespace belvane {

// The summed item totals (after their discounts) and item discounts of one
// invoice, in 1/10,000; null values count as nothing.
struct TItemSums {
  tarn::TCurrency Total = 0;
  tarn::TCurrency Discount = 0;
};

// Sums ItemTotal and ItemDiscount over every row of Items, from its first
// row; leaves Items on its last row.
TItemSums SumItems(dataset::TDataSet& items);

// The invoice total at Rate percent (a missing rate is 0). Tax charged
// after the discounts: T + T x r / 100. Otherwise the tax is charged on the
// amount before the discounts while the discounts stay given:
// T + (T + D) x r / 100. The tax is rounded to 1/10,000, halves to even.
tarn::TCurrency InvoiceTotal(const TItemSums& items, std::optional<double> rate, bool taxIncludesDiscount);

// The number for a new invoice: the largest number of any other invoice
// plus one, 1 when no other invoice has one. Numbers run over all
// customers; invoices without a number are passed over. Nothing when the
// largest number is the largest the field holds: there is no next one.
std::optional<int> NextInvoiceNo(const std::string& invoiceId);

// Shown when a new invoice gets no number.
inline constexpr const char* kNoNextInvoiceNo =
    "The largest invoice number is used; type an unused invoice number.";

// True when an invoice other than InvoiceId already has InvoiceNo.
bool InvoiceNoUsed(int invoiceNo, const std::string& invoiceId);

}  // namespace belvane
