// The print preview: a laid-out report one page at a time, with page and
// zoom buttons, printing of a chosen range, export to a file in one of the
// eight formats, and the page text in its status bar. The window owns its
// pages, so it shows what was laid out however long it stays open, and
// reaches the program only through its host. It frees itself when closed.
#pragma once

#include <QWidget>

#include "app/reportkit/PageModel.h"

class QLabel;
class QStatusBar;
class QToolButton;

namespace belvane {

class TPageView;
class TPreviewHost;

class TfrmPreview : public QWidget {
  Q_OBJECT

 public:
  // Builds the window (FormCreate): caption "Print Preview", followed by
  // " - " and the title when the report has one; the placement restored and
  // the window registered with the host. Host must outlive the window.
  TfrmPreview(TReportPages pages, TPreviewHost& host, QWidget* parent = nullptr);

  const TReportPages& Pages() const { return FPages; }

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Escape closes the window, from whichever control has the focus.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  QToolButton* AddButton(const char* name, const QString& text, const QString& hint);
  void ConnectHandlers();

  // The handlers do what they do at once and process no pending events, so
  // a close queued meanwhile runs only once they have returned.
  void btnPrintClick();
  void btnExportClick();
  void btnFirstClick();
  void btnPriorClick();
  void btnNextClick();
  void btnLastClick();
  void btnZoomInClick();
  void btnZoomOutClick();

  // Prior and Next enabled by the page, the page text in the status bar.
  void UpdateStatus();
  // The host's zoom preset: "ZoomToFit", "50", anything else nothing.
  void ApplyZoomPreset();

  TReportPages FPages;
  TPreviewHost& FHost;
  bool FShownOnce = false;

 public:
  // ---- Controls (objectName = member name) ----
  QToolButton* btnPrint;
  QToolButton* btnExport;
  QToolButton* btnFirst;
  QToolButton* btnPrior;
  QToolButton* btnNext;
  QToolButton* btnLast;
  QToolButton* btnZoomIn;
  QToolButton* btnZoomOut;
  TPageView* QRPreview;
  QStatusBar* StatusBar;
  // Panel 0, an information text (empty), and panel 1, the page text.
  QLabel* pnlInfo;
  QLabel* pnlPage;
};

}  // namespace belvane
