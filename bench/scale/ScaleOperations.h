// What the scale benchmark's driver and its probe agree on: the operations
// the probe times, in the order it runs them, each named by the key its
// result line starts with.
#pragma once

#include <array>

namespace belvane::bench {

inline constexpr std::array<const char*, 6> kScaleOperations = {
    // The customer window made as the program makes it at start: its list
    // opened and moved to the stored record.
    "customer_list",
    // The customer window's search, up to its dialog shown.
    "search_dialog",
    // A click on Edit Selected Invoice, up to the invoice window shown.
    "edit_invoice",
    // The invoice number check the invoice window's Close makes.
    "invoice_number_check",
    // The number a new invoice gets.
    "next_invoice_number",
    // The Invoice List Summary of the open invoices of every date: its
    // query opened and counted.
    "open_invoices_report",
};

}  // namespace belvane::bench
