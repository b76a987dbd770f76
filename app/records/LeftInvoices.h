// At a start: the invoices a run left marked (InvoiceMark.h) because it
// ended after lines were posted for them and before their invoice window
// stored them. Each is stored as if that window had been left by Escape
// and No: with its typed fields as they stood when its last line was
// posted (the mark's), and the total, payments and balance its stored
// lines add up to now, worked out as Close works them out
// (InvoiceTotals.h). A new invoice the run never stored is made again
// from its mark, so its items (their stock already taken) and payments
// stay under an invoice the consultant sees: nothing paid vanishes. Its
// number, when another invoice has taken it meanwhile, is the next one.
//
// Only marked invoices are touched: one stored before marks existed keeps
// the totals it was stored with.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "app/records/InvoiceFields.h"
#include "app/records/InvoiceTotals.h"

namespace belvane {

struct TRecordsContext;

// What is known of one marked invoice before anything is written.
struct TLeftInvoiceFacts {
  TInvoiceFields Marked;
  // The invoice's row as stored; nothing when it was never stored.
  std::optional<TInvoiceFields> Stored;
  TInvoiceLines Lines;
  // Whether another invoice has the marked number.
  bool MarkedNumberUsed = false;
  // The number a new invoice would get now.
  std::optional<int> NextNumber;
};

// What the start stores for one marked invoice.
struct TLeftInvoice {
  TInvoiceFields Fields;
  TInvoiceTotals Totals;
  // The row was never stored and is made now.
  bool MadeAgain = false;
};

// The decision for Facts: nothing when there is nothing to store (a new
// invoice that has no lines: the run posted none, or they went since).
std::optional<TLeftInvoice> DecideLeftInvoice(const TLeftInvoiceFacts& facts);

// Stores every invoice whose mark no running copy holds, removing each
// mark once its invoice is stored; answers what was stored, in the marks'
// order. The program's database must be open.
std::vector<TLeftInvoice> StoreLeftInvoices(const std::string& dataDir);

// The information the start shows about Stored.
QString LeftInvoicesMessage(const std::vector<TLeftInvoice>& stored);

// The start's step: stores the left invoices and, when there were any,
// tells the consultant in an information box.
void MendLeftInvoices(TRecordsContext& context);

}  // namespace belvane
