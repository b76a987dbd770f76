// The report options dialog as each report sets it up: which tabs and
// controls show, the sort choices with their default, the stored settings
// it opens with, the date check that keeps it open, and what OK and Cancel
// leave in the settings file.
#include "app/reports/ReportOptionsSetup.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/reports/frmReportOptions.h"
#include "app/support/ReportFixture.h"
#include "app/widgets/DBDateEdit.h"
#include "app/widgets/DBNumericEdit.h"
#include "app/widgets/DBSpinEdit.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

using K = TReportOptionsKind;

// Tests the options dialog in two ways: directly, after SetUpOptions has fitted it to one kind of
// report, and through AskReportOptions, where a queued handler plays the user and the result is
// null unless the dialog ends with OK. Stored settings pass through the file IniFileName names,
// which WriteIni fills before a dialog opens and IniText reads back afterwards. ShownBy condenses
// the visible controls into one TShown that compares as a whole. Typed input goes through
// ReplaceText, whose key events meet the same filtering as a user's typing.
void ReplaceText(QLineEdit& edit, const QString& text) {
  edit.setFocus();
  edit.selectAll();
  // Delete is sent by itself because an empty text produces no key clicks. Without it, the case
  // with an empty begin date would keep the old date.
  QTest::keyClick(&edit, Qt::Key_Delete);
  QTest::keyClicks(&edit, text);
}

class ReportOptionsTest : public ReportFixture {
 protected:
  // A file that is missing reads as an empty text, so a comparison with "" accepts both no file
  // and an empty one.
  std::string IniText() const {
    std::ifstream in(IniFileName());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The temporary stream replaces the whole file and closes at the end of the statement, so the
  // text is on disk before a dialog reads it.
  void WriteIni(const std::string& text) const { std::ofstream(IniFileName()) << text; }
};

// What the dialog shows, read from its widgets.
struct TShown {
  // ShownBy and the test cases fill these fields by position. With twelve flags in a row, a field
  // added or moved here shifts the meaning of the values there without a compile error.
  bool ReportTab, PrinterTab, LogoTab, LetterTab;
  bool Dates, Sort, Status, IncludeReturn, CurrentCustomer, CurrentCustomerTicked, LabelSheet, Alternate;
  QStringList SortChoices;
  QString SortSelected;

  bool operator==(const TShown&) const = default;
};

// Lets a failed comparison print readable values. The customer list's expected value starts "tabs
// 1100 dates 0 sort 1", meaning the Report and Printer tabs, no dates, and a sort choice.
std::ostream& operator<<(std::ostream& out, const TShown& s) {
  return out << "tabs " << s.ReportTab << s.PrinterTab << s.LogoTab << s.LetterTab << " dates " << s.Dates << " sort "
             << s.Sort << " status " << s.Status << " return " << s.IncludeReturn << " current "
             << s.CurrentCustomer << s.CurrentCustomerTicked << " labels " << s.LabelSheet << " alternate "
             << s.Alternate << " [" << s.SortChoices.join(",").toStdString() << "] "
             << s.SortSelected.toStdString();
}

TShown ShownBy(const TfrmReportOptions& d) {
  const QTabWidget& tabs = *d.PageControl1;
  // A page that is not the current one is hidden anyway, so the tab's own visibility is asked, by
  // index.
  const auto tab = [&](QWidget* page) { return tabs.isTabVisible(tabs.indexOf(page)); };
  const auto shown = [](std::initializer_list<const QWidget*> widgets) {
    bool all = true;
    bool any = false;
    for (const QWidget* w : widgets) {
      // The dialog may not have been shown yet, and then isVisible would be false for every
      // control. isHidden is true only for a control that was itself hidden.
      all = all && !w->isHidden();
      any = any || !w->isHidden();
    }
    // A label left showing beside a hidden box gives all false and any true, which fails here
    // instead of passing as "not shown".
    EXPECT_EQ(all, any) << "controls that go together are shown apart";
    return all;
  };
  QStringList choices;
  for (int i = 0; i < d.cboSortBy->count(); ++i) choices << d.cboSortBy->itemText(i);
  return TShown{tab(d.TabSheet1),
                tab(d.TabSheet2),
                tab(d.TabSheet3),
                tab(d.TabSheet4),
                shown({d.lblBeginDate, d.edtBeginDate, d.lblEndDate, d.edtEndDate}),
                shown({d.lblSortBy, d.cboSortBy}),
                shown({d.rgStatus}),
                shown({d.chkIncludeReturn}),
                shown({d.chkCurrentCustomer}),
                d.chkCurrentCustomer->isChecked(),
                shown({d.lblColumnSpace, d.edtColumnSpace, d.lblLabelHeight, d.edtLabelHeight, d.lblFirstLabel,
                       d.edtFirstLabel}),
                shown({d.chkAlternate}),
                choices,
                d.cboSortBy->currentText()};
}

TEST_F(ReportOptionsTest, EachReportShowsItsTabsControlsAndSortChoices) {
  const QStringList address = {"City", "First Name", "Last Name", "Zip Code"};
  const QStringList totals = {"Item Total", "Payment Total", "Last Name", "Balance"};
  struct TCase {
    K Kind;
    // Used only to label a failure. It is not always the report's settings section: the invoice
    // print writes to "Invoice".
    const char* Name;
    TShown Expected;
  };
  // Tabs Report, Printer, Logo, Letter Body; then dates, sort, status,
  // return address, current customer (and ticked), label sheet, shading.
  const TCase cases[] = {
      {K::CustomerList, "Customer List Summary",
       {true, true, false, false, false, true, false, false, false, false, false, true, address, "Last Name"}},
      {K::InvoiceList, "Invoice List Summary",
       {true, true, false, false, true, false, true, false, true, false, false, true, {}, ""}},
      {K::CustomerLabels, "Customer Labels",
       {true, true, false, false, false, true, false, false, true, false, true, false, address, "Last Name"}},
      {K::Envelope, "envelopes",
       {true, false, false, false, false, true, false, true, true, true, false, false, address, "Last Name"}},
      {K::CustomerDetail, "Customer Detail Report",
       {false, true, false, false, false, false, false, false, false, false, false, false, {}, ""}},
      {K::CustomerTotals, "Customer Totals",
       {true, true, false, false, false, true, false, false, false, false, false, true, totals, "Last Name"}},
      {K::CustomerLetter, "Customer Letter",
       {false, true, true, true, false, false, false, false, false, false, false, false, {}, ""}},
      {K::InvoicePrint, "invoice print",
       {false, true, true, true, false, false, false, false, false, false, false, false, {}, ""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TfrmReportOptions dialog(Records());
    SetUpOptions(dialog, c.Kind);
    EXPECT_EQ(ShownBy(dialog), c.Expected);
    // Reports that hide the first tab must not leave it current, or the dialog would open on a
    // page without a tab.
    EXPECT_TRUE(dialog.PageControl1->isTabVisible(dialog.PageControl1->currentIndex()));
  }
}

TEST_F(ReportOptionsTest, TheDialogOpensWithTheReportsStoredSettingsAndTodayForMissingDates) {
  // End Date is left out of the first section and the margins out of the second, so each dialog
  // has to mix stored values with defaults.
  WriteIni("[Invoice List Summary]\nTop=1.25\nBottom=0.75\nLeft=0.3\nRight=0.2\nAlternate=0\n"
           "Begin Date=2024-01-01\n"
           "[Customer Labels]\nColumn Space=0.25\nLabel Height=1.5\nFirst Label=5\n");
  Prompts.ExpectModal<TfrmReportOptions>([](TfrmReportOptions& d) {
    EXPECT_EQ(d.windowTitle(), "Report Options");
    EXPECT_EQ(d.edtTopMargin->GetValue(), 1.25);
    EXPECT_EQ(d.edtBottomMargin->GetValue(), 0.75);
    EXPECT_EQ(d.edtLeftMargin->GetValue(), 0.3);
    EXPECT_EQ(d.edtRightMargin->GetValue(), 0.2);
    EXPECT_FALSE(d.chkAlternate->isChecked());
    EXPECT_EQ(d.edtBeginDate->text(), "1/1/2024");
    EXPECT_EQ(d.edtEndDate->text(), "1/15/2024");  // the fixture's today
    EXPECT_EQ(d.Status(), TInvoiceStatus::Open);
    // Ending as rejected without pressing a button is enough for AskReportOptions to give null.
    return int(QDialog::Rejected);
  });
  EXPECT_EQ(AskReportOptions(Records(), K::InvoiceList), nullptr);

  Prompts.ExpectModal<TfrmReportOptions>([](TfrmReportOptions& d) {
    // The label section has no Top, so the default applies. The 1.25 stored for the invoice list
    // must not leak into another report.
    EXPECT_EQ(d.edtTopMargin->GetValue(), 0.5);
    EXPECT_EQ(d.edtColumnSpace->GetValue(), 0.25);
    EXPECT_EQ(d.edtLabelHeight->GetValue(), 1.5);
    EXPECT_EQ(d.edtFirstLabel->value(), 5);
    return int(QDialog::Rejected);
  });
  EXPECT_EQ(AskReportOptions(Records(), K::CustomerLabels), nullptr);
}

TEST_F(ReportOptionsTest, CancelWritesNothing) {
  for (K kind : {K::CustomerList, K::InvoiceList, K::CustomerLabels, K::Envelope, K::CustomerDetail,
                 K::CustomerTotals, K::CustomerLetter, K::InvoicePrint}) {
    Prompts.ExpectModal<TfrmReportOptions>([](TfrmReportOptions& d) {
      // The values are moved off their defaults first, so that there is something a wrong write
      // would save.
      ReplaceText(*d.edtTopMargin, "2");
      d.chkAlternate->setChecked(false);
      d.XiButton2->click();
      return d.result();
    });
    EXPECT_EQ(AskReportOptions(Records(), kind), nullptr);
  }
  // One check after the loop covers all eight kinds, since a write by any of them would have left
  // the file behind.
  EXPECT_FALSE(std::filesystem::exists(IniFileName()));
}

TEST_F(ReportOptionsTest, OKWritesTheReportsSection) {
  struct TCase {
    K Kind;
    std::string Expected;
  };
  const std::string margins = "Top=0.5\nBottom=0.5\nLeft=0.5\nRight=0.5\n";
  // The whole file is compared, so the order of the keys counts as well. Alternate and the dates
  // appear just for the reports that show those controls, and the envelope writes nothing. With no
  // dates stored, both are the fixture's today, 2024-01-15.
  for (const TCase& c : {
           TCase{K::CustomerList, "[Customer List Summary]\n" + margins + "Alternate=1\n"},
           TCase{K::InvoiceList, "[Invoice List Summary]\n" + margins +
                                     "Alternate=1\nBegin Date=2024-01-15\nEnd Date=2024-01-15\n"},
           TCase{K::CustomerLabels,
                 "[Customer Labels]\n" + margins + "Column Space=0.4\nLabel Height=1\nFirst Label=1\n"},
           TCase{K::Envelope, ""},
           TCase{K::CustomerDetail, "[Customer Detail Report]\n" + margins},
           TCase{K::CustomerTotals, "[Customer Totals]\n" + margins + "Alternate=1\n"},
           TCase{K::CustomerLetter, "[Customer Letter]\n" + margins},
           TCase{K::InvoicePrint, "[Invoice]\n" + margins},
       }) {
    // Each case starts without a file, otherwise the sections of earlier cases would still be in
    // the text compared.
    std::filesystem::remove(IniFileName());
    Prompts.ExpectModal<TfrmReportOptions>([](TfrmReportOptions& d) {
      d.XiButton1->click();
      return d.result();
    });
    EXPECT_NE(AskReportOptions(Records(), c.Kind), nullptr);
    EXPECT_EQ(IniText(), c.Expected);
  }
}

TEST_F(ReportOptionsTest, OKWritesTheValuesChosenAndGivesThemToTheReport) {
  Prompts.ExpectModal<TfrmReportOptions>([](TfrmReportOptions& d) {
    ReplaceText(*d.edtBeginDate, "1/1/2024");
    // A two-digit year is accepted: 1/31/24 is stored below as 2024-01-31.
    ReplaceText(*d.edtEndDate, "1/31/24");
    ReplaceText(*d.edtLeftMargin, "0.75");
    d.chkAlternate->setChecked(false);
    d.findChild<QRadioButton*>("rbBoth")->click();
    // The status and this tick have no key in the expected file. They reach the report only
    // through the dialog that is returned.
    d.chkCurrentCustomer->setChecked(true);
    d.XiButton1->click();
    return d.result();
  });
  // The dialog has already ended here but still holds the user's choices, which are read from its
  // controls.
  const auto dialog = AskReportOptions(Records(), K::InvoiceList);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->Status(), TInvoiceStatus::Both);
  EXPECT_TRUE(dialog->chkCurrentCustomer->isChecked());
  EXPECT_EQ(dialog->Margins().Left, 0.75);
  EXPECT_EQ(IniText(),
            "[Invoice List Summary]\nTop=0.5\nBottom=0.5\nLeft=0.75\nRight=0.5\nAlternate=0\n"
            "Begin Date=2024-01-01\nEnd Date=2024-01-31\n");

  Prompts.ExpectModal<TfrmReportOptions>([](TfrmReportOptions& d) {
    // Balance is offered only for the totals report and is not its default, Last Name, so getting
    // it back proves that the choice was carried through.
    d.cboSortBy->setCurrentText("Balance");
    d.XiButton1->click();
    return d.result();
  });
  EXPECT_EQ(AskReportOptions(Records(), K::CustomerTotals)->SortBy(), "Balance");
}

TEST_F(ReportOptionsTest, ADateThatIsNoDateKeepsTheDialogOpen) {
  // Each case has one bad date, as only one message box is queued. The first has a day February
  // lacks, the second has no year, and the message quotes what the box holds, not what was typed.
  for (const auto& [begin, end, message] : {
           std::tuple{"2/30/2024", "1/31/2024", "'2/30/2024' is not a valid date, try again!"},
           std::tuple{"1/1/2024", "1/31", "'1/31' is not a valid date, try again!"},
           // The box takes no letters: "someday" leaves it empty.
           std::tuple{"1/1/2024", "someday", "'' is not a valid date, try again!"},
           std::tuple{"", "1/31/2024", "'' is not a valid date, try again!"},
       }) {
    SCOPED_TRACE(message);
    TfrmReportOptions dialog(Records());
    SetUpOptions(dialog, K::InvoiceList);
    // The dialog must be on screen before OK is pressed, or the visibility check below could not
    // tell that it stayed open.
    dialog.show();
    ReplaceText(*dialog.edtBeginDate, begin);
    ReplaceText(*dialog.edtEndDate, end);
    // Queued before the click, because the message box opens and is answered while the click is
    // still being handled.
    Prompts.ExpectBox(message, TBoxIcon::None, TBoxButtons::Ok, TBoxAnswer::Ok);
    dialog.XiButton1->click();
    EXPECT_TRUE(dialog.isVisible());
    // Zero is also the value of Rejected, so this shows only that OK was not accepted. The
    // visibility check above shows that the dialog has not closed.
    EXPECT_EQ(dialog.result(), 0);
    Prompts.VerifyDone();

    // Put right, the same dialog ends with OK.
    ReplaceText(*dialog.edtBeginDate, "1/1/2024");
    ReplaceText(*dialog.edtEndDate, "1/31/2024");
    dialog.XiButton1->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
}

// Where the dates are not shown, whatever their pickers hold is not checked.
TEST_F(ReportOptionsTest, HiddenDatesAreNotChecked) {
  TfrmReportOptions dialog(Records());
  SetUpOptions(dialog, K::CustomerList);
  dialog.show();
  // No message box is queued, so a complaint about a date would fail the test as an unexpected
  // prompt.
  dialog.XiButton1->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
