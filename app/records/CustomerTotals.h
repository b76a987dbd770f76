// The sums over one customer's invoices that the customer window shows
// under its invoice list.
#pragma once

#include <string>

#include "engine/base/Currency.h"

namespace belvane {

struct TCustomerTotals {
  tarn::TCurrency Total = 0;
  tarn::TCurrency Payments = 0;
  tarn::TCurrency Balance = 0;
};

// The stored InvoiceTotal, InvoicePayments and InvoiceBalance of the
// customer's invoices, each summed on its own (nulls count as 0); all 0
// for a customer without invoices. Raises what the queries raise.
TCustomerTotals CustomerTotals(const std::string& customerId);

}  // namespace belvane
