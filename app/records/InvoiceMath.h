// The invoice's numbering rules, apart from the window. (Its money is
// InvoiceTotals.h.)
#pragma once

#include <optional>
#include <string>

namespace belvane {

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
