/*
 * Tests the host that gives a preview window its save dialog and its printer. Most tests click the
 * preview's own buttons and then look at the file that was or was not written. Their answers are
 * queued in Prompts before the click, because the click asks for them before it returns. One test
 * runs the real Qt file dialog instead and answers it from a timer.
 */
#include "app/reports/AppPreviewHost.h"

#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QPrinter>
#include <QToolButton>

#include "ReaderTools.h"
#include "ReportsTestFixture.h"
#include "app/reportkit/ExportFormats.h"
#include "app/reportkit/PageView.h"
#include "app/shell/QtPrompts.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

class AppPreviewHostTest : public testing::ReportsTest {
 protected:
  // A preview as the program opens it; freed at the end of the test.
  TfrmPreview& Open(TReportPages pages) {
    // Window holds a single preview and the destructor frees just that one, so a test calls this
    // once.
    Window = new TfrmPreview(std::move(pages), Host);
    return *Window;
  }
  // Runs before the members go, so the preview is deleted while Host still exists. If the window
  // is already gone the pointer is null and the delete does nothing.
  ~AppPreviewHostTest() override { delete Window.data(); }

  TAppPreviewHost Host{Context};
  // Turns null by itself when the window is destroyed, which is how a test can tell whether the
  // preview survived.
  QPointer<TfrmPreview> Window;
};

TEST_F(AppPreviewHostTest, ExportAsksWithTheEightFiltersAndWritesTheNameAsTyped) {
  TfrmPreview& window = Open(ThreePages());
  const QString file = QString::fromStdString(Home() + "invoice");
  Prompts.ExpectSaveFile(file, 0);
  window.btnExport->click();

  ASSERT_EQ(Prompts.Seen().size(), 1u);
  const TFileDialogOptions& options = Prompts.Seen()[0].FileOptions;
  EXPECT_EQ(options.Title, "Export Report");
  EXPECT_EQ(options.Filters, ExportFilterList());
  EXPECT_TRUE(options.OverwritePrompt);
  EXPECT_FALSE(options.ReadOnlyBox);
  EXPECT_EQ(options.DefaultSuffix, "");
  // The name has no suffix and none is added, so the pages are found under exactly "invoice".
  EXPECT_EQ(testing::PdfPageCount(file), 3);
}

TEST_F(AppPreviewHostTest, TheProgramsSaveDialogReportsTheFilterChosen) {
  TQtPrompts prompts;
  TAppContext context({Home(), Home() + "belvane.ini", Home() + "data/"}, prompts, Clock);
  TAppPreviewHost host(context);
  const QString file = QString::fromStdString(Home() + "customers");
  QString title;
  QStringList filters;
  auto* timer = new QTimer;
  timer->setInterval(1);
  // SaveExportFile blocks while its dialog is open, so the timer has to be started first and polls
  // until a file dialog is the active modal widget. The locals captured by reference outlive the
  // call.
  QObject::connect(timer, &QTimer::timeout, [&, timer] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    timer->stop();
    // The timer is inside its own signal here, so it is deleted later and not at once.
    timer->deleteLater();
    title = dialog->windowTitle();
    filters = dialog->nameFilters();
    dialog->selectNameFilter("Comma Separated File (*.CSV)");
    dialog->selectFile(file);
    // accept is protected in QFileDialog but public in QDialog; the call is virtual and still
    // reaches the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
  });
  timer->start();

  const std::optional<TExportTarget> target = host.SaveExportFile("Export Report", ExportFilterList());
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(title, "Export Report");
  EXPECT_EQ(filters, ExportFilterList());
  EXPECT_EQ(target->FileName, file);
  EXPECT_EQ(target->FilterIndex, 5);
  EXPECT_EQ(ExportFormatOfFilter(target->FilterIndex), TExportFormat::Csv);
}

TEST_F(AppPreviewHostTest, AFailedExportShowsTheErrorBoxAndThePreviewStays) {
  TfrmPreview& window = Open(ThreePages());
  window.show();
  const QString file = QString::fromStdString(Home() + "no such folder/invoice.pdf");
  Prompts.ExpectSaveFile(file, 0);
  Prompts.ExpectBox("Cannot create file \"" + file + "\": No such file or directory.", TBoxIcon::Error,
                    TBoxButtons::Ok, TBoxAnswer::Ok);
  window.btnExport->click();
  // Delivers what the click has posted, so that a queued close would show in the checks below.
  QApplication::sendPostedEvents();
  // Has to stop the test on failure, since the reference used next would dangle.
  ASSERT_FALSE(Window.isNull());
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(QFile::exists(file));
}

TEST_F(AppPreviewHostTest, PrintsTheChosenPagesOnTheProgramsOnePrinterAndResetsIt) {
  const QString file = QString::fromStdString(Home() + "printed.pdf");
  QPrinter& printer = Context.Printer();
  // Printing into a PDF file lets the test count the printed pages afterwards.
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(file);
  TfrmPreview& window = Open(ThreePages());
  int offeredTo = 0;
  Prompts.ExpectPrint([&](QPrinter& shown) {
    EXPECT_EQ(&shown, &printer);
    // Read before the range is overwritten, to see that the dialog was offered all three pages.
    offeredTo = shown.toPage();
    shown.setPrintRange(QPrinter::PageRange);
    shown.setFromTo(2, 3);
    return true;
  });
  window.btnPrint->click();

  EXPECT_EQ(offeredTo, 3);
  // Pages 2 to 3 were chosen from three, so two are printed.
  EXPECT_EQ(testing::PdfPageCount(file), 2);
  // The same printer next time, back at one copy and page 1.
  EXPECT_EQ(&Host.Printer(), &printer);
  EXPECT_EQ(printer.copyCount(), 1);
  EXPECT_EQ(printer.fromPage(), 1);
  EXPECT_EQ(printer.toPage(), 1);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
