// What the options dialog shows for each report, as data: the tabs, the
// Report tab's controls, the Printer tab's extras, the sort choices with the
// one selected, and the settings section the report keeps with its keys.
// SetUpOptions applies a report's row to a dialog; ReadOptionsSettings and
// WriteOptionsSettings move the row's keys between the section and the
// dialog; AskReportOptions is the whole options step a report command
// starts with.
#pragma once

#include <QStringList>
#include <memory>
#include <string>

#include "engine/base/DateTime.h"

namespace belvane {

class TfrmReportOptions;
struct TRecordsContext;

enum class TReportOptionsKind {
  CustomerList,
  InvoiceList,
  CustomerLabels,
  Envelope,  // both envelopes
  CustomerDetail,
  CustomerTotals,
  CustomerLetter,
  InvoicePrint,
  InsertLetter,  // the e-mail window's Insert Letter: the letters alone
};

struct TReportOptionsLayout {
  // Tabs.
  bool ReportTab = true;
  bool PrinterTab = true;
  bool LogoTab = false;
  bool LetterTab = false;
  // Report tab controls; Sort is shown exactly when there are choices.
  bool Dates = false;
  bool Status = false;
  bool IncludeReturn = false;
  bool CurrentCustomer = false;
  bool CurrentCustomerTicked = false;
  QStringList SortChoices;
  QString SortSelected;
  // Printer tab extras.
  bool LabelSheet = false;  // Column Space, Label Height, First Label
  bool Alternate = false;
  // The settings section ("" keeps none): the margins always, the other
  // keys as the shown controls above say.
  std::string Section;
};

const TReportOptionsLayout& OptionsLayout(TReportOptionsKind kind);

// Shows and hides Dialog's tabs and controls for Kind, fills the sort
// choices and selects the default one, and ticks Current Customer Only
// where the report wants it by default.
void SetUpOptions(TfrmReportOptions& dialog, TReportOptionsKind kind);

// Fills Dialog from Kind's section (dates missing or unreadable: Today).
void ReadOptionsSettings(TfrmReportOptions& dialog, TReportOptionsKind kind, const std::string& iniFileName,
                         tarn::TDateTime today);
// Writes Dialog's values to Kind's section; raises EConvertError when a
// shown date picker holds no date.
void WriteOptionsSettings(const TfrmReportOptions& dialog, TReportOptionsKind kind, const std::string& iniFileName);

// The dialog set up for Kind and filled from its section (dates default to
// today), shown modally. OK writes the section and gives the dialog, for
// the command to read its choices from; Cancel gives nothing and writes
// nothing.
std::unique_ptr<TfrmReportOptions> AskReportOptions(TRecordsContext& context, TReportOptionsKind kind);

}  // namespace belvane
