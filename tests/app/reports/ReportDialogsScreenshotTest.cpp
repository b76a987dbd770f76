// Pictures of the report dialogs for a person to compare with how they
// should look: the picker, each tab of the options dialog, and the letter
// description dialog.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QTabWidget>
#include <QTableView>
#include <filesystem>

#include "app/reports/LogoImage.h"
#include "app/reports/LogoView.h"
#include "app/reports/ReportOptionsSetup.h"
#include "app/reports/frmLtrDesc.h"
#include "app/reports/frmReportOptions.h"
#include "app/reports/frmReports.h"
#include "app/support/ReportFixture.h"
#include "app/support/Screenshot.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBLookupCombo.h"
#include "dataset/Field.h"
#include "engine/components/TarnTable.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Puts each report dialog into a known state over the fixture's data and saves a picture of it
// through Save, which fails the test when no file results or the picture differs in size from the
// window. The assertions beside it only confirm that the right content is on screen, since the
// look itself is left to a person.
class ReportDialogsScreenshotTest : public ReportFixture {
 protected:
  void Save(QWidget& window, const char* name) {
    const std::filesystem::path file = SaveScreenshot(window, name, Env.Home() / "screenshots");
    // A fatal failure here returns from Save alone, so the calling test still goes on to cancel
    // its edit and hide its window.
    ASSERT_FALSE(file.empty()) << name;
    EXPECT_EQ(QImage(QString::fromStdString(file.string())).size(), window.size()) << name;
  }
};

TEST_F(ReportDialogsScreenshotTest, Picker) {
  TfrmReports picker;
  Save(picker, "TfrmReports");
  picker.hide();
}

TEST_F(ReportDialogsScreenshotTest, OptionsTabs) {
  struct TCase {
    TReportOptionsKind Kind;
    int Tab;
    const char* Name;
  };
  using K = TReportOptionsKind;
  // Tab is an index that counts hidden tabs too. The letter hides the Report tab at 0, yet its
  // Logo tab stays at 2 and its Letter Body at 3.
  for (const TCase& c : {
           TCase{K::InvoiceList, 0, "TfrmReportOptions-Report"},
           TCase{K::Envelope, 0, "TfrmReportOptions-Report-Envelope"},
           TCase{K::CustomerLabels, 1, "TfrmReportOptions-Printer"},
           TCase{K::CustomerLetter, 2, "TfrmReportOptions-Logo"},
           TCase{K::CustomerLetter, 3, "TfrmReportOptions-LetterBody"},
       }) {
    TfrmReportOptions dialog(Records());
    SetUpOptions(dialog, c.Kind);
    dialog.SetDates(45292, 45322);  // 1/1/2024 and 1/31/2024
    // The table must be in edit state before a field can be set. The change is cancelled after the
    // picture and never posted, so the next case starts from the stored logo.
    dialog.tblUser->Edit();
    QImage logo(120, 60, QImage::Format_RGB32);
    logo.fill(qRgb(200, 40, 90));
    dialog.tblUser->FieldByName("Logo")->SetAsString(LogoBitmapBytes(logo));
    dialog.PageControl1->setCurrentIndex(c.Tab);
    // QTabWidget ignores an index it does not have, so without this check another tab could be
    // saved under this name.
    ASSERT_EQ(dialog.PageControl1->currentIndex(), c.Tab) << c.Name;
    Save(dialog, c.Name);
    if (c.Tab == 2) {
      EXPECT_TRUE(dialog.ImageEnDBView1->HasPicture());
    }
    dialog.tblUser->Cancel();
    dialog.hide();
  }
}

TEST_F(ReportDialogsScreenshotTest, LetterDescription) {
  TfrmLtrDesc description(Records());
  description.OpenTable();
  description.tblLetter->Edit();
  EXPECT_EQ(description.edtDescription->text(), "Thank You");
  Save(description, "TfrmLtrDesc");
  description.hide();
}

TEST_F(ReportDialogsScreenshotTest, LetterListWithoutAColumnTitle) {
  TfrmReportOptions dialog(Records());
  SetUpOptions(dialog, TReportOptionsKind::CustomerLetter);
  dialog.PageControl1->setCurrentIndex(3);
  dialog.show();
  dialog.cboLetter->showPopup();
  auto* list = qobject_cast<QTableView*>(dialog.cboLetter->view());
  ASSERT_NE(list, nullptr);
  // One column of descriptions: no "LetterDescriptio" title over it.
  EXPECT_TRUE(list->horizontalHeader()->isHidden());
  ASSERT_GT(list->model()->rowCount(), 0);
  EXPECT_EQ(list->model()->index(0, 0).data().toString(), "Thank You");
  // The open list is a popup window of its own, so its own window is pictured and not the
  // dialog's.
  Save(*list->window(), "TfrmReportOptions-LetterList");
  dialog.cboLetter->hidePopup();
  dialog.hide();
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
