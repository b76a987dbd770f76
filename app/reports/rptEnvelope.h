// Envelopes: one page of the envelope's own size per customer, printed
// sideways (every text turned to read from the top of the page down), the
// recipient in the middle and, when asked, the seller's return address in
// the corner.
#pragma once

#include <QString>
#include <memory>
#include <string>

#include "app/reportkit/Report.h"

namespace tarn {
class TTarnQuery;
}

namespace belvane {

class TfrmCustomer;
class TTextItem;

enum class TEnvelopeSize {
  Personal,  // 6 3/4: 3.62 by 6.5 inches
  Number10,  // #10: 4.13 by 9.5 inches
};

class TrptEnvelope {
 public:
  explicit TrptEnvelope(TEnvelopeSize size);
  ~TrptEnvelope();
  TrptEnvelope(const TrptEnvelope&) = delete;
  TrptEnvelope& operator=(const TrptEnvelope&) = delete;

  // "City", "First Name" or "Zip Code", each then by name; anything else
  // keeps the order by last and first name. Before Open.
  void SetSortBy(const QString& sortBy);
  // Only the customer CustomerId. Before Open.
  void SetCurrentCustomerOnly(const std::string& customerId);
  // Without it the envelopes carry the recipient alone.
  void SetIncludeReturnAddress(bool include);
  // Opens both queries.
  void Open();

  // One page per customer; none without customers.
  TReportPages Pages();

  // The customers with their city, state and zip; the report's rows.
  std::unique_ptr<tarn::TTarnQuery> qry;
  // The seller's row, for the return address.
  std::unique_ptr<tarn::TTarnQuery> qryUser;
  TReport QRPQuickRep1;

 private:
  TTextItem* FReturnLines[3] = {};
};

// The "Personal Envelope" and "#10 Envelope" report commands: only with a
// current customer in the window; options, then the envelopes previewed at
// half size, an empty preview when no customer is left.
void RunEnvelope(TfrmCustomer& window, TEnvelopeSize size);

}  // namespace belvane
