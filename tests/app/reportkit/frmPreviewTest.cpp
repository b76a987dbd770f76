/*
 * Drives the preview window by clicking its buttons, with a fake host in place of the printer
 * dialog, the file dialog and the error box. A test first sets the host's answers, then opens the
 * window and clicks, and finally checks the window's state, the host's records and the files
 * written. The window frees itself some time after it closes, so the fixture follows it through a
 * QPointer and deletes it only if it is still there. Events are delivered by hand where a test
 * depends on queued work.
 */
#include "app/reportkit/frmPreview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPrinter>
#include <QTest>
#include <QToolButton>
#include <vector>

#include "PageFixtures.h"
#include "ReaderTools.h"
#include "app/reportkit/ExportFormats.h"
#include "app/reportkit/PageView.h"
#include "app/reportkit/PreviewHost.h"
#include "support/TempDir.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

// Answers the preview's requests from the test and records them.
class TFakeHost : public TPreviewHost {
 public:
  // Printing goes to a PDF file, so tests can count the pages and read the text that came out.
  explicit TFakeHost(const QString& printFile) {
    PrinterObject.setOutputFormat(QPrinter::PdfFormat);
    PrinterObject.setOutputFileName(printFile);
  }

  // The window works on this very object, so a test can read from PrinterObject what the window
  // left in it.
  QPrinter& Printer() override { return PrinterObject; }
  // Acts as the dialog would: the chosen range is stored in the printer and true means go ahead.
  // The offer is recorded before the answer, so a cancelled dialog counts too. With PrintRange at
  // {2, 3} the printer is left with pages 2 to 3.
  bool Print(QPrinter& printer, int minPage, int maxPage) override {
    PrintOffers.push_back({minPage, maxPage});
    if (PrintRange) {
      printer.setPrintRange(QPrinter::PageRange);
      printer.setFromTo(PrintRange->first, PrintRange->second);
    }
    return PrintRange.has_value();
  }
  std::optional<TExportTarget> SaveExportFile(const QString& title, const QStringList& filters) override {
    ExportDialogs.push_back({title, filters});
    return ExportAnswer;
  }
  void ShowError(const QString& message) override { Errors << message; }
  void RestorePlacement(QWidget&) override { ++Restored; }
  void SavePlacement(QWidget&) override { ++Saved; }
  QString ZoomPreset() const override { return Preset; }
  void Register(QWidget& window) override { Registered.push_back(&window); }

  QPrinter PrinterObject{QPrinter::HighResolution};
  // The pages chosen in the print dialog; none: the dialog is cancelled.
  std::optional<std::pair<int, int>> PrintRange;
  // The file and format chosen in the save dialog; none means the dialog is cancelled.
  std::optional<TExportTarget> ExportAnswer;
  QString Preset;

  std::vector<std::pair<int, int>> PrintOffers;
  std::vector<std::pair<QString, QStringList>> ExportDialogs;
  QStringList Errors;
  int Restored = 0;
  int Saved = 0;
  // Only counted, never followed: the windows may be gone by the time a test looks.
  std::vector<QWidget*> Registered;
};

class frmPreviewTest : public ::testing::Test {
 protected:
  // Relies on the fixture having exactly two pages, so that dropping the last leaves page 1.
  TReportPages OnePage() {
    TReportPages pages = testing::TwoLetterPages(Measure);
    pages.Pages.pop_back();
    return pages;
  }

  // The window, as the program opens it: freed when it closes.
  TfrmPreview& Open(TReportPages pages) {
    // Replaces the pointer without freeing an earlier window, so a test that opens several must
    // first delete or close the one before.
    Window = new TfrmPreview(std::move(pages), Host);
    return *Window;
  }

  // Runs before the fixture's members are destroyed, so the host is still alive while the window
  // goes. For a window that has already freed itself the pointer is null and the delete does
  // nothing.
  void TearDown() override { delete Window.data(); }

  QString PageText() const { return Window->pnlPage->text(); }

  TTextMeasure Measure;
  testing::TempDir Dir;
  // The order of these members matters: the path needs Dir, and Host needs the path.
  QString PrintFile = QString::fromStdString(Dir.File("printed.pdf"));
  TFakeHost Host{PrintFile};
  QPointer<TfrmPreview> Window;
};

TEST_F(frmPreviewTest, TheCaptionNamesTheReportAndTheWindowIsPlacedAndRegistered) {
  TReportPages untitled = OnePage();
  untitled.Title.clear();
  struct TCase {
    TReportPages Pages;
    QString Caption;
  };
  for (TCase& c : std::vector<TCase>{{testing::ThreeLetterPages(Measure), "Print Preview - Fixture Report"}, {untitled, "Print Preview"}}) {
    // This window lives on the stack, so it must not be closed here: closing makes it delete
    // itself. Being placed and registered is therefore expected from construction alone, without
    // show().
    TfrmPreview window(std::move(c.Pages), Host);
    EXPECT_EQ(window.windowTitle(), c.Caption);
  }
  EXPECT_EQ(Host.Restored, 2);
  EXPECT_EQ(Host.Registered.size(), 2u);
}

TEST_F(frmPreviewTest, PageButtonsMoveThroughTheReportAndTheStatusFollows) {
  TfrmPreview& window = Open(testing::ThreeLetterPages(Measure));
  struct TStep {
    QToolButton* Button;
    int Page;
  };
  EXPECT_EQ(PageText(), "Page 1 of 3");
  EXPECT_FALSE(window.btnPrior->isEnabled());
  EXPECT_TRUE(window.btnNext->isEnabled());
  // The steps build on each other, each starting from the page the last one reached. Prior on page
  // 1 and Next on page 3 are disabled by then, and click() on a disabled button does nothing, so
  // the page stays.
  const TStep steps[] = {
      {window.btnNext, 2}, {window.btnNext, 3}, {window.btnPrior, 2}, {window.btnLast, 3},
      {window.btnFirst, 1}, {window.btnPrior, 1}, {window.btnLast, 3}, {window.btnNext, 3},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Button->objectName().toStdString() + " to page " + std::to_string(step.Page));
    step.Button->click();
    EXPECT_EQ(window.QRPreview->PageNumber(), step.Page);
    EXPECT_EQ(PageText(), QString("Page %1 of 3").arg(step.Page));
    EXPECT_EQ(window.btnPrior->isEnabled(), step.Page > 1);
    EXPECT_EQ(window.btnNext->isEnabled(), step.Page < 3);
    // First and Last stay enabled even on the page they lead to, unlike Prior and Next.
    EXPECT_TRUE(window.btnFirst->isEnabled());
    EXPECT_TRUE(window.btnLast->isEnabled());
  }
}

TEST_F(frmPreviewTest, OnAOnePageReportPriorAndNextStayDisabled) {
  TfrmPreview& window = Open(OnePage());
  // First and Last come first, being enabled, to show that using them does not enable the other
  // two.
  for (QToolButton* button : {window.btnFirst, window.btnLast, window.btnNext, window.btnPrior}) {
    button->click();
    EXPECT_EQ(PageText(), "Page 1 of 1");
    EXPECT_FALSE(window.btnPrior->isEnabled());
    EXPECT_FALSE(window.btnNext->isEnabled());
  }
}

TEST_F(frmPreviewTest, ZoomStepsStayBetweenTenAndAThousandPercent) {
  struct TCase {
    int Start;
    bool In;
    int Clicks;
    int Zoom;
  };
  // A click moves the zoom by 10 and stops at the limit: 15 goes out to 10, not 5, and 995 goes in
  // to 1000. The limits bind the steps and not SetZoom, so a zoom of 5 is kept; stepping out from
  // there leaves it at 5 instead of raising it to 10.
  const TCase cases[] = {
      {100, false, 1, 90},  {100, false, 9, 10}, {100, false, 12, 10}, {15, false, 1, 10},
      {10, false, 1, 10},   {5, false, 1, 5},    {100, true, 1, 110},  {5, true, 1, 15},
      {990, true, 1, 1000}, {995, true, 3, 1000},
  };
  TfrmPreview& window = Open(testing::ThreeLetterPages(Measure));
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Start) + (c.In ? " in x" : " out x") + std::to_string(c.Clicks));
    window.QRPreview->SetZoom(c.Start);
    for (int i = 0; i < c.Clicks; ++i) (c.In ? window.btnZoomIn : window.btnZoomOut)->click();
    EXPECT_EQ(window.QRPreview->Zoom(), c.Zoom);
  }
  // At the largest zoom the page is still a size a widget can scroll over.
  EXPECT_LT(window.QRPreview->PagePixelSize().height(), QWIDGETSIZE_MAX);
}

TEST_F(frmPreviewTest, TheZoomPresetAppliesWhenShownAndAgainOnEveryActivation) {
  for (const QString preset : {"ZoomToFit", "50", "100%"}) {
    SCOPED_TRACE(preset.toStdString());
    Host.Preset = preset;
    TfrmPreview& window = Open(testing::ThreeLetterPages(Measure));
    // A landscape window around a portrait page makes the height the limit of the fit, which is
    // why only the height has a lower bound below.
    window.resize(500, 400);
    window.show();
    const int shown = window.QRPreview->Zoom();
    for (int i = 0; i < 3; ++i) window.btnZoomIn->click();
    // Moves the zoom off the preset first; otherwise the activation could do nothing and still
    // pass.
    ASSERT_EQ(window.QRPreview->Zoom(), shown + 30);

    // Sent directly, so the check does not wait for the window system to activate the window.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&window, &activate);
    if (preset == "ZoomToFit") {
      // The whole page in view, and not much room to spare.
      EXPECT_EQ(window.QRPreview->Zoom(), shown);
      const QSize page = window.QRPreview->PagePixelSize();
      const QSize view = window.QRPreview->viewport()->size();
      EXPECT_LE(page.width(), view.width());
      EXPECT_LE(page.height(), view.height());
      // For a view 350 pixels high the page must be taller than 280.
      EXPECT_GT(page.height(), view.height() * 8 / 10);
    } else if (preset == "50") {
      EXPECT_EQ(shown, 50);
      EXPECT_EQ(window.QRPreview->Zoom(), 50);
    } else {
      // Any other preset leaves the zoom as the user set it.
      EXPECT_EQ(shown, 100);
      // The percent sign keeps "100%" from being a plain number, so the three clicks from 100 to
      // 130 stand.
      EXPECT_EQ(window.QRPreview->Zoom(), 130);
    }
    // Makes room for the next Open. If an assertion leaves the loop early, TearDown frees the
    // window instead.
    delete Window.data();
  }
}

TEST_F(frmPreviewTest, PrintingPagesTwoToThreePrintsTwoPagesAndResetsTheDialog) {
  TfrmPreview& window = Open(testing::ThreeLetterPages(Measure));
  Host.PrintRange = std::make_pair(2, 3);
  window.btnPrint->click();
  ASSERT_EQ(Host.PrintOffers.size(), 1u);
  EXPECT_EQ(Host.PrintOffers[0], std::make_pair(1, 3));
  EXPECT_EQ(testing::PdfPageCount(PrintFile), 2);
  const QString printed = testing::PdfText(PrintFile);
  // "Customer List" is on page 1 alone, so its absence shows that printing began at page 2.
  EXPECT_FALSE(printed.contains("Customer List"));
  EXPECT_TRUE(printed.contains("3 Total Customers"));
  EXPECT_TRUE(printed.contains("Page three"));
  // The host keeps one printer for later prints, so copies and range must not carry over to the
  // next dialog.
  EXPECT_EQ(Host.PrinterObject.copyCount(), 1);
  EXPECT_EQ(Host.PrinterObject.fromPage(), 1);
  EXPECT_EQ(Host.PrinterObject.toPage(), 1);
  EXPECT_TRUE(Host.Errors.isEmpty());
}

TEST_F(frmPreviewTest, ACancelledPrintPrintsNothingAndStillResetsTheDialog) {
  TfrmPreview& window = Open(testing::ThreeLetterPages(Measure));
  // Stands for a number left from an earlier choice. PrintRange is not set, so the host answers
  // that the dialog was cancelled.
  Host.PrinterObject.setCopyCount(3);
  window.btnPrint->click();
  EXPECT_EQ(Host.PrintOffers.size(), 1u);
  EXPECT_FALSE(QFile::exists(PrintFile));
  EXPECT_EQ(Host.PrinterObject.copyCount(), 1);
  EXPECT_EQ(Host.PrinterObject.toPage(), 1);
}

TEST_F(frmPreviewTest, APrinterThatCannotStartShowsTheErrorAndIsStillReset) {
  TfrmPreview& window = Open(testing::ThreeLetterPages(Measure));
  // The folder does not exist, so the PDF cannot be opened and printing fails at its start.
  const QString file = QString::fromStdString(Dir.File("missing/printed.pdf"));
  Host.PrinterObject.setOutputFileName(file);
  Host.PrintRange = std::make_pair(1, 2);
  window.btnPrint->click();
  EXPECT_EQ(Host.Errors, QStringList{"Cannot print \"Fixture Report\" on \"" + file + "\"."});
  // The fake dialog had switched the printer to PageRange, so AllPages can only come from the
  // reset.
  EXPECT_EQ(Host.PrinterObject.printRange(), QPrinter::AllPages);
  EXPECT_EQ(Host.PrinterObject.toPage(), 1);
}

TEST_F(frmPreviewTest, ExportAsksForTheFileWithTheEightFiltersAndWritesTheChosenFormat) {
  TfrmPreview& window = Open(testing::ThreeLetterPages(Measure));
  const QString file = QString::fromStdString(Dir.File("report"));
  // The 0 selects PDF. The name has no suffix, so the format cannot have been taken from it.
  Host.ExportAnswer = TExportTarget{file, 0};
  window.btnExport->click();
  ASSERT_EQ(Host.ExportDialogs.size(), 1u);
  EXPECT_EQ(Host.ExportDialogs[0].first, "Export Report");
  EXPECT_EQ(Host.ExportDialogs[0].second, ExportFilterList());
  EXPECT_TRUE(Host.Errors.isEmpty());
  // Written under the name as typed, as a PDF.
  EXPECT_EQ(testing::PdfPageCount(file), 3);
  EXPECT_TRUE(testing::PdfText(file).contains(testing::kNastyText));
}

TEST_F(frmPreviewTest, AFailedExportShowsTheErrorAndThePreviewStays) {
  TfrmPreview& window = Open(testing::ThreeLetterPages(Measure));
  window.show();
  const QString file = QString::fromStdString(Dir.File("missing/report.pdf"));
  Host.ExportAnswer = TExportTarget{file, 0};
  window.btnExport->click();
  EXPECT_EQ(Host.Errors, QStringList{"Cannot create file \"" + file + "\": No such file or directory"});
  // Delivers whatever the handler may have queued, so that a close posted by the failed export
  // would show in the checks below.
  QApplication::sendPostedEvents();
  ASSERT_FALSE(Window.isNull());
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(Host.Saved, 0);
}

TEST_F(frmPreviewTest, AReportWithoutPagesOffersNeitherPrintNorExport) {
  TReportPages empty;
  empty.Title = "Customer Detail";
  TfrmPreview& window = Open(std::move(empty));
  const QString file = QString::fromStdString(Dir.File("empty.pdf"));
  // Both dialogs are ready to say yes, so a print or export that got through would leave a record
  // or a file.
  Host.ExportAnswer = TExportTarget{file, 0};
  Host.PrintRange = std::make_pair(1, 1);
  EXPECT_EQ(PageText(), "Page 0 of 0");
  for (QToolButton* button : {window.btnPrint, window.btnExport, window.btnFirst, window.btnPrior, window.btnNext,
                              window.btnLast, window.btnZoomIn, window.btnZoomOut}) {
    SCOPED_TRACE(button->objectName().toStdString());
    button->click();
    EXPECT_EQ(PageText(), "Page 0 of 0");
  }
  EXPECT_TRUE(Host.PrintOffers.empty());
  EXPECT_TRUE(Host.ExportDialogs.empty());
  EXPECT_TRUE(Host.Errors.isEmpty());
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_FALSE(QFile::exists(PrintFile));
}

TEST_F(frmPreviewTest, AQueuedCloseWaitsUntilTheButtonsHandlerHasReturned) {
  TfrmPreview& window = Open(testing::ThreeLetterPages(Measure));
  window.show();
  // Queued before the clicks, so a handler that processed events would run the close in the middle
  // of its own work, and Saved would show it.
  QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
  for (QToolButton* button : {window.btnNext, window.btnLast, window.btnPrior, window.btnFirst, window.btnZoomIn,
                              window.btnZoomOut}) {
    SCOPED_TRACE(button->objectName().toStdString());
    button->click();
    // The close has not run inside the handler.
    EXPECT_EQ(Host.Saved, 0);
    EXPECT_TRUE(window.isVisible());
  }
  // Only now is the close delivered; a count of one shows that it ran once.
  QApplication::sendPostedEvents();
  EXPECT_EQ(Host.Saved, 1);
}

TEST_F(frmPreviewTest, ClosingSavesThePlacementAndFreesTheWindow) {
  TfrmPreview& window = Open(testing::ThreeLetterPages(Measure));
  window.show();
  window.close();
  EXPECT_EQ(Host.Saved, 1);
  // Closing only queues the delete. No event loop runs in the test, so the DeferredDelete events
  // are asked for by type.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Window.isNull());
}

TEST_F(frmPreviewTest, EscapeClosesThePreviewFromThePageAndFromAButton) {
  for (const char* focus : {"QRPreview", "btnNext"}) {
    SCOPED_TRACE(focus);
    TfrmPreview& window = Open(testing::ThreeLetterPages(Measure));
    window.show();
    // The key goes to the child and not to the window, so Escape has to take effect from wherever
    // the focus is.
    QTest::keyClick(window.findChild<QWidget*>(focus), Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The window must be gone before the next round, since Open overwrites the pointer.
    EXPECT_TRUE(Window.isNull());
  }
  EXPECT_EQ(Host.Saved, 2);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane
