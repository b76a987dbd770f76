/*
 * Holds one layout row per report kind and drives the options dialog from it, so the row that
 * shows a control also decides whether its key is read and written. AskReportOptions runs the
 * steps in their needed order: set up, read, show, write. A kind with an empty Section skips the
 * reading and the writing and works with what the dialog was built with.
 */
#include "app/reports/ReportOptionsSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <map>

#include "app/records/RecordsContext.h"
#include "app/reports/ReportSettings.h"
#include "app/reports/frmReportOptions.h"
#include "app/widgets/DBDateEdit.h"
#include "app/widgets/DBNumericEdit.h"
#include "app/widgets/DBSpinEdit.h"

namespace belvane {
namespace {

using K = TReportOptionsKind;

// The dialog's SortBy returns the chosen text itself, so rewording an entry here changes the value
// a report command receives.
const QStringList kAddressSorts = {"City", "First Name", "Last Name", "Zip Code"};
const QStringList kTotalsSorts = {"Item Total", "Payment Total", "Last Name", "Balance"};

// Indexing the map creates each row with the defaults from the header, so a block sets only what
// differs from them. Each kind needs a row here, even one that would keep the defaults, because
// OptionsLayout looks it up with at().
std::map<K, TReportOptionsLayout> MakeLayouts() {
  std::map<K, TReportOptionsLayout> layouts;
  {
    TReportOptionsLayout& l = layouts[K::CustomerList];
    l.SortChoices = kAddressSorts;
    l.SortSelected = "Last Name";
    l.Alternate = true;
    l.Section = "Customer List Summary";
  }
  {
    TReportOptionsLayout& l = layouts[K::InvoiceList];
    l.Dates = true;
    l.Status = true;
    l.CurrentCustomer = true;
    l.Alternate = true;
    l.Section = "Invoice List Summary";
  }
  {
    TReportOptionsLayout& l = layouts[K::CustomerLabels];
    l.SortChoices = kAddressSorts;
    l.SortSelected = "Last Name";
    l.CurrentCustomer = true;
    l.LabelSheet = true;
    l.Section = "Customer Labels";
  }
  {
    TReportOptionsLayout& l = layouts[K::Envelope];
    // With no Printer tab and no Section, the margins of an envelope are neither asked for nor
    // stored; the dialog still returns the 0.5 it was built with.
    l.PrinterTab = false;
    l.SortChoices = kAddressSorts;
    l.SortSelected = "Last Name";
    l.IncludeReturn = true;
    l.CurrentCustomer = true;
    l.CurrentCustomerTicked = true;
  }
  {
    TReportOptionsLayout& l = layouts[K::CustomerDetail];
    // Only the Printer tab is left for this report, so the dialog opens on it.
    l.ReportTab = false;
    l.Section = "Customer Detail Report";
  }
  {
    TReportOptionsLayout& l = layouts[K::CustomerTotals];
    l.SortChoices = kTotalsSorts;
    l.SortSelected = "Last Name";
    l.Alternate = true;
    l.Section = "Customer Totals";
  }
  {
    TReportOptionsLayout& l = layouts[K::CustomerLetter];
    l.ReportTab = false;
    l.LogoTab = true;
    l.LetterTab = true;
    l.Section = "Customer Letter";
  }
  {
    TReportOptionsLayout& l = layouts[K::InvoicePrint];
    l.ReportTab = false;
    l.LogoTab = true;
    l.LetterTab = true;
    l.Section = "Invoice";
  }
  {
    // Only the letter tab is left, and without a Section nothing is read from or written to the
    // settings file.
    TReportOptionsLayout& l = layouts[K::InsertLetter];
    l.ReportTab = false;
    l.PrinterTab = false;
    l.LetterTab = true;
  }
  return layouts;
}

void Show(bool shown, std::initializer_list<QWidget*> widgets) {
  for (QWidget* widget : widgets) widget->setVisible(shown);
}

}  // namespace

const TReportOptionsLayout& OptionsLayout(TReportOptionsKind kind) {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. A kind without a row makes at() throw std::out_of_range.
  static const std::map<K, TReportOptionsLayout> layouts = MakeLayouts();
  return layouts.at(kind);
}

void SetUpOptions(TfrmReportOptions& dialog, TReportOptionsKind kind) {
  const TReportOptionsLayout& layout = OptionsLayout(kind);
  QTabWidget& tabs = *dialog.PageControl1;
  // Pages are found by their pointer, so the order in which the dialog adds its tabs does not
  // matter here.
  tabs.setTabVisible(tabs.indexOf(dialog.TabSheet1), layout.ReportTab);
  tabs.setTabVisible(tabs.indexOf(dialog.TabSheet2), layout.PrinterTab);
  tabs.setTabVisible(tabs.indexOf(dialog.TabSheet3), layout.LogoTab);
  tabs.setTabVisible(tabs.indexOf(dialog.TabSheet4), layout.LetterTab);
  // Opens the first tab still visible. For CustomerLetter the Report tab at 0 is hidden, so the
  // Printer tab at 1 comes up; for InsertLetter it is the letter tab at 3.
  for (int i = 0; i < tabs.count(); ++i)
    if (tabs.isTabVisible(i)) {
      tabs.setCurrentIndex(i);
      break;
    }

  // Hiding edtBeginDate also tells the dialog's CheckDates to let OK through without looking at
  // the dates.
  Show(layout.Dates, {dialog.lblBeginDate, dialog.edtBeginDate, dialog.lblEndDate, dialog.edtEndDate});
  Show(!layout.SortChoices.isEmpty(), {dialog.lblSortBy, dialog.cboSortBy});
  Show(layout.Status, {dialog.rgStatus});
  Show(layout.IncludeReturn, {dialog.chkIncludeReturn});
  Show(layout.CurrentCustomer, {dialog.chkCurrentCustomer});
  Show(layout.LabelSheet, {dialog.lblColumnSpace, dialog.edtColumnSpace, dialog.lblLabelHeight, dialog.edtLabelHeight,
                           dialog.lblFirstLabel, dialog.edtFirstLabel});
  Show(layout.Alternate, {dialog.chkAlternate});

  // Emptied first, so setting up the same dialog twice does not list the choices twice.
  dialog.cboSortBy->clear();
  dialog.cboSortBy->addItems(layout.SortChoices);
  // "Last Name" is at 2 in both lists. With no choices indexOf gives -1, which leaves the combo
  // without a selection.
  dialog.cboSortBy->setCurrentIndex(static_cast<int>(layout.SortChoices.indexOf(layout.SortSelected)));
  dialog.chkCurrentCustomer->setChecked(layout.CurrentCustomerTicked);
}

void ReadOptionsSettings(TfrmReportOptions& dialog, TReportOptionsKind kind, const std::string& iniFileName,
                         tarn::TDateTime today) {
  const TReportOptionsLayout& layout = OptionsLayout(kind);
  if (layout.Section.empty()) return;
  const TReportSettings settings(iniFileName, layout.Section);
  dialog.SetMargins(settings.ReadMargins());
  // Keys are read only for controls the row shows; the others keep the values the dialog was built
  // with.
  if (layout.Alternate) dialog.chkAlternate->setChecked(settings.ReadAlternate());
  if (layout.Dates) dialog.SetDates(settings.ReadDate(kBeginDateKey, today), settings.ReadDate(kEndDateKey, today));
  if (layout.LabelSheet) dialog.SetLabelSheet(settings.ReadLabelSheet());
}

void WriteOptionsSettings(const TfrmReportOptions& dialog, TReportOptionsKind kind, const std::string& iniFileName) {
  const TReportOptionsLayout& layout = OptionsLayout(kind);
  if (layout.Section.empty()) return;
  // Both dates are read before anything is written, so a bad one leaves
  // the section as it was.
  const tarn::TDateTime begin = layout.Dates ? dialog.BeginDate() : 0;
  const tarn::TDateTime end = layout.Dates ? dialog.EndDate() : 0;
  TReportSettings settings(iniFileName, layout.Section);
  // An emptied margin box is stored as 0, not as the 0.5 default, because Margins() turns a
  // missing value into 0.
  settings.WriteMargins(dialog.Margins());
  if (layout.Alternate) settings.WriteAlternate(dialog.chkAlternate->isChecked());
  if (layout.Dates) {
    settings.WriteDate(kBeginDateKey, begin);
    settings.WriteDate(kEndDateKey, end);
  }
  if (layout.LabelSheet) settings.WriteLabelSheet(dialog.LabelSheet());
}

std::unique_ptr<TfrmReportOptions> AskReportOptions(TRecordsContext& context, TReportOptionsKind kind) {
  TAppContext& app = context.App;
  auto dialog = std::make_unique<TfrmReportOptions>(context);
  SetUpOptions(*dialog, kind);
  // The time of day is cut off so that a date defaulting to today is a whole day, like one read
  // from the file.
  ReadOptionsSettings(*dialog, kind, app.IniFileName(), DateOnly(app.Clock().Now()));
  // Returning here destroys the dialog, so callers must test for null before reading any choice.
  if (app.Prompts().ShowModal(*dialog) != QDialog::Accepted) return nullptr;
  WriteOptionsSettings(*dialog, kind, app.IniFileName());
  return dialog;
}

}  // namespace belvane
