/*
 * RecordingCanvas stores every drawing call as an Op in ops_. As each Op is added, it also keeps a
 * page index and one paper setting per page, so one page can be found and replayed without
 * scanning the whole recording. add is the single funnel. A page boundary closes the previous
 * index entry and opens a new one that carries the font operation and pen in force. A paper change
 * updates the running paper and, while a page is open, that page's setting. replay redraws
 * everything, and replayPage redraws one page's drawing operations after restoring its font and
 * pen.
 */
#include "kit/canvas.h"

namespace wb::kit {

namespace {
// Fills only the kind and the four integers; callers set text, font or alignment afterwards.
RecordingCanvas::Op mk(RecordingCanvas::Kind k, int a = 0, int b = 0, int c = 0, int d = 0) {
  RecordingCanvas::Op op;
  op.kind = k;
  op.a = a;
  op.b = b;
  op.c = c;
  op.d = d;
  return op;
}
}  // namespace

int alignedStart(int column, int textWidth, TextAlign align) {
  int x = column;
  // Example with column 500 and width 120: Right gives 380, Center gives 440, and Left keeps 500.
  if (align == TextAlign::Right) x = column - textWidth;
  if (align == TextAlign::Center) x = column - textWidth / 2;
  // Only right and centred texts are clamped: a right text of width 120 at column 50 would start
  // at -70 and starts at 0 instead, while a left text keeps a negative column.
  if (align != TextAlign::Left && x < 0) x = 0;
  return x;
}

void RecordingCanvas::add(Op op) {
  // i is the index this op will have once it is pushed at the end.
  const std::size_t i = ops_.size();
  switch (op.kind) {
    case Kind::BeginPage:
    case Kind::EndPage:
      // A BeginPage or EndPage closes the open page's range at this op; an end already set to i or
      // earlier is left alone.
      if (!index_.empty() && index_.back().end > i) index_.back().end = i;
      if (op.kind == Kind::EndPage) break;
      // Drawing before the first page is the first page's.
      if (index_.empty())
        index_.push_back({0, kOpenEnd, -1, -1});
      else
        index_.push_back({i + 1, kOpenEnd, font_, pen_});
      // One setting per begun page, a copy of the paper set so far, so settings_ and index_ grow
      // in step.
      settings_.push_back(paper_);
      break;
    // Stores the op's index rather than the FontSpec; replayPage reads the font back from ops_.
    case Kind::Font: font_ = static_cast<long>(i); break;
    case Kind::Pen: pen_ = op.a; break;
    case Kind::PaperSize:
      // Dots become inches at the recording's own resolution, so 4800 dots at 600 dpi give 8
      // inches; non-positive sizes or resolutions leave the size unchanged, though the op is still
      // recorded.
      if (op.a > 0 && op.b > 0 && dpiX_ > 0 && dpiY_ > 0) {
        paper_.widthInches = double(op.a) / dpiX_;
        paper_.lengthInches = double(op.b) / dpiY_;
      }
      // Only an open page takes the change; between pages it waits in paper_ for the next
      // BeginPage.
      if (open_ && !settings_.empty()) settings_.back() = paper_;
      break;
    case Kind::Landscape:
      paper_.landscape = op.a != 0 ? 1 : 0;
      if (open_ && !settings_.empty()) settings_.back() = paper_;
      break;
    default: break;
  }
  ops_.push_back(std::move(op));
}

void RecordingCanvas::beginPage() {
  // A page still open is ended first, so the recording always has an EndPage before the next
  // BeginPage.
  if (open_) endPage();
  add(mk(Kind::BeginPage));
  ++pages_;
  open_ = true;
}

void RecordingCanvas::endPage() {
  // Without an open page nothing is recorded, so repeated endPage calls add no ops.
  if (!open_) return;
  add(mk(Kind::EndPage));
  open_ = false;
}

void RecordingCanvas::setFont(const FontSpec& font) {
  Op op = mk(Kind::Font);
  op.font = font;
  add(std::move(op));
}

void RecordingCanvas::setPen(int widthDots) { add(mk(Kind::Pen, widthDots)); }

void RecordingCanvas::text(int row, int column, std::string_view utf8, TextAlign align) {
  Op op = mk(Kind::Text, row, column);
  op.text = std::string(utf8);
  op.align = align;
  add(std::move(op));
}

void RecordingCanvas::line(int row1, int column1, int row2, int column2) {
  add(mk(Kind::Line, row1, column1, row2, column2));
}

void RecordingCanvas::image(int row, int column, int height, int width, const std::string& path) {
  Op op = mk(Kind::Image, row, column, height, width);
  op.text = path;
  add(std::move(op));
}

void RecordingCanvas::metafile(const std::string& path) {
  Op op = mk(Kind::Metafile);
  op.text = path;
  add(std::move(op));
}

void RecordingCanvas::rawFile(const std::string& path) {
  Op op = mk(Kind::RawFile);
  op.text = path;
  add(std::move(op));
}

void RecordingCanvas::setPaperSize(int widthDots, int lengthDots) {
  add(mk(Kind::PaperSize, widthDots, lengthDots));
  // Invalid sizes are recorded but do not change the reported page.
  if (widthDots <= 0 || lengthDots <= 0) return;
  // In landscape the paper's length runs across: 4800 by 6600 dots gives a page 6600 wide and 4800
  // high.
  if (landscape_)
    setPageExtent(lengthDots, widthDots);
  else
    setPageExtent(widthDots, lengthDots);
}

void RecordingCanvas::setLandscape(bool landscape) {
  add(mk(Kind::Landscape, landscape ? 1 : 0));
  // The page turns: what was across is now down.
  if (landscape != landscape_) setPageExtent(pageHeight_, pageWidth_);
  // Stored after the swap test, so setting the same orientation twice swaps nothing.
  landscape_ = landscape;
}

std::vector<std::string> RecordingCanvas::rawFiles() const {
  std::vector<std::string> files;
  for (const Op& op : ops_)
    if (op.kind == Kind::RawFile) files.push_back(op.text);
  return files;
}

void RecordingCanvas::replay(Canvas& target) const {
  // Tracks whether the target has a page begun but not yet ended, so the last page gets closed.
  bool open = false;
  for (const Op& op : ops_) {
    switch (op.kind) {
      case Kind::BeginPage: target.beginPage(); open = true; break;
      case Kind::EndPage: target.endPage(); open = false; break;
      case Kind::Font: target.setFont(op.font); break;
      case Kind::Pen: target.setPen(op.a); break;
      case Kind::Text: target.text(op.a, op.b, op.text, op.align); break;
      case Kind::Line: target.line(op.a, op.b, op.c, op.d); break;
      case Kind::Image: target.image(op.a, op.b, op.c, op.d, op.text); break;
      case Kind::Metafile: target.metafile(op.text); break;
      case Kind::RawFile: target.rawFile(op.text); break;
      case Kind::PaperSize: target.setPaperSize(op.a, op.b); break;
      case Kind::Landscape: target.setLandscape(op.a != 0); break;
    }
  }
  if (open) target.endPage();
}

void RecordingCanvas::replayPage(int index, Canvas& target) const {
  // An index outside the recorded pages draws nothing.
  if (index < 0 || static_cast<std::size_t>(index) >= index_.size()) return;
  const PageStart& p = index_[static_cast<std::size_t>(index)];
  // A negative font or pen means none was set before the page began.
  if (p.font >= 0) target.setFont(ops_[static_cast<std::size_t>(p.font)].font);
  if (p.pen >= 0) target.setPen(p.pen);
  // The size bound stops the page still being drawn, whose end is kOpenEnd, at the last op.
  for (std::size_t i = p.first; i < p.end && i < ops_.size(); ++i) {
    const Op& op = ops_[i];
    switch (op.kind) {
      case Kind::Font: target.setFont(op.font); break;
      case Kind::Pen: target.setPen(op.a); break;
      case Kind::Text: target.text(op.a, op.b, op.text, op.align); break;
      case Kind::Line: target.line(op.a, op.b, op.c, op.d); break;
      case Kind::Image: target.image(op.a, op.b, op.c, op.d, op.text); break;
      case Kind::Metafile: target.metafile(op.text); break;
      default: break;  // paging, paper and raw jobs are not drawing
    }
  }
}

}  // namespace wb::kit
