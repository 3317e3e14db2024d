/*
 * Shows the pages of a RecordingCanvas in a scroll area, stacked top to bottom. layouts_ holds one
 * page layout per page, built from a base layout and that page's settings. rects_ holds each
 * page's pixel rectangle at the current scale. The child Sheet paints only the pages its exposed
 * area touches, calling paintPage, which replays the page. Zoom is either a fixed factor or a fit
 * mode recomputed on resize. Every change of scale remembers the current page and scrolls back to
 * it, while showPages appends pages without redoing the layout when it can.
 */
#include "kit/page_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPageSize>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "kit/printing.h"

namespace wb::kit {

namespace {
constexpr int kGap = 12;  // pixels around and between pages
// Limits for both chosen and fitted zoom.
constexpr double kMinZoom = 0.05, kMaxZoom = 8.0;
}  // namespace

// The size changes only when both dimensions are positive. A negative landscape keeps the base
// orientation, zero means portrait and a positive value means landscape.
QPageLayout pageLayoutFor(const QPageLayout& base, const PageSetting& page) {
  QPageLayout layout = base;
  if (page.widthInches > 0 && page.lengthInches > 0)
    layout.setPageSize(
        QPageSize(QSizeF(page.widthInches, page.lengthInches), QPageSize::Inch, QString(), QPageSize::ExactMatch));
  if (page.landscape >= 0) layout.setOrientation(page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  return layout;
}

// The widget the pages lie on; paints only the pages its exposed area touches.
class PageView::Sheet : public QWidget {
 public:
  explicit Sheet(PageView& view) : QWidget(&view), view_(view) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setBackgroundRole(QPalette::Dark);
  }

 protected:
  // lower_bound works because pages lie in order, each below the last. The loop stops at the first
  // page that starts below the exposed area.
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().dark());
    const auto& rects = view_.rects_;
    // Pages lie top to bottom: find the first that reaches the exposed area.
    auto first = std::lower_bound(rects.begin(), rects.end(), event->rect().top(),
                                  [](const QRect& r, int top) { return r.bottom() < top; });
    for (auto it = first; it != rects.end() && it->top() <= event->rect().bottom(); ++it)
      if (it->intersects(event->rect())) view_.paintPage(painter, static_cast<int>(it - rects.begin()));
  }

 private:
  PageView& view_;
};

// A negative count shows every page; otherwise at most count pages are shown.
PageView::PageView(const RecordingCanvas& pages, const QPageLayout& base, QWidget* parent, int count)
    : QScrollArea(parent), pages_(&pages), base_(base) {
  const std::vector<PageSetting>& settings = pages.pageSettings();
  const std::size_t n = count < 0 ? settings.size() : std::min(settings.size(), static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < n; ++i) layouts_.push_back(pageLayoutFor(base, settings[i]));
  sheet_ = new Sheet(*this);
  setWidget(sheet_);
  setWidgetResizable(false);
  setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  setBackgroundRole(QPalette::Dark);
  verticalScrollBar()->setSingleStep(20);
  // A scroll bar that comes and goes would change the width a fit is made for.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  relayout();
}

// Pixels per point. At zoom 1 on a 96 dpi screen this is 96 / 72, about 1.33.
double PageView::scale() const { return zoom_ * logicalDpiX() / 72.0; }

// widest_ is found before any page is placed, because every page is centred in the widest page's
// width.
void PageView::relayout() {
  const double s = scale();
  rects_.clear();
  widest_ = 0;
  for (const QPageLayout& l : layouts_) {
    const QSizeF points = l.fullRectPoints().size();
    widest_ = std::max(widest_, static_cast<int>(std::lround(points.width() * s)));
  }
  layoutMore();
  sheet_->update();
}

// Places only the pages that have no rectangle yet, below the last one. It returns false without
// resizing the sheet when a new page is wider than widest_, leaving rects_ short, and the caller
// must then relayout. With widest_ 600 and a page 500 wide, x is 12 + 50 = 62.
bool PageView::layoutMore() {
  const double s = scale();
  int y = rects_.empty() ? kGap : rects_.back().bottom() + 1 + kGap;
  for (std::size_t i = rects_.size(); i < layouts_.size(); ++i) {
    const QSizeF points = layouts_[i].fullRectPoints().size();
    const int w = std::max(1, static_cast<int>(std::lround(points.width() * s)));
    const int h = std::max(1, static_cast<int>(std::lround(points.height() * s)));
    if (w > widest_) return false;
    rects_.emplace_back(kGap + (widest_ - w) / 2, y, w, h);
    y += h + kGap;
  }
  // Without pages the sheet is still two gaps tall.
  sheet_->resize(widest_ + 2 * kGap, std::max(y, kGap * 2));
  return true;
}

// Pages are never removed. A count no larger than the pages shown only repaints them, possibly
// from a new canvas.
void PageView::showPages(const RecordingCanvas& pages, int count) {
  pages_ = &pages;
  const std::vector<PageSetting>& settings = pages.pageSettings();
  const std::size_t n = std::min(settings.size(), static_cast<std::size_t>(std::max(count, 0)));
  if (n <= layouts_.size()) {
    sheet_->update();
    return;
  }
  const std::size_t before = layouts_.size();
  for (std::size_t i = before; i < n; ++i) layouts_.push_back(pageLayoutFor(base_, settings[i]));
  if (layoutMore()) {
    // Only the new pages need painting.
    const int top = before > 0 ? rects_[before - 1].bottom() : 0;
    sheet_->update(QRect(0, top, sheet_->width(), sheet_->height() - top));
    return;
  }
  // A wider page: the fitted zoom and every page's place change.
  const int page = currentPage();
  if (fit_ != Fit::None) zoom_ = fitZoom(fit_);
  relayout();
  setCurrentPage(page);
}

// The smallest zoom over all pages is used. For example, with 600 pixels of room and a page 612
// points wide at 96 dpi (816 pixels at zoom 1), the zoom is about 0.735.
double PageView::fitZoom(Fit fit) const {
  if (layouts_.empty() || fit == Fit::None) return zoom_;
  const double perPoint = logicalDpiX() / 72.0;
  const QSize room = viewport()->size() - QSize(2 * kGap, 2 * kGap);
  // The widest (and with Page, the tallest) page fits.
  double zoom = kMaxZoom;
  for (const QPageLayout& l : layouts_) {
    const QSizeF points = l.fullRectPoints().size();
    zoom = std::min(zoom, room.width() / (points.width() * perPoint));
    if (fit == Fit::Page) zoom = std::min(zoom, room.height() / (points.height() * perPoint));
  }
  return std::clamp(zoom, kMinZoom, kMaxZoom);
}

// Pages are numbered from 1; 0 means there are no pages. The search finds the first page whose
// bottom plus a gap reaches the view's top plus a gap.
int PageView::currentPage() const {
  if (rects_.empty()) return 0;
  // Scrolled to the end, the last page is the one looked at; otherwise the
  // page at the top of the view.
  const QScrollBar* bar = verticalScrollBar();
  if (bar->value() > 0 && bar->value() >= bar->maximum()) return pageCount();
  const int top = bar->value() + kGap;
  auto it = std::lower_bound(rects_.begin(), rects_.end(), top,
                             [](const QRect& r, int y) { return r.bottom() + kGap < y; });
  // A view past every page falls back to the last page.
  if (it == rects_.end()) --it;
  return static_cast<int>(it - rects_.begin()) + 1;
}

QRect PageView::pageRect(int page) const {
  if (page < 1 || page > pageCount()) return {};
  return rects_[static_cast<std::size_t>(page - 1)];
}

void PageView::setCurrentPage(int page) {
  if (rects_.empty()) return;
  page = std::clamp(page, 1, pageCount());
  // Puts the page's top one gap below the view's top, the position currentPage reads back as this
  // page.
  verticalScrollBar()->setValue(rects_[static_cast<std::size_t>(page - 1)].top() - kGap);
}

// A chosen zoom leaves fit mode, so later resizes keep it.
void PageView::setZoomFactor(double zoom) {
  fit_ = Fit::None;
  const int page = currentPage();
  zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
  relayout();
  setCurrentPage(page);
}

void PageView::fitToWidth() {
  const int page = currentPage();
  fit_ = Fit::Width;
  zoom_ = fitZoom(fit_);
  relayout();
  setCurrentPage(page);
}

void PageView::fitInView() {
  const int page = currentPage();
  fit_ = Fit::Page;
  zoom_ = fitZoom(fit_);
  relayout();
  setCurrentPage(page);
}

// Only the fit modes follow the viewport's size.
void PageView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  if (fit_ == Fit::None) return;
  const int page = currentPage();
  zoom_ = fitZoom(fit_);
  relayout();
  setCurrentPage(page);
}

// The painter is moved to the printable area's corner, then scaled from drawing dots to pixels. At
// 300 dpi and scale 1.33, one dot is about 0.44 pixels. The canvas is given the printable size in
// dots; for example, 540 points at 300 dpi is 2250.
void PageView::paintPage(QPainter& painter, int index) {
  const QRect r = rects_[static_cast<std::size_t>(index)];
  const QPageLayout& layout = layouts_[static_cast<std::size_t>(index)];
  painter.save();
  painter.fillRect(r.translated(3, 3), Qt::black);  // the sheet's shadow
  painter.fillRect(r, Qt::white);
  painter.setClipRect(r);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const double s = scale();
  const QPointF origin = layout.paintRectPoints().topLeft();
  painter.translate(r.left() + origin.x() * s, r.top() + origin.y() * s);
  // One drawing dot is 72 / dpi points.
  painter.scale(s * 72.0 / pages_->dpiX(), s * 72.0 / pages_->dpiY());
  const QSize printable = layout.paintRectPoints().size();
  PainterDrawing canvas(painter, pages_->dpiX(), pages_->dpiY(), printable.width() * pages_->dpiX() / 72,
                        printable.height() * pages_->dpiY() / 72);
  pages_->replayPage(index, canvas);
  painter.restore();
  // Records the 1-based number of each page painted, in paint order.
  painted_.push_back(index + 1);
}

}  // namespace wb::kit
