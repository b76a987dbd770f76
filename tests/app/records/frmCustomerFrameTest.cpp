// The customer window as built: its controls under their names, the four
// datasets on the fixture's rows with their links, the grids' layouts kept
// in the settings file, title sorting of the invoice list, and the command
// buttons that the composition fills in from above.
#include "app/records/frmCustomer.h"

#include <gtest/gtest.h>

#include <QTabWidget>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/records/PrivateData.h"
#include "app/support/RecordsFixture.h"
#include "app/support/Screenshot.h"
#include "app/widgets/DBGrid.h"
#include "app/widgets/DBText.h"
#include "app/widgets/GridHeader.h"
#include "app/widgets/Win1252Text.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Builds a real customer window on the fixture's records in its tests and reads back what the
// constructor made of it: widgets, open queries, button states and stored layouts. Moving the
// customer query brings other invoices, e-mails and items into the dependent queries, so a test
// locates its row before it reads them. Column walks a query to its end and moves its current row,
// so a test that needs a certain row afterwards locates it again. What the window takes from
// outside, its commands and the settings file, has to be in place before it is built.
class frmCustomerFrameTest : public RecordsFixture {
 protected:
  static std::vector<std::string> Column(tarn::TTarnQuery& query, const std::string& field) {
    std::vector<std::string> values;
    // First makes the result independent of where the query stood. The cursor is not put back, so
    // the query ends at its last row and whatever depends on its current row has followed it
    // there.
    for (query.First(); !query.GetEof(); query.Next()) values.push_back(query.FieldByName(field)->GetAsString());
    return values;
  }
  std::string SettingsText() const {
    // The file is opened anew on each call, so the text is what has been written up to then. A
    // file that can't be opened gives an empty string, which fails the searches for a section.
    std::ifstream file(IniFileName());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
};

TEST_F(frmCustomerFrameTest, ControlsCarryTheirNamesHintsAndTabs) {
  TfrmCustomer window(Records());
  struct TButton {
    const char* Name;
    const char* Hint;
  };
  for (const TButton& b : {
           TButton{"btnAddCust", "Add New Customer"},       TButton{"btnEdit", "Edit Customer"},
           TButton{"btnSearch", "Search for Customer"},     TButton{"btnProduct", "Add or Edit Products"},
           TButton{"btnReports", "Reports"},                TButton{"btnHelp", "Open Help File"},
           TButton{"btnNewInvoice", "Add New Invoice"},     TButton{"btnEditInvoice", "Edit Selected Invoice"},
           TButton{"btnPrint", "Print Selected Invoice"},   TButton{"btnEmail", "Email Selected Invoice"},
           TButton{"btnNewEmail", "Create New Email"},      TButton{"btnDelEmail", "Delete Selected Email"},
           TButton{"btnSaveEmail", "Save Selected Email to File"},
       }) {
    auto* button = window.findChild<QToolButton*>(b.Name);
    // A missing button has to end the test here, because the next lines dereference the pointer.
    ASSERT_NE(button, nullptr) << b.Name;
    EXPECT_EQ(button->toolTip(), b.Hint) << b.Name;
    EXPECT_EQ(button->statusTip(), b.Hint) << b.Name;
  }
  EXPECT_FALSE(window.btnHelp->isEnabled()) << "there are no help files";
  // isVisible is true only once the window itself is shown. Without this call btnHelp would count
  // as hidden, and the check on btnDeleteInvoice would pass for the wrong reason.
  window.show();
  EXPECT_TRUE(window.btnHelp->isVisible());
  EXPECT_FALSE(window.btnDeleteInvoice->isVisible());
  for (const char* name : {"txtFirstName", "txtAddress", "txtCity", "txtEmail", "txtHomePhone", "txtWorkPhExt",
                           "txtFaxPhone", "txtCellPhone"})
    EXPECT_NE(window.findChild<TDBText*>(name), nullptr) << name;
  // findChild matches type and name together, so a grid of another class under the same name also
  // fails.
  for (const char* name : {"gridInvoice", "gridItem", "gridEmailLog"})
    EXPECT_NE(window.findChild<TDBGrid*>(name), nullptr) << name;
  ASSERT_EQ(window.PageControl1->count(), 3);
  EXPECT_EQ(window.PageControl1->tabText(0), "&Invoices");
  EXPECT_EQ(window.PageControl1->tabText(1), "&Email Log");
  EXPECT_EQ(window.PageControl1->tabText(2), "&Notes");
  EXPECT_EQ(window.SaveDialog1.Title, "Save Message to File");
  EXPECT_EQ(window.SaveDialog1.Filter, "Email Files (*.eml)");
  EXPECT_EQ(window.SaveDialog1.DefaultSuffix, "eml");
}

TEST_F(frmCustomerFrameTest, DatasetsOpenOnTheRowsAndFollowTheCustomer) {
  TfrmCustomer window(Records());
  EXPECT_EQ(window.qryCustomer->GetRecordCount(), rows::kCustomerCount);
  EXPECT_EQ(window.qryCustomer->FieldByName("WorkPhExt")->GetFieldKind(), dataset::TFieldKind::Calculated);

  // Everything below reads the current customer or the queries that follow it, so the test stops
  // if the row isn't found.
  ASSERT_TRUE(LocateId(*window.qryCustomer, "CustomerID", rows::kCustomerOBrien));
  EXPECT_EQ(window.CurrentCustomerId(), rows::kCustomerOBrien);
  EXPECT_EQ(window.qryCustomer->FieldByName("FirstLast")->GetAsString(), "Pat O'Brien");
  EXPECT_EQ(window.qryCustomer->FieldByName("CityStZip")->GetAsString(), "Shelbyville, OH 44101");
  // The control holds Qt text and the rows hold engine text, so it is converted before the
  // comparison. Despite its name the control shows the whole name, the same as FirstLast.
  EXPECT_EQ(ToEngineText(window.txtFirstName->text()), "Pat O'Brien");
  // Newest invoice first; the e-mail log by date.
  EXPECT_EQ(Column(*window.qryInvoice, "InvoiceNo"), (std::vector<std::string>{"7", "2", "1"}));
  EXPECT_EQ(Column(*window.qryEmailLog, "EmailLogID"),
            (std::vector<std::string>{rows::kEmailOBrienFirst, rows::kEmailOBrienSecond}));
  // Column left the invoice list at its end. The invoice is located again so that qryItem holds
  // the lines of this one.
  ASSERT_TRUE(LocateId(*window.qryInvoice, "InvoiceID", rows::kInvoiceOBrien2));
  EXPECT_EQ(window.CurrentInvoiceId(), rows::kInvoiceOBrien2);
  EXPECT_EQ(Column(*window.qryItem, "ItemID"), (std::vector<std::string>{rows::kItemOBrien2}));
  EXPECT_EQ(window.qryItem->FieldByName("Product")->GetAsString(), "Balm");
  // The display text carries the currency format. The invoice has this single line, so its total
  // is the same $12.00.
  EXPECT_EQ(window.qryItem->FieldByName("ItemTotal")->GetDisplayText(), "$12.00");
  EXPECT_EQ(window.qryInvoice->FieldByName("InvoiceTotal")->GetDisplayText(), "$12.00");

  // A customer whose city is gone still lists (the joins are outer ones).
  ASSERT_TRUE(LocateId(*window.qryCustomer, "CustomerID", rows::kCustomerLostCity));
  // The missing city reads as an empty string, and the last name proves that this is the
  // customer's own row and not an empty one.
  EXPECT_EQ(window.qryCustomer->FieldByName("City")->GetAsString(), "");
  EXPECT_EQ(window.qryCustomer->FieldByName("LastName")->GetAsString(), "Ghost");
  // One without invoices has an empty list; nothing is current.
  ASSERT_TRUE(LocateId(*window.qryCustomer, "CustomerID", rows::kCustomerNoInvoices));
  EXPECT_TRUE(window.qryInvoice->IsEmpty());
  // An empty list gives an empty id, not an error, so callers can test for it.
  EXPECT_EQ(window.CurrentInvoiceId(), "");
}

TEST_F(frmCustomerFrameTest, InvoiceTitlesSortTwiceAndKeepTheSelection) {
  TfrmCustomer window(Records());
  ASSERT_TRUE(LocateId(*window.qryCustomer, "CustomerID", rows::kCustomerOBrien));
  ASSERT_TRUE(LocateId(*window.qryInvoice, "InvoiceID", rows::kInvoiceOBrien2));
  auto& header = static_cast<TGridHeader&>(window.gridInvoice->Header());
  // The column is looked up by field name at each call, so the checks don't depend on the order of
  // the columns.
  const auto image = [&](const char* field) { return header.TitleImageOf(window.gridInvoice->Columns().IndexOf(field)); };
  // The orders checked below show what the images go with: 0 is on the title sorted downwards (7,
  // 2, 1), 1 on the one sorted upwards (1, 2, 7), and 2 on titles that can be sorted but are not
  // in use. InvoicePayments has -1, no image.
  EXPECT_EQ(image("InvoiceDate"), 0) << "the list starts by date, newest first";
  EXPECT_EQ(image("InvoiceNo"), 2);

  // The first click on a title sorts downwards. For these rows that is the same order as newest
  // first, so only the images show that the sort column has changed.
  emit window.gridInvoice->titleButtonClick("InvoiceNo");
  EXPECT_EQ(Column(*window.qryInvoice, "InvoiceNo"), (std::vector<std::string>{"7", "2", "1"}));
  // Reading the column moved the cursor, so the invoice is selected again for the second click to
  // keep.
  ASSERT_TRUE(LocateId(*window.qryInvoice, "InvoiceID", rows::kInvoiceOBrien2));
  EXPECT_EQ(image("InvoiceNo"), 0);
  EXPECT_EQ(image("InvoiceDate"), 2);
  EXPECT_EQ(image("InvoiceTotal"), 2);
  EXPECT_EQ(image("InvoicePayments"), -1);

  emit window.gridInvoice->titleButtonClick("InvoiceNo");
  // This has to be checked before Column runs below, since that moves the current row.
  EXPECT_EQ(window.CurrentInvoiceId(), rows::kInvoiceOBrien2) << "the selected invoice stays selected";
  EXPECT_EQ(image("InvoiceNo"), 1);
  EXPECT_EQ(Column(*window.qryInvoice, "InvoiceNo"), (std::vector<std::string>{"1", "2", "7"}));

  // On an empty list a title click does nothing.
  ASSERT_TRUE(LocateId(*window.qryCustomer, "CustomerID", rows::kCustomerNoInvoices));
  // With no rows there is no order to compare, so the query text is what shows that nothing was
  // changed.
  const std::string before = window.qryInvoice->GetSQL();
  emit window.gridInvoice->titleButtonClick("InvoiceTotal");
  EXPECT_EQ(window.qryInvoice->GetSQL(), before);
}

TEST_F(frmCustomerFrameTest, CommandButtonsWorkExactlyWhenGiven) {
  {
    // This window lives in its own block because only one customer window may be open at a time;
    // it has to be gone before the next is built.
    TfrmCustomer window(Records());
    for (QToolButton* button : {window.btnReports, window.btnPrint, window.btnEmail, window.btnNewEmail,
                                window.btnDelEmail, window.btnSaveEmail})
      EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
  }
  std::vector<std::string> called;
  const auto command = [&](const char* name) {
    // The list is captured by reference and outlives the window declared further down. A window of
    // another name would add "?" to the entry, so the comparison at the end also checks which
    // window the command was given.
    return [&called, name](TfrmCustomer& window) {
      called.push_back(std::string(name) + (window.objectName() == "frmCustomer" ? "" : "?"));
    };
  };
  TCustomerCommands& commands = Records().Commands;
  commands.Reports = command("Reports");
  commands.PrintInvoice = command("PrintInvoice");
  commands.EmailInvoice = command("EmailInvoice");
  commands.NewEmail = command("NewEmail");
  commands.DeleteEmail = command("DeleteEmail");
  commands.SaveEmail = command("SaveEmail");
  commands.OpenEmail = command("OpenEmail");
  // Built only after the commands are filled in; the window built without them has these buttons
  // disabled.
  TfrmCustomer window(Records());
  for (QToolButton* button : {window.btnReports, window.btnPrint, window.btnEmail, window.btnNewEmail,
                              window.btnDelEmail, window.btnSaveEmail}) {
    EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    // A disabled button ignores click, so its command would then be missing from the list as well.
    button->click();
  }
  // Opening an e-mail has no button in this list, so the grid's double click is raised by name.
  // The returned bool is not looked at: a call that finds no such signal shows up as a missing
  // "OpenEmail".
  QMetaObject::invokeMethod(window.gridEmailLog, "doubleClicked");
  EXPECT_EQ(called, (std::vector<std::string>{"Reports", "PrintInvoice", "EmailInvoice", "NewEmail", "DeleteEmail",
                                              "SaveEmail", "OpenEmail"}));
}

TEST_F(frmCustomerFrameTest, GridLayoutsAreKeptInTheSettingsFile) {
  {
    TfrmCustomer window(Records());
    EXPECT_FALSE(window.gridItem->GetKeepLayout());
    EXPECT_TRUE(window.gridInvoice->GetShowFooter());
    EXPECT_TRUE(window.gridInvoice->GetTitleButtons());
    // A width set by hand, so that finding 123 in the file and in the next window can't come from
    // a default.
    window.gridInvoice->Columns().SetWidth(window.gridInvoice->Columns().IndexOf("InvoiceNo"), 123);
  }
  // Read only after the block has ended, because the layouts are in the file once the window is
  // gone. gridItem keeps no layout and so must have no section.
  const std::string settings = SettingsText();
  EXPECT_NE(settings.find("[gridInvoice]"), std::string::npos) << settings;
  EXPECT_NE(settings.find("InvoiceNo,123,1"), std::string::npos) << settings;
  EXPECT_NE(settings.find("[gridEmailLog]"), std::string::npos) << settings;
  EXPECT_EQ(settings.find("[gridItem]"), std::string::npos) << settings;

  // The first window is closed by now, so the width can reach this one only through the settings
  // file.
  TfrmCustomer again(Records());
  const TGridColumns& columns = again.gridInvoice->Columns();
  EXPECT_EQ(columns.At(static_cast<std::size_t>(columns.IndexOf("InvoiceNo"))).Width, 123) << "loaded when built";
}

TEST_F(frmCustomerFrameTest, Screenshot) {
  TfrmCustomer window(Records());
  window.resize(780, 480);
  ASSERT_TRUE(LocateId(*window.qryCustomer, "CustomerID", rows::kCustomerOBrien));
  const std::filesystem::path file = SaveScreenshot(window, "TfrmCustomer", Env.Home());
  // An empty path means that no picture was saved, and there would be nothing to load back below.
  ASSERT_FALSE(file.empty());
  const QImage image(QString::fromStdString(file.string()));
  EXPECT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(780, 480));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
