// An invoice's money, worked out in one place: the invoice window's live
// total and balance, the total, payments and balance Close stores, and the
// customer window's keep-or-delete decision after Close all come from
// TInvoiceTotals.
//
//   TInvoiceLines lines = ReadInvoiceLines(invoiceId);
//   TInvoiceTotals totals = InvoiceTotals(lines, InvoiceTermsOf(invoiceRow));
//   store totals.Total, totals.Payments, totals.Balance
//
// Amounts are currency (1/10,000). The tax is rounded to 1/10,000 with
// halves to even and the total kept with its four decimals, as stored; the
// consultant's cents are a matter of showing and classing, not of storing
// (dataset/CurrencyText.h: a total of 10.825 shows $10.83, and paying that
// leaves a balance of -0.005, which shows $0.00).
#pragma once

#include <optional>
#include <string>

#include "engine/base/Currency.h"

namespace dataset {
class TDataSet;
}

namespace belvane {

// What an invoice's item and payment rows add up to; null amounts count as
// nothing.
struct TInvoiceLines {
  int ItemCount = 0;
  // The items' totals, after their discounts, and the discounts.
  tarn::TCurrency ItemTotals = 0;
  tarn::TCurrency ItemDiscounts = 0;
  int PaymentCount = 0;
  tarn::TCurrency Payments = 0;
};

// How the invoice charges tax.
struct TInvoiceTerms {
  // The rate in percent; none counts as 0.
  std::optional<double> TaxRate;
  // Tax charged on the amount after the item discounts; otherwise on the
  // amount before them (the discounts stay given).
  bool TaxIncludesDiscount = false;
};

struct TInvoiceTotals {
  // The items' totals after their discounts (the printed Sub Total).
  tarn::TCurrency SubTotal = 0;
  tarn::TCurrency Tax = 0;
  // SubTotal + Tax: InvoiceTotal.
  tarn::TCurrency Total = 0;
  // InvoicePayments.
  tarn::TCurrency Payments = 0;
  // Total - Payments: InvoiceBalance.
  tarn::TCurrency Balance = 0;
  // An invoice with neither items nor payments is not kept.
  bool HasLines = false;
};

// Tax on SubTotal (TaxIncludesDiscount) or on SubTotal + discounts, at the
// rate, rounded to 1/10,000 with halves to even. Raises the conversion
// error when an amount leaves the currency range.
TInvoiceTotals InvoiceTotals(const TInvoiceLines& lines, const TInvoiceTerms& terms);

// The terms of Invoice's current row (InvoiceTax, TaxIncludesDiscount; a
// check box never touched holds nothing and counts as unchecked).
TInvoiceTerms InvoiceTermsOf(const dataset::TDataSet& invoice);

// Adds every row of Items (ItemTotal, ItemDiscount) or of Payments
// (Amount), walking from the first row; leaves the dataset on its last.
void AddItemLines(dataset::TDataSet& items, TInvoiceLines& lines);
void AddPaymentLines(dataset::TDataSet& payments, TInvoiceLines& lines);

// Replace the item (or payment) half of Lines with what the stored rows of
// InvoiceId add up to, read on a private query.
void ReadItemLines(const std::string& invoiceId, TInvoiceLines& lines);
void ReadPaymentLines(const std::string& invoiceId, TInvoiceLines& lines);
// Both halves.
TInvoiceLines ReadInvoiceLines(const std::string& invoiceId);

}  // namespace belvane
