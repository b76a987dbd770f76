// Every window the program places on the screen, opened through the program
// with no placement stored, on a screen of 1600 x 1000 and on one of
// 1366 x 768: the window lies inside the screen's available area and its
// centre within 20 pixels of the screen's centre (the about box: of the
// main window's). The customer window is the main window's child, at the
// top-left corner of its client area.
//
// The offscreen platform takes its screen's size when the process starts,
// so each size runs in a process of its own: the test runs this binary
// again with the size in BELVANE_TEST_SCREEN (see AppTestMain.cpp).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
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
#include "app/support/ChildRun.h"
#include "app/support/PreviewWatch.h"
#include "app/support/RecordsData.h"
#include "app/support/RecordsFixture.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

constexpr char kScreenVariable[] = "BELVANE_TEST_SCREEN";
// A child that has not finished by then hangs.
constexpr int kChildTimeoutMs = 300'000;

// This test binary run again with Filter, on a screen of Size ("1600x1000").
// The child runs only what the filter names, whatever shards and reports
// the parent was asked for.
TChildRun RunOnScreen(const std::string& size, const std::string& filter) {
  TChildOptions options;
  options.Arguments = {"--gtest_filter=" + filter};
  options.Set = {{kScreenVariable, size}};
  options.Unset = {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_OUTPUT", "GTEST_FILTER"};
  options.WithErrors = true;
  options.TimeoutMs = kChildTimeoutMs;
  return RunChild("/proc/self/exe", options);
}

TEST(WindowsOpenCentred, OnEachScreenSize) {
  if (std::getenv(kScreenVariable) != nullptr) GTEST_SKIP() << "run by the parent test only";
  for (const char* size : {"1600x1000", "1366x768"}) {
    SCOPED_TRACE(size);
    const TChildRun run = RunOnScreen(size, "WindowsOnThisScreen.*");
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    // The check ran, on the screen asked for, and was not skipped.
    EXPECT_NE(run.Output.find("[  PASSED  ] 1 test."), std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.find("SKIPPED"), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find(std::string("screen ") + size), std::string::npos) << run.Output;
  }
}

// The program as its main puts it together, on the records' rows, with the
// main window shown.
class WindowsOnThisScreen : public MainWindowFixture {
 protected:
  WindowsOnThisScreen() {
    AddRecordsRows(Data);
    Clock.Set(2024, 1, 15, 10, 0, 0);
  }

  QRect Area() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

  // Window lies inside the screen's available area, centred on Centre
  // (the screen's centre when none is given) within 20 pixels.
  void ExpectPlaced(const QWidget& window, const std::string& name, const QWidget* centredOn = nullptr) {
    const QRect frame = window.frameGeometry();
    const QRect around = centredOn != nullptr ? centredOn->frameGeometry() : Area();
    const QPoint centre(around.x() + around.width() / 2, around.y() + around.height() / 2);
    const QPoint own(frame.x() + frame.width() / 2, frame.y() + frame.height() / 2);
    ++Checked;
    EXPECT_TRUE(Area().contains(frame)) << name << " at " << frame.x() << "," << frame.y() << " " << frame.width()
                                        << "x" << frame.height();
    EXPECT_LE(std::abs(own.x() - centre.x()), 20) << name << " centred at x " << own.x() << ", not " << centre.x();
    EXPECT_LE(std::abs(own.y() - centre.y()), 20) << name << " centred at y " << own.y() << ", not " << centre.y();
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
      ExpectPlaced(dialog, name, centredOn);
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

  TFormatsOfCLocale Formats;
  int Checked = 0;
};

TEST_F(WindowsOnThisScreen, OpenCentredInsideTheScreen) {
  const char* size = std::getenv(kScreenVariable);
  if (size == nullptr) GTEST_SKIP() << "runs in a process of its own on each screen size (WindowsOpenCentred)";
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  std::cout << "screen " << screen.width() << "x" << screen.height() << std::endl;
  ASSERT_EQ(std::to_string(screen.width()) + "x" + std::to_string(screen.height()), size);

  TExceptionGuard guard(Prompts);
  const TProgramCommands commands;
  TRecordsProgram records(commands.Commands());
  TfrmMain main(Context(), records.MainWindowParts(), {});
  main.show();
  QApplication::processEvents();
  ExpectPlaced(main, "main window");
  EXPECT_EQ(main.size(), QSize(800, 575));
  auto* customer = qobject_cast<TfrmCustomer*>(main.Child());
  ASSERT_NE(customer, nullptr);
  auto* child = qobject_cast<QMdiSubWindow*>(customer->parentWidget());
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->geometry().topLeft(), QPoint(0, 0));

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
    TUserTablePassword check;
    TfrmPassword prompt(Prompts, check, &main);
    prompt.show();
    QApplication::processEvents();
    ExpectPlaced(prompt, "password prompt");
    TfrmProgress progress;
    progress.show();
    QApplication::processEvents();
    ExpectPlaced(progress, "progress window");
  }

  // The customer window's commands, on a customer with invoices.
  ASSERT_TRUE(LocateId(*customer->qryCustomer, "CustomerID", rows::kCustomerOBrien));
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
                                                                ExpectPlaced(preview, "print preview");
                                                                return true;
                                                              });
  EXPECT_TRUE(previewed.has_value());
  Prompts.VerifyDone();
  // Every window above was looked at.
  EXPECT_EQ(Checked, 25);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
