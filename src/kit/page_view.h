#pragma once
// The pages of a print job shown one under the other in a scrolling view,
// each on its own paper, at a zoom that fits the width, the whole page or a
// chosen factor.
//
// Pages are painted only when they come into view, straight from the job's
// recording: the first page shows at once however long the job is, and a
// page nobody scrolls to is never painted. Nothing is painted through the
// printer, so a page's paper and orientation are the view's own business.
//
// A recording still being drawn can be shown: the view shows the pages it
// is told are finished, and more are added at the bottom as they come,
// leaving the page looked at where it is.
#include <QPageLayout>
#include <QScrollArea>
#include <vector>

#include "kit/canvas.h"

namespace wb::kit {

// The paper of one page: `base` with the page's size and orientation where
// it sets them.
QPageLayout pageLayoutFor(const QPageLayout& base, const PageSetting& page);

class PageView : public QScrollArea {
 public:
  enum class Fit { Width, Page, None };

  // Shows the first `count` pages of `pages` (all of them when negative),
  // kept by reference: it must outlive the view, or be replaced with
  // showPages first. Pages that set no paper lie on `base`.
  PageView(const RecordingCanvas& pages, const QPageLayout& base, QWidget* parent = nullptr, int count = -1);

  // Shows the first `count` pages of `pages`, a recording that begins with
  // the pages shown so far (the same one grown, or the whole of it moved
  // elsewhere); pages shown already stay where they are.
  void showPages(const RecordingCanvas& pages, int count);

  int pageCount() const { return static_cast<int>(layouts_.size()); }
  // The page (from 1) at the top of the view, the last one when scrolled to
  // the end; 0 without pages.
  int currentPage() const;
  // Scrolls the page's top into view; a number out of range goes to the nearest page.
  void setCurrentPage(int page);

  double zoomFactor() const { return zoom_; }
  void setZoomFactor(double zoom);
  void zoomIn() { setZoomFactor(zoom_ * 1.25); }
  void zoomOut() { setZoomFactor(zoom_ / 1.25); }
  void fitToWidth();
  void fitInView();

  // Where a page (from 1) lies on the scrolled sheet, in pixels.
  QRect pageRect(int page) const;

  // Pages (from 1) painted so far, in the order they were painted, each
  // time it was painted; for tests and benchmarks.
  const std::vector<int>& paintedPages() const { return painted_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Sheet;
  friend class Sheet;
  // Pixels per point at the current zoom.
  double scale() const;
  void relayout();
  // Adds the rectangles of pages laid out after the last one; false when a
  // new page is wider than the sheet, which then needs a whole relayout.
  bool layoutMore();
  double fitZoom(Fit fit) const;
  void paintPage(QPainter& painter, int index);

  const RecordingCanvas* pages_;
  QPageLayout base_;
  int widest_ = 0;  // pixels, the widest page laid out
  std::vector<QPageLayout> layouts_;
  std::vector<QRect> rects_;  // each page on the sheet, in pixels
  Sheet* sheet_ = nullptr;
  double zoom_ = 1;
  Fit fit_ = Fit::Width;
  std::vector<int> painted_;
};

}  // namespace wb::kit
