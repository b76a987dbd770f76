/*
 * Shows a laid-out report in a window and passes clicks on to the page view, the printer and the
 * exporters. The constructor builds the controls, connects them, sets a default position and then
 * lets the host restore the kept one. Page buttons change the page in QRPreview and call
 * UpdateStatus, which brings the buttons and page text back in line with it. Printing and
 * exporting work on FPages, ask the user through FHost and report an EReportError there. The
 * host's zoom preset is applied at the first show and at each activation.
 */
#include "app/reportkit/frmPreview.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/reportkit/ExportFormats.h"
#include "app/reportkit/PagePrinter.h"
#include "app/reportkit/PageView.h"
#include "app/reportkit/PreviewHost.h"
#include "app/reportkit/ReportError.h"
#include "app/widgets/CaptionWidth.h"
#include "app/widgets/Guarded.h"

namespace belvane {
namespace {

constexpr const char* kCaption = "Print Preview";
constexpr const char* kExportTitle = "Export Report";

}  // namespace

// The order matters: handlers need the buttons BuildControls creates, and UpdateStatus reads the
// page view. Since the window deletes itself on close, it must be created with new.
TfrmPreview::TfrmPreview(TReportPages pages, TPreviewHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      FPages(std::move(pages)),
      FHost(host) {
  setObjectName("frmPreview");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(FPages.Title.isEmpty() ? QString(kCaption) : QString("%1 - %2").arg(kCaption, FPages.Title));
  KeepCaptionWhole(*this);
  BuildControls();
  ConnectHandlers();
  // Centred on the screen unless the placement kept from the last preview
  // says otherwise.
  resize(800, 600);
  // Runs after resize because rect() supplies half the window's size. On a screen area of 1920 by
  // 1040 at the origin, (959, 519) minus (399, 299) puts the corner at (560, 220).
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  // Must follow the default size and position, which would otherwise overwrite the restored ones.
  FHost.RestorePlacement(*this);
  FHost.Register(*this);
  UpdateStatus();
}

// Controls are children of the window or its status bar, so Qt frees them with it and the plain
// pointers need no delete.
void TfrmPreview::BuildControls() {
  btnPrint = AddButton("btnPrint", "Print", "Print Report");
  btnExport = AddButton("btnExport", "Export", "Export Report to File");
  btnFirst = AddButton("btnFirst", "|<", "Go to First Page");
  btnPrior = AddButton("btnPrior", "<", "Go to Prior Page");
  btnNext = AddButton("btnNext", ">", "Go to Next Page");
  btnLast = AddButton("btnLast", ">|", "Go to Last Page");
  btnZoomIn = AddButton("btnZoomIn", "+", "Zoom In");
  btnZoomOut = AddButton("btnZoomOut", "-", "Zoom Out");

  QRPreview = new TPageView(FPages, this);
  QRPreview->setObjectName("QRPreview");

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setSizeGripEnabled(false);
  pnlInfo = new QLabel(StatusBar);
  pnlInfo->setObjectName("pnlInfo");
  pnlPage = new QLabel(StatusBar);
  pnlPage->setObjectName("pnlPage");
  pnlPage->setMinimumWidth(120);
  // The stretch of 1 gives the information panel the spare width and pushes the page text to the
  // right end.
  StatusBar->addWidget(pnlInfo, 1);
  StatusBar->addWidget(pnlPage);

  // Created without a parent; addLayout below hands it to the window's layout. The order of the
  // list is the order on screen.
  auto* tools = new QHBoxLayout;
  tools->setSpacing(2);
  for (QToolButton* button : {btnPrint, btnExport, btnFirst, btnPrior, btnNext, btnLast, btnZoomIn, btnZoomOut})
    tools->addWidget(button);
  tools->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(tools);
  // Only the page view stretches, so it takes the height the tool row and the status bar leave.
  layout->addWidget(QRPreview, 1);
  layout->addWidget(StatusBar);
}

// The minimum width keeps buttons with a single character, such as "<", as easy to hit as the
// others.
QToolButton* TfrmPreview::AddButton(const char* name, const QString& text, const QString& hint) {
  auto* button = new QToolButton(this);
  button->setObjectName(name);
  button->setText(text);
  button->setToolTip(hint);
  button->setAutoRaise(true);
  button->setMinimumWidth(32);
  return button;
}

// Clicks are bound through Guarded and not to the members directly; a new button should be
// connected the same way.
void TfrmPreview::ConnectHandlers() {
  connect(btnPrint, &QToolButton::clicked, this, Guarded(this, &TfrmPreview::btnPrintClick));
  connect(btnExport, &QToolButton::clicked, this, Guarded(this, &TfrmPreview::btnExportClick));
  connect(btnFirst, &QToolButton::clicked, this, Guarded(this, &TfrmPreview::btnFirstClick));
  connect(btnPrior, &QToolButton::clicked, this, Guarded(this, &TfrmPreview::btnPriorClick));
  connect(btnNext, &QToolButton::clicked, this, Guarded(this, &TfrmPreview::btnNextClick));
  connect(btnLast, &QToolButton::clicked, this, Guarded(this, &TfrmPreview::btnLastClick));
  connect(btnZoomIn, &QToolButton::clicked, this, Guarded(this, &TfrmPreview::btnZoomInClick));
  connect(btnZoomOut, &QToolButton::clicked, this, Guarded(this, &TfrmPreview::btnZoomOutClick));
}

// ---- Pages and zoom ----

void TfrmPreview::keyPressEvent(QKeyEvent* event) {
  // Only Escape without a modifier closes. Any other key goes to the base class, so it can still
  // reach its usual handling.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TfrmPreview::btnFirstClick() {
  if (QRPreview->PageNumber() <= QRPreview->PageCount()) QRPreview->SetPageNumber(1);
  UpdateStatus();
}

// Page numbers start at 1, so the first page has no prior one and the click changes nothing.
void TfrmPreview::btnPriorClick() {
  if (QRPreview->PageNumber() > 1) QRPreview->SetPageNumber(QRPreview->PageNumber() - 1);
  UpdateStatus();
}

void TfrmPreview::btnNextClick() {
  if (QRPreview->PageNumber() < QRPreview->PageCount()) QRPreview->SetPageNumber(QRPreview->PageNumber() + 1);
  UpdateStatus();
}

// The test also keeps an empty report, whose count is 0, from asking the view for page 0.
void TfrmPreview::btnLastClick() {
  if (QRPreview->PageNumber() < QRPreview->PageCount()) QRPreview->SetPageNumber(QRPreview->PageCount());
  UpdateStatus();
}

// Zooming leaves the page number alone, so neither zoom handler needs UpdateStatus.
void TfrmPreview::btnZoomInClick() { QRPreview->ZoomIn(); }

void TfrmPreview::btnZoomOutClick() { QRPreview->ZoomOut(); }

// Has to be called after each page change made here. On page 1 of 3, Prior is off, Next is on and
// the text reads "Page 1 of 3".
void TfrmPreview::UpdateStatus() {
  const int page = QRPreview->PageNumber();
  const int count = QRPreview->PageCount();
  btnPrior->setEnabled(page > 1);
  btnNext->setEnabled(page < count);
  pnlPage->setText(QString("Page %1 of %2").arg(page).arg(count));
}

// The preset is asked for on each call, so a change at the host takes effect at the next
// activation. Other values keep the current zoom.
void TfrmPreview::ApplyZoomPreset() {
  const QString preset = FHost.ZoomPreset();
  if (preset == "ZoomToFit") QRPreview->ZoomToFit();
  else if (preset == "50") QRPreview->SetZoom(50);
}

// ---- Print and export ----

void TfrmPreview::btnPrintClick() {
  // Without pages there is nothing to offer: a dialog from page 1 to 0
  // would only print a blank sheet.
  if (FPages.Pages.empty()) return;
  QPrinter& printer = FHost.Printer();
  // Constructed before the dialog opens, because the run offers the page range on the printer that
  // the dialog then shows.
  TPrintRun run(printer, FPages);
  // False means the user cancelled: nothing is printed. Five pages are offered as 1 to 5.
  if (!FHost.Print(printer, 1, static_cast<int>(FPages.Pages.size()))) return;
  try {
    run.PrintChosenPages();
  } catch (const EReportError& e) {
    FHost.ShowError(e.Message());
  }
}

void TfrmPreview::btnExportClick() {
  // An export of no pages would write an empty or blank file and call it
  // done.
  if (FPages.Pages.empty()) return;
  const std::optional<TExportTarget> target = FHost.SaveExportFile(kExportTitle, ExportFilterList());
  if (!target) return;
  // The index refers to the list ExportFilterList returned, so the order of that list and this
  // lookup must agree. An index without a format ends the export without a message.
  const std::optional<TExportFormat> format = ExportFormatOfFilter(target->FilterIndex);
  if (!format) return;
  const std::unique_ptr<TReportExporter> exporter = MakeExporter(*format);
  if (!exporter) return;
  // A failed export leaves the preview open, so the user can try another
  // file.
  try {
    exporter->Export(FPages, target->FileName);
  } catch (const EReportError& e) {
    FHost.ShowError(e.Message());
  }
}

// ---- Window events ----

bool TfrmPreview::event(QEvent* event) {
  // The preset is applied before the base class handles the activation. The controls exist by
  // then, since a window is activated only after it has been built and shown.
  if (event->type() == QEvent::WindowActivate) RunGuarded([&] { ApplyZoomPreset(); });
  return QWidget::event(event);
}

void TfrmPreview::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Every page is there before the window shows: this is the moment the
  // last page has arrived.
  if (!FShownOnce) {
    // Set before the work, so a later show, for example after minimising, does not repeat it.
    FShownOnce = true;
    RunGuarded([&] {
      ApplyZoomPreset();
      UpdateStatus();
    });
  }
}

void TfrmPreview::closeEvent(QCloseEvent* event) {
  // Saved while the window still has its geometry and children; WA_DeleteOnClose removes them
  // after the close is accepted.
  RunGuarded([&] { FHost.SavePlacement(*this); });
  QWidget::closeEvent(event);
}

}  // namespace belvane
