// The customer letter: the seller's letterhead with the logo, the
// customer's address, one of the letter texts kept in table letter, and
// the closing with the seller's name. The body runs over as many pages as
// it needs; every page after the first is numbered.
#pragma once

#include <memory>
#include <string>

#include "app/reportkit/Report.h"
#include "app/reports/ReportSettings.h"

namespace tarn {
class TTarnQuery;
}

namespace belvane {

class TfrmCustomer;

class TrptCustomerLetter {
 public:
  // The bands fill the page inside Margins.
  explicit TrptCustomerLetter(const TPageMargins& margins = {});
  ~TrptCustomerLetter();
  TrptCustomerLetter(const TrptCustomerLetter&) = delete;
  TrptCustomerLetter& operator=(const TrptCustomerLetter&) = delete;

  // Opens the letter LetterId (none for an empty one) addressed to the
  // customer CustomerId, and the seller's row.
  void Open(const std::string& letterId, const std::string& customerId);

  // The letter; no pages when there is no such letter.
  TReportPages Pages();

  // The letter chosen; the report's one row.
  std::unique_ptr<tarn::TTarnQuery> qryLetter;
  // The customer the letter is addressed to, with city, state and zip.
  std::unique_ptr<tarn::TTarnQuery> qryCustomer;
  // The seller's row: letterhead, logo and signature.
  std::unique_ptr<tarn::TTarnQuery> qryUser;
  TReport QuickRep1{"Customer Letter"};

 private:
  void BuildTitle(TUnit width);
  void BuildBody(TUnit width);
  void BuildClosing(TUnit width);
  void BuildPageFooter(TUnit width);
};

// The "Customer Letter" command: the letter chosen on the options dialog,
// with the edits made there posted first, addressed to the customer
// window's current customer; "No records" when no letter is chosen.
void RunCustomerLetter(TfrmCustomer& window);

}  // namespace belvane
