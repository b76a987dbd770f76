// The e-mail window's printout: "Email" with the print date and time, then
// the message's To, CC, BCC and subject lines, a rule and the message text,
// each stretching to its text and running over as many pages as it needs;
// every page is numbered "Page: n".
//
// The master dataset is the customer table narrowed to one CustomerID,
// compared with case: identifiers that differ only in case are different
// customers, and the message prints once for the one it was written to.
//
//   TrptEmail report(now);
//   report.SetLabels({"To: ...", "CC: ...", "BCC: ...", "Subject: ...", text});
//   report.Open(customerId);
//   TReportPages pages = report.Pages();
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <utility>

#include "app/reportkit/PageModel.h"
#include "app/reportkit/Report.h"
#include "engine/base/DateTime.h"

namespace tarn {
class TTarnTable;
}

namespace belvane {

class TrptEmail {
 public:
  // The texts of the child bands, printed as given.
  struct TLabels {
    QString To;
    QString CC;
    QString BCC;
    QString Subject;
    QString Letter;  // the message text, over as many lines as it has
  };

  // The table closed, the bands built; PrintTime is the date and time
  // printed after "Print Date: ".
  explicit TrptEmail(tarn::TDateTime printTime);
  ~TrptEmail();
  TrptEmail(const TrptEmail&) = delete;
  TrptEmail& operator=(const TrptEmail&) = delete;

  // Narrows tblCustomer to CustomerId (engine text) and opens it.
  void Open(const std::string& customerId);
  // The printout: the detail and its child bands once per customer row;
  // no pages when no customer matched.
  TReportPages Pages();

  void SetLabels(TLabels labels) { FLabels = std::move(labels); }

  // Table customer on the program's database.
  std::unique_ptr<tarn::TTarnTable> tblCustomer;
  TReport QuickRep1{"Email Form"};

 private:
  void BuildDetail(TUnit width);
  void BuildPageFooter(TUnit width);

  TLabels FLabels;
};

}  // namespace belvane
