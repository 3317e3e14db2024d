#pragma once
// The printing canvas: templates are interpreted into these drawing
// operations. Positions are printer dots from the page's printable origin,
// rows growing downwards, the row of a text being its top.
//
// Stored font heights and pen widths were made for printers of about 180
// dots per inch, so print jobs draw at that one resolution whatever the
// device: kDrawingDpi dots are an inch on every printer, PDF and preview.
#include <string>
#include <string_view>
#include <vector>

#include "kit/font.h"

namespace wb::kit {

// Text begins at, ends at, or is centred on its column.
enum class TextAlign { Left, Right, Center };

inline constexpr int kDrawingDpi = 180;

// Left edge of a text of textWidth dots aligned on column; right-aligned and
// centred texts never start left of 0.
int alignedStart(int column, int textWidth, TextAlign align);

class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual int dpiX() const = 0;
  virtual int dpiY() const = 0;
  virtual int pageWidth() const = 0;   // printable width in dots
  virtual int pageHeight() const = 0;  // printable height in dots

  virtual void beginPage() = 0;
  virtual void endPage() = 0;
  void newPage() {
    endPage();
    beginPage();
  }
  virtual void setFont(const FontSpec& font) = 0;
  virtual void setPen(int widthDots) = 0;  // solid black
  virtual void text(int row, int column, std::string_view utf8, TextAlign align) = 0;
  virtual void line(int row1, int column1, int row2, int column2) = 0;
  // A picture file with its top-left corner at (row, column), stretched to
  // width by height, or at its own size (one pixel per dot) when either is 0.
  // A file that cannot be read draws nothing.
  virtual void image(int row, int column, int height, int width, const std::string& path) = 0;
  // A Windows metafile (enhanced when the extension is EMF) from the page's
  // corner, one picture unit per dot. A file that cannot be read draws nothing.
  virtual void metafile(const std::string& path) {}
  // A file handed unchanged to the print queue as a job of its own; only a
  // real queue takes it.
  virtual void rawFile(const std::string& path) {}
  // Paper size and orientation apply to the page in progress and the pages
  // after it.
  virtual void setPaperSize(int widthDots, int lengthDots) {}
  virtual void setLandscape(bool landscape) {}
};

// The paper of one page: a size in inches (none: the device's own) and an
// orientation (none: the device's own).
struct PageSetting {
  double widthInches = 0, lengthInches = 0;  // both 0: no size was set
  int landscape = -1;                        // -1 unset, 0 portrait, 1 landscape
  bool operator==(const PageSetting&) const = default;
};

// Records every operation; serves tests, and print jobs that are drawn once
// more for the preview or the printer.
class RecordingCanvas : public Canvas {
 public:
  enum class Kind { BeginPage, EndPage, Font, Pen, Text, Line, Image, Metafile, RawFile, PaperSize, Landscape };
  struct Op {
    Kind kind = Kind::BeginPage;
    int a = 0, b = 0, c = 0, d = 0;  // row, column, row2/height, column2/width
    std::string text;                // text or image path
    TextAlign align = TextAlign::Left;
    FontSpec font;
  };

  // A recording with the given printable page. A paper size or orientation
  // set on it changes the page it reports (without margins).
  RecordingCanvas(int dpiX = 600, int dpiY = 600, int pageWidth = 4800, int pageHeight = 6600)
      : dpiX_(dpiX), dpiY_(dpiY), pageWidth_(pageWidth), pageHeight_(pageHeight) {}

  int dpiX() const override { return dpiX_; }
  int dpiY() const override { return dpiY_; }
  int pageWidth() const override { return pageWidth_; }
  int pageHeight() const override { return pageHeight_; }
  void beginPage() override;
  void endPage() override;
  void setFont(const FontSpec& font) override;
  void setPen(int widthDots) override;
  void text(int row, int column, std::string_view utf8, TextAlign align) override;
  void line(int row1, int column1, int row2, int column2) override;
  void image(int row, int column, int height, int width, const std::string& path) override;
  void metafile(const std::string& path) override;
  void rawFile(const std::string& path) override;
  void setPaperSize(int widthDots, int lengthDots) override;
  void setLandscape(bool landscape) override;

  const std::vector<Op>& ops() const { return ops_; }
  // The paper of every page: the sizes and orientations set up to the end of
  // that page, so a setting made while a page is drawn applies to it. Kept
  // as the recording grows: the paper of a finished page no longer changes.
  const std::vector<PageSetting>& pageSettings() const { return settings_; }
  // Pages begun and ended so far: the ones a reader may show while more are drawn.
  int finishedPages() const { return open_ ? pages_ - 1 : pages_; }
  // The files of the raw jobs, in order.
  std::vector<std::string> rawFiles() const;
  int pageCount() const { return pages_; }
  bool pageOpen() const { return open_; }
  // Draws every recorded operation on another canvas, closing an open page.
  void replay(Canvas& target) const;
  // Draws one page (from 0) alone on another canvas: the font and pen in
  // force when it begins, then its drawing operations, without beginning or
  // ending a page and without paper changes. What is drawn before the first
  // page belongs to the first.
  void replayPage(int index, Canvas& target) const;

 protected:
  void setPageExtent(int width, int height) {
    pageWidth_ = width;
    pageHeight_ = height;
  }

 private:
  int dpiX_, dpiY_, pageWidth_, pageHeight_;
  bool landscape_ = false;
  // Where each page lies in the recording, kept as operations are added, so
  // that a page is found at once however long the recording grows.
  struct PageStart {
    std::size_t first = 0;                // its first operation
    std::size_t end = kOpenEnd;           // one past its last; kOpenEnd while it is drawn
    long font = -1;                       // the font operation in force at its start
    int pen = -1;                         // the pen width in force at its start
  };
  static constexpr std::size_t kOpenEnd = static_cast<std::size_t>(-1);
  void add(Op op);

  std::vector<Op> ops_;
  std::vector<PageStart> index_;
  std::vector<PageSetting> settings_;
  PageSetting paper_;  // the paper set so far
  long font_ = -1;     // the last font operation
  int pen_ = -1;       // the last pen width
  int pages_ = 0;
  bool open_ = false;
};

}  // namespace wb::kit
