#pragma once
// The printing component: a canvas over QPainter (printer, PDF file,
// preview), printer choice by model text, print jobs, the program's printer
// set-up and the preview window.
//
// Jobs are recorded at the fixed drawing resolution (kDrawingDpi) and
// painted afterwards, scaled to the device, each page on its own paper: a
// paper size or orientation set while a page is drawn applies to that page.
#include <QMainWindow>
#include <QPageLayout>
#include <QPainter>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/canvas.h"
#include "kit/services.h"

class QLabel;
class QPagedPaintDevice;
class QPrinter;
class QWidget;

namespace wb::kit {

class PageView;

// Draws canvas operations on a QPainter whose transform its owner has set
// to map drawing dots onto the device; pages and paper are the owner's.
class PainterDrawing : public Canvas {
 public:
  PainterDrawing(QPainter& painter, int drawingDpiX, int drawingDpiY, int pageWidth, int pageHeight);
  int dpiX() const override { return dpiX_; }
  int dpiY() const override { return dpiY_; }
  int pageWidth() const override { return pageWidth_; }
  int pageHeight() const override { return pageHeight_; }
  void beginPage() override {}
  void endPage() override {}
  void setFont(const FontSpec& font) override;
  void setPen(int widthDots) override;
  void text(int row, int column, std::string_view utf8, TextAlign align) override;
  void line(int row1, int column1, int row2, int column2) override;
  void image(int row, int column, int height, int width, const std::string& path) override;
  void metafile(const std::string& path) override;
  void setPaperSize(int, int) override {}
  void setLandscape(bool) override {}

 protected:
  // Called before every drawing operation.
  virtual void drawing() {}

  QPainter& painter_;
  int dpiX_, dpiY_;
  int pageWidth_ = 0, pageHeight_ = 0;
};

// Draws on a paged device (QPrinter, QPdfWriter) through QPainter at
// drawingDpi dots per inch, whatever the device's own resolution. The
// painter's origin is the printable origin of the page. Every page after the
// first is given its paper from `pages` (and `base` where a page sets none)
// before it begins, when it differs from the page before; paintRecording
// sets the first.
class PainterCanvas : public PainterDrawing {
 public:
  PainterCanvas(QPagedPaintDevice& device, QPainter& painter, int drawingDpiX = kDrawingDpi,
                int drawingDpiY = kDrawingDpi, std::vector<PageSetting> pages = {},
                std::optional<QPageLayout> base = std::nullopt);
  int pageWidth() const override;
  int pageHeight() const override;
  void beginPage() override;

 private:
  void drawing() override;
  void scaleToDevice();

  QPagedPaintDevice& device_;
  std::vector<PageSetting> pages_;
  std::optional<QPageLayout> base_;
  int pagesBegun_ = 0;
};

// Gives a device the paper of one page: `base` with the page's size and
// orientation where it sets them.
void applyPageSetting(QPagedPaintDevice& device, const QPageLayout& base, const PageSetting& page);

// Paints a recording on a paged device, every page on its own paper from
// its first line, at the recording's resolution. `base` is the paper of
// pages that set none (by default the device's paper as it stands). False
// when painting cannot begin.
bool paintRecording(QPagedPaintDevice& device, const RecordingCanvas& pages,
                    std::optional<QPageLayout> base = std::nullopt);

// Hands the raw files of a recording to the printer's queue as jobs of
// their own; a PDF file or the preview has no use for them.
void sendRawFiles(QPrinter& printer, const RecordingCanvas& pages, const std::string& title);

// Draws a recording into a PDF file; false when the file cannot be written.
bool writePdf(const RecordingCanvas& recording, const std::string& path, const std::string& title = {});

// The printer for a model text: the installed printer whose name equals it
// (letter case ignored), else the first whose name contains it; none when
// nothing matches or the model text is empty.
std::optional<std::string> matchPrinter(const std::vector<std::string>& installed, std::string_view model);

class PrinterDirectory {
 public:
  virtual ~PrinterDirectory() = default;
  virtual std::vector<std::string> installed() const = 0;
  // Lets the user pick a printer in the printer dialog; none when cancelled.
  virtual std::optional<std::string> askUser() = 0;
  // The printer picked in the printer dialog with every choice made there
  // (paper, orientation, output file), the dialog starting from `start`
  // when given; null when cancelled. By default the printer named by askUser.
  virtual std::unique_ptr<QPrinter> askUserForPrinter(const QPrinter* start);
};

class QtPrinterDirectory : public PrinterDirectory {
 public:
  explicit QtPrinterDirectory(QWidget* parent = nullptr) : parent_(parent) {}
  std::vector<std::string> installed() const override;
  std::optional<std::string> askUser() override;
  std::unique_ptr<QPrinter> askUserForPrinter(const QPrinter* start) override;

 private:
  QWidget* parent_;
};

// Chooses a printer for a model text: the match, or a beep and the user's
// pick; none when the user picks none.
std::optional<std::string> choosePrinter(PrinterDirectory& printers, Beeper& beeper, std::string_view model);

// Copies what a user can choose for a printer (name, paper, orientation,
// margins, output file, copies, duplex, colour) from one printer to another.
void copyPrinterChoices(const QPrinter& from, QPrinter& to);

// One print job. It is a canvas; end() sends the pages to the printer or,
// with the preview, opens the preview window and returns at once. A job
// without a printer (the user chose none) draws nothing.
class PrintJob : public RecordingCanvas {
 public:
  using RecordingCanvas::RecordingCanvas;
  virtual bool hasPrinter() const = 0;
  virtual void end() = 0;
  // For a long job with the preview: the preview opens when the first page
  // is finished and shows each further page as it is finished, while the
  // job goes on; its Print waits for end(). Drawing then lets the window
  // take input now and then, and no other window.
  virtual void showPagesAsDrawn() {}
  // True once the person has closed a preview opened while the job was
  // drawn: nothing will show or print the rest, so it need not be drawn.
  virtual bool abandoned() const { return false; }
};

class PrintService {
 public:
  virtual ~PrintService() = default;
  virtual std::unique_ptr<PrintJob> begin(const std::string& title, bool preview, const std::string& model) = 0;
};

class QtPrintService : public PrintService {
 public:
  QtPrintService(PrinterDirectory& printers, Beeper& beeper, QWidget* parent = nullptr);
  ~QtPrintService() override;
  // A job at kDrawingDpi on the printer matching `model`; with no match, a
  // beep and the printer dialog, which is the job's only dialog.
  std::unique_ptr<PrintJob> begin(const std::string& title, bool preview, const std::string& model) override;

  // Printer SetUp: the printer dialog on the program's default printer. The
  // printer and the paper and orientation chosen there are what later jobs
  // on that printer use, and where the printer dialog of a job starts, until
  // the program ends. Cancelling changes nothing. The dialog prints nothing,
  // so its confirming button reads `confirm`, not "Print".
  void setUp(QWidget* parent = nullptr, const std::string& title = {}, const std::string& confirm = "OK");
  // The printer chosen in the last Printer SetUp; null before any.
  const QPrinter* setUpPrinter() const { return chosen_ ? setUp_.get() : nullptr; }

 private:
  PrinterDirectory& printers_;
  Beeper& beeper_;
  QWidget* parent_;
  std::unique_ptr<QPrinter> setUp_;
  bool chosen_ = false;
};

// The print preview: a maximised window that is not modal, showing the
// pages of a job, each painted from the recording only when it comes into
// view (a long report shows its first page at once); its Print paints them on the job's printer with the
// choices made when the job began, without another dialog. It opens in
// front of the screen that printed and takes input while that screen stays
// modal; when that screen closes, the preview stays open.
//
// A preview opened while its job is still drawn (PrintJob::showPagesAsDrawn)
// shows the finished pages of the growing recording, gains pages as they
// are finished, and can print only once finish() hands it the whole job.
class PreviewWindow : public QMainWindow {
 public:
  PreviewWindow(std::unique_ptr<QPrinter> printer, RecordingCanvas pages, const std::string& title);
  // The preview of a job still drawn into `growing`, on paper `base`.
  PreviewWindow(const RecordingCanvas& growing, const QPageLayout& base, const std::string& title);
  ~PreviewWindow() override;
  PageView* view() const { return view_; }
  QAction* printAction() const { return print_; }
  int pageCount() const { return pages().pageCount(); }
  const RecordingCanvas& pages() const { return growing_ ? *growing_ : pages_; }
  // The job is still being drawn.
  bool drawing() const { return growing_ != nullptr; }
  // The person closed the window (it is deleted soon after).
  bool closed() const { return closed_; }
  // Shows the pages of the growing recording finished since the last call.
  void grown();
  // The job is whole: the window takes its printer and pages and can print.
  void finish(std::unique_ptr<QPrinter> printer, RecordingCanvas pages);
  // Prints the pages on the job's printer; raw files go to a real queue.
  void print();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  friend QWidget* openPreview(std::unique_ptr<QPrinter>, RecordingCanvas, const std::string&, QWidget*);
  friend PreviewWindow* openGrowingPreview(const RecordingCanvas&, const QPageLayout&, const std::string&, QWidget*);
  void build(int shownPages);
  void showCount();
  void hostBy(QWidget* host);

  std::unique_ptr<QPrinter> printer_;
  RecordingCanvas pages_;
  const RecordingCanvas* growing_ = nullptr;
  QPageLayout base_;
  std::string title_;
  PageView* view_ = nullptr;
  QAction* print_ = nullptr;
  QLabel* count_ = nullptr;
  QWidget* host_ = nullptr;
  bool closed_ = false;
};

// Opens the preview of a recording for a printer; the window owns the
// printer and the pages and deletes itself when closed. It is hosted by the
// modal screen in front, else by `parent`.
QWidget* openPreview(std::unique_ptr<QPrinter> printer, RecordingCanvas pages, const std::string& title,
                     QWidget* parent = nullptr);

// Opens the preview of a job still drawn into `growing` (which must outlive
// it or be handed over with finish), hosted as openPreview's.
PreviewWindow* openGrowingPreview(const RecordingCanvas& growing, const QPageLayout& base, const std::string& title,
                                  QWidget* parent = nullptr);

// The preview windows open now.
std::vector<QWidget*> openPreviews();
// Closes every preview window: the program is ending.
void closePreviews();

}  // namespace wb::kit
