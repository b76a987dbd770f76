// Every window the program places on the screen, opened through the program
// as the consultant opens them, on the records' rows with no placement
// stored: the main window and its customer window, the about box, the user
// information with the three lists and their entry dialogs, the start-up's
// password prompt, the maintenance commands' progress window, every window
// of the customer window's buttons and the windows they open, and a print
// preview. Each is shown and handed to a check, then left without OK.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <optional>
#include <string>

#include "app/mail/windows/frmEmail.h"
#include "app/mail/windows/frmSignature.h"
#include "app/records/PrivateData.h"
#include "app/records/RecordsProgram.h"
#include "app/records/frmCategoryDetail.h"
#include "app/records/frmCustomer.h"
#include "app/records/frmCustomerDetail.h"
#include "app/records/frmInvoice.h"
#include "app/records/frmItem.h"
#include "app/records/frmLookupDetails.h"
#include "app/records/frmLookupLists.h"
#include "app/records/frmPayment.h"
#include "app/records/frmProduct.h"
#include "app/records/frmProductDetail.h"
#include "app/records/frmSearch.h"
#include "app/records/frmUser.h"
#include "app/reports/frmLtrDesc.h"
#include "app/reports/frmReportOptions.h"
#include "app/reports/frmReports.h"
#include "app/shell/ExceptionGuard.h"
#include "app/shell/FormSize.h"
#include "app/shell/MainWindowFixture.h"
#include "app/shell/frmAbout.h"
#include "app/shell/frmPassword.h"
#include "app/shell/frmProgress.h"
#include "app/shell/program/ProgramCommands.h"
#include "app/support/PreviewWatch.h"
#include "app/support/RecordsData.h"
#include "app/support/RecordsFixture.h"
#include "engine/components/TarnQuery.h"

namespace belvane::testing {

class EveryWindowFixture : public MainWindowFixture {
 protected:
  // Window, by the name a failure names it by, and the window it opens
  // centred on (none: the screen).
  using TWindowCheck = std::function<void(QWidget& window, const std::string& name, const QWidget* centredOn)>;

  EveryWindowFixture() {
    AddRecordsRows(Data);
    Clock.Set(2024, 1, 15, 10, 0, 0);
  }

  // Opens every window in turn and checks each with Check; the number of
  // windows checked.
  int OpenEveryWindow(const TWindowCheck& check) {
    FCheck = check;
    FChecked = 0;
    TExceptionGuard guard(Prompts);
    const TProgramCommands commands;
    TRecordsProgram records(commands.Commands());
    TfrmMain main(Context(), records.MainWindowParts(), {});
    main.show();
    QApplication::processEvents();
    Check(main, "main window");
    auto* customer = qobject_cast<TfrmCustomer*>(main.Child());
    if (customer == nullptr) {
      ADD_FAILURE() << "no customer window";
      return FChecked;
    }

    // The main window's menu.
    ExpectOpened<TfrmAbout>("about box", {}, &main);
    main.findChild<QAction*>("About1")->trigger();
    ExpectOpened<TfrmUser>("user information", [&](TfrmUser& user) {
      ExpectLookupList<TfrmCities, TfrmCityDetail>("city");
      user.btnCities->click();
      ExpectLookupList<TfrmStates, TfrmStateDetail>("state");
      user.btnEditState->click();
      ExpectLookupList<TfrmZips, TfrmZipDetail>("zip");
      user.btnZipCodes->click();
    });
    main.findChild<QAction*>("UserInformation1")->trigger();

    // The start-up's password prompt and the maintenance commands' progress
    // window, made as they make them.
    {
      TUserTablePassword password;
      TfrmPassword prompt(Prompts, password, &main);
      prompt.show();
      QApplication::processEvents();
      Check(prompt, "password prompt");
      TfrmProgress progress;
      progress.show();
      QApplication::processEvents();
      Check(progress, "progress window");
    }

    // The customer window's commands, on a customer with invoices.
    EXPECT_TRUE(LocateId(*customer->qryCustomer, "CustomerID", rows::kCustomerOBrien));
    ExpectOpened<TfrmCustomerDetail>("customer");
    customer->btnAddCust->click();
    ExpectOpened<TfrmSearch>("search");
    customer->btnSearch->click();
    ExpectOpened<TfrmProduct>("products", [&](TfrmProduct& products) {
      ExpectOpened<TfrmProductDetail>("product");
      products.btnNewProduct->click();
      ExpectOpened<TfrmCategoryDetail>("category");
      products.btnNewCategory->click();
    });
    customer->btnProduct->click();
    ExpectOpened<TfrmInvoice>("invoice", [&](TfrmInvoice& invoice) {
      ExpectOpened<TfrmItem>("item");
      invoice.btnNewItem->click();
      ExpectOpened<TfrmPayment>("payment");
      invoice.btnAddPayment->click();
    });
    customer->btnNewInvoice->click();
    ExpectOpened<TfrmReports>("report picker");
    customer->btnReports->click();
    ExpectOpened<TfrmReportOptions>("report options", [&](TfrmReportOptions& options) {
      ExpectOpened<TfrmLtrDesc>("letter description");
      options.btnNewLetter->click();
    });
    customer->btnPrint->click();
    ExpectOpened<TfrmEmail>("e-mail", [&](TfrmEmail& email) {
      ExpectOpened<TfrmSignature>("signature");
      email.btnSignature->click();
    });
    customer->btnNewEmail->click();

    // The print preview, through Print Selected Invoice.
    Prompts.ExpectModal<TfrmReportOptions>([](TfrmReportOptions&) { return int(QDialog::Accepted); });
    const std::optional<bool> previewed = ReadPreviewWhile<bool>([&] { customer->btnPrint->click(); },
                                                                [&](TfrmPreview& preview) {
                                                                  QApplication::processEvents();
                                                                  Check(preview, "print preview");
                                                                  return true;
                                                                });
    EXPECT_TRUE(previewed.has_value());
    Prompts.VerifyDone();
    return FChecked;
  }

  TFormatsOfCLocale Formats;

 private:
  void Check(QWidget& window, const std::string& name, const QWidget* centredOn = nullptr) {
    ++FChecked;
    FCheck(window, name, centredOn);
  }

  // The next modal window is a TDialog: shown as the program shows it,
  // checked, then Inside runs (to open the windows it opens), and it ends
  // without OK. A window that keeps its placement does not keep this one,
  // so the next window of its key still opens with none stored.
  template <class TDialog>
  void ExpectOpened(const std::string& name, std::function<void(TDialog&)> inside = {},
                    const QWidget* centredOn = nullptr) {
    Prompts.ExpectModal<TDialog>([this, name, inside, centredOn](TDialog& dialog) {
      dialog.show();
      QApplication::processEvents();
      Check(dialog, name, centredOn);
      if (inside) inside(dialog);
      if (auto* placement = dialog.template findChild<TFormSize*>()) placement->SetSavePosition(false);
      dialog.hide();
      return int(QDialog::Rejected);
    });
  }

  // A list window, and in it the dialog of a new entry.
  template <class TList, class TDetail>
  void ExpectLookupList(const std::string& name) {
    ExpectOpened<TList>(name + " list", [this, name](TList& list) {
      ExpectOpened<TDetail>(name + " entry");
      list.btnNew->click();
    });
  }

  TWindowCheck FCheck;
  int FChecked = 0;
};

}  // namespace belvane::testing
