/*
 * Lays out one e-mail as a printed report over the customer table. The constructor builds the
 * bands while the table is still closed, and the memo items fetch their texts from FLabels through
 * callbacks. SetLabels and Open may therefore come in either order, but both must precede Pages,
 * which runs the layout.
 */
#include "app/mail/windows/rptEmail.h"

#include "app/records/PrivateData.h"
#include "app/reportkit/ReportLayout.h"
#include "app/reportkit/RuleItems.h"
#include "app/reportkit/SysDataItems.h"
#include "app/reportkit/TextItems.h"
#include "app/shell/SqlLiteral.h"
#include "engine/components/TarnTable.h"

namespace belvane {
namespace {

TUnit In(double inches) { return InchesToUnits(inches); }

constexpr double kMargin = 0.5;
const TFontStyle kHeading{"Arial", 140, true};
const TFontStyle kText{"Arial", 100, false};
const TFontStyle kFooter{"Arial", 90, false};

}  // namespace

TrptEmail::TrptEmail(tarn::TDateTime printTime) {
  tblCustomer = ProgramTable("customer");
  QuickRep1.SetPrintTime(printTime);
  TPageSetup& page = QuickRep1.PageSetup();
  page.SetMargins(In(kMargin), In(kMargin), In(kMargin), In(kMargin));
  // The report refers to tblCustomer from here on. The table is declared before QuickRep1 in the
  // class, so it is destroyed after the report; keep that order.
  QuickRep1.SetDataSet(*tblCustomer);
  // Read after the margins are set, so the bands are built to the width they leave.
  const TUnit width = page.Body().Width;
  BuildDetail(width);
  BuildPageFooter(width);
}

// Defined here, where TTarnTable is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete the table.
TrptEmail::~TrptEmail() = default;

void TrptEmail::BuildDetail(TUnit width) {
  TBand& detail = QuickRep1.AddBand(TBandKind::Detail, In(0.5));
  // The heading takes 0.3 inch and the print date the next 0.2, which fills the 0.5 inch band.
  detail.Add<TTextItem>(TRectU{0, 0, width / 2, In(0.3)}, "Email").SetFont(kHeading);
  TDateTimeItem& printed = detail.Add<TDateTimeItem>(TRectU{0, In(0.3), width, In(0.2)}, TDateTimePart::DateTime,
                                                     [](QString& text) { text.prepend("Print Date: "); });
  printed.SetFont(kText);

  // One child band per line of the head, each as tall as its text.
  const QString TLabels::*const lines[] = {&TLabels::To, &TLabels::CC, &TLabels::BCC, &TLabels::Subject};
  for (const QString TLabels::*line : lines) {
    TBand& child = detail.AddChild(In(0.22));
    child.SetStretch(true);
    // The callback runs after this loop has ended, so it captures the member pointer by value. It
    // also holds this, which stays valid because the class cannot be copied.
    child.Add<TMemoItem>(TRectU{0, In(0.02), width, In(0.2)}, [this, line] { return FLabels.*line; }).SetFont(kText);
  }
  TBand& rule = detail.AddChild(In(0.12));
  rule.Add<TRuleItem>(TRectU{0, In(0.06), width, 0});
  TBand& letter = detail.AddChild(In(0.2));
  // Starts at a single line's height and grows with the message text.
  letter.SetStretch(true);
  letter.Add<TMemoItem>(TRectU{0, 0, width, In(0.2)}, [this] { return FLabels.Letter; }).SetFont(kText);
}

void TrptEmail::BuildPageFooter(TUnit width) {
  TBand& footer = QuickRep1.AddBand(TBandKind::PageFooter, In(0.3));
  TPageNumberItem& number = footer.Add<TPageNumberItem>(TRectU{0, In(0.08), width, In(0.2)},
                                                        [](QString& text) { text.prepend("Page: "); });
  number.SetFont(kFooter);
  number.SetAlign(TAlign::Center);
}

void TrptEmail::Open(const std::string& customerId) {
  // Compared with case: "cus1" is not "CUS1".
  tblCustomer->SetFilterOptions({});
  // Quoted as a literal, so an apostrophe in the identifier does not end the filter's string
  // early. The filter is set before Open, so the table opens already narrowed.
  tblCustomer->SetFilterText("[CustomerID] = " + SqlQuoted(customerId));
  tblCustomer->SetFiltered(true);
  tblCustomer->Open();
}

// Uses the labels and the filter as they stand at the call.
TReportPages TrptEmail::Pages() { return TReportLayout::Run(QuickRep1); }

}  // namespace belvane
