/*
 * Shows one page of a report in a scrollable viewport. The page number and the zoom determine the
 * page's pixel size, from which both the scroll ranges and the page's origin follow, so a change
 * to either refreshes the scroll bars and then asks for a repaint. Painting lays down the grey
 * desk, the white paper and the page's commands, in that order.
 */
#include "app/reportkit/PageView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace belvane {
namespace {

// The grey around the paper, as wide as this on every side.
constexpr int kBorder = 8;
const QColor kDesk(0x80, 0x80, 0x80);

}  // namespace

TPageView::TPageView(const TReportPages& pages, QWidget* parent)
    : QAbstractScrollArea(parent), FPages(pages), FPageNumber(pages.Pages.empty() ? 0 : 1) {
  // Scrolling follows the thumb while it is dragged.
  horizontalScrollBar()->setTracking(true);
  verticalScrollBar()->setTracking(true);
  viewport()->setBackgroundRole(QPalette::Dark);
  UpdateScrollBars();
}

void TPageView::SetPageNumber(int number) {
  // Without pages the count is 0 and every number is refused, so FPageNumber stays 0 and
  // CurrentPage never indexes an empty list.
  if (number < 1 || number > PageCount() || number == FPageNumber) return;
  FPageNumber = number;
  UpdateScrollBars();
  viewport()->update();
}

void TPageView::SetZoom(int percent) {
  FZoom = std::clamp(percent, 1, kMaxZoom);
  UpdateScrollBars();
  viewport()->update();
}

void TPageView::ZoomIn() { SetZoom(std::min(FZoom + kZoomStep, kMaxZoom)); }

void TPageView::ZoomOut() {
  // From 14 % this goes to 10 %. The test keeps a fitted zoom of 7 % from being raised to kMinZoom
  // by a step down.
  if (FZoom > kMinZoom) SetZoom(std::max(FZoom - kZoomStep, kMinZoom));
}

void TPageView::ZoomToFit() {
  const TPage* page = CurrentPage();
  if (page == nullptr) return;
  // The viewport's size as if no scroll bars were shown, since a fitted page needs none.
  const QSize room = maximumViewportSize() - QSize(2 * kBorder, 2 * kBorder);
  const double atFull = TPagePainter::PixelsPerUnit(viewport()->logicalDpiX());
  const double across = room.width() / (page->Width * atFull);
  const double down = room.height() / (page->Height * atFull);
  // Rounded down so the page never outgrows the room. Letter at 96 dpi is 816 by 1056 pixels; a
  // room of 684 by 784 allows 83.8 % and 74.2 %, giving 74 %. A room of no size ends at SetZoom's
  // 1 %.
  SetZoom(static_cast<int>(std::floor(std::min(across, down) * 100)));
}

double TPageView::Scale() const { return TPagePainter::PixelsPerUnit(viewport()->logicalDpiX(), FZoom); }

QSize TPageView::PagePixelSize() const {
  const TPage* page = CurrentPage();
  if (page == nullptr) return {};
  return QSize(static_cast<int>(std::ceil(page->Width * Scale())), static_cast<int>(std::ceil(page->Height * Scale())));
}

const TPage* TPageView::CurrentPage() const { return FPageNumber == 0 ? nullptr : &FPages.Pages[FPageNumber - 1]; }

QPoint TPageView::PageOrigin() const {
  const QSize page = PagePixelSize();
  const QSize view = viewport()->size();
  // Each axis is decided alone, by the same sum that gives UpdateScrollBars a range of 0. A page
  // 816 pixels wide in a view of 600 scrolls up to 232, which puts its left edge at -224 and its
  // right edge at 592, leaving the border of 8.
  const int x = page.width() + 2 * kBorder <= view.width() ? (view.width() - page.width()) / 2
                                                            : kBorder - horizontalScrollBar()->value();
  const int y = page.height() + 2 * kBorder <= view.height() ? (view.height() - page.height()) / 2
                                                              : kBorder - verticalScrollBar()->value();
  return {x, y};
}

void TPageView::UpdateScrollBars() {
  const QSize page = PagePixelSize() + QSize(2 * kBorder, 2 * kBorder);
  const QSize view = viewport()->size();
  horizontalScrollBar()->setRange(0, std::max(0, page.width() - view.width()));
  horizontalScrollBar()->setPageStep(view.width());
  verticalScrollBar()->setRange(0, std::max(0, page.height() - view.height()));
  verticalScrollBar()->setPageStep(view.height());
}

void TPageView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  // Filled before the translate, because the event's rectangle is in viewport coordinates.
  painter.fillRect(event->rect(), kDesk);
  const TPage* page = CurrentPage();
  if (page == nullptr) return;
  painter.translate(PageOrigin());
  // Qt clips the painter to the exposed part, and the painter clips again
  // to the page, so a zoomed page costs only what is in view.
  painter.fillRect(QRect(QPoint(0, 0), PagePixelSize()), Qt::white);
  FPainter.Paint(painter, *page, Scale());
}

void TPageView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

}  // namespace belvane
