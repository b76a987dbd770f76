// The preview's page area: one page of a report at a time, at a zoom, with
// scroll bars when it is larger than the window. Only the part of the page
// that is in view is painted, so the size of the zoomed page costs nothing
// but the scroll range.
#pragma once

#include <QAbstractScrollArea>

#include "app/reportkit/PageModel.h"
#include "app/reportkit/PagePainter.h"

namespace belvane {

class TPageView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // The zoom steps stay within these, in percent. Past 1,000 % a page is
  // tens of thousands of pixels wide and nobody reads it better.
  static constexpr int kMinZoom = 10;
  static constexpr int kMaxZoom = 1000;
  static constexpr int kZoomStep = 10;

  // Shows Pages from page 1 at 100 %. Pages must outlive the view.
  explicit TPageView(const TReportPages& pages, QWidget* parent = nullptr);

  int PageCount() const { return static_cast<int>(FPages.Pages.size()); }
  // The page shown, from 1; 0 for a report without pages.
  int PageNumber() const { return FPageNumber; }
  // Shows page Number when the report has it; otherwise nothing changes.
  void SetPageNumber(int number);

  // The zoom in percent.
  int Zoom() const { return FZoom; }
  // Sets the zoom, no higher than kMaxZoom and at least 1 %.
  void SetZoom(int percent);
  // Ten points up, no higher than kMaxZoom.
  void ZoomIn();
  // Ten points down while above kMinZoom, never below it; a zoom already at
  // or below it stays.
  void ZoomOut();
  // The zoom at which the whole page fits the visible area.
  void ZoomToFit();

  // Device pixels per unit at the current zoom on this screen.
  double Scale() const;
  // The page's size in pixels at the current zoom.
  QSize PagePixelSize() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Where the page's corner lies in the viewport: centred while it is
  // smaller than the view, else at the scroll position.
  QPoint PageOrigin() const;
  void UpdateScrollBars();
  const TPage* CurrentPage() const;

  const TReportPages& FPages;
  TPagePainter FPainter;
  int FPageNumber = 0;
  int FZoom = 100;
};

}  // namespace belvane
