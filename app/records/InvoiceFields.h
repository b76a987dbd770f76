// An invoice's own fields apart from its totals: the identifiers it is
// found and made again by, and what the consultant types into the invoice
// window (number, date, tax rate, "Tax Includes Discounts"). The window
// keeps them as they stood when a line was last posted (what leaving by
// Escape and No puts back), and marks its invoice with them while lines
// are posted for it (InvoiceMark.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/records/InvoiceTotals.h"

namespace dataset {
class TDataSet;
}

namespace belvane {

struct TInvoiceFields {
  std::string InvoiceID;
  std::string CustomerID;
  // The typed fields; nothing for a null value.
  std::optional<std::int32_t> InvoiceNo;
  std::optional<double> InvoiceDate;
  std::optional<double> InvoiceTax;
  std::optional<bool> TaxIncludesDiscount;

  bool operator==(const TInvoiceFields&) const = default;
};

// The fields of Invoice's current row.
TInvoiceFields InvoiceFieldsOf(const dataset::TDataSet& invoice);
// Whether the typed fields agree (the identifiers aside).
bool SameTypedFields(const TInvoiceFields& a, const TInvoiceFields& b);
// Writes Fields' typed fields into Invoice's row, which is being edited or
// inserted; a field that already holds its value is left alone.
void PutTypedFields(dataset::TDataSet& invoice, const TInvoiceFields& fields);
// How Fields charge tax.
TInvoiceTerms TermsOf(const TInvoiceFields& fields);

}  // namespace belvane
