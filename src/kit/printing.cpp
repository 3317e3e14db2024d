#include "kit/printing.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintDialog>
#include <QTimer>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QPrinter>
#include <QPrinterInfo>
#include <QElapsedTimer>
#include <QToolBar>
#include <cmath>

#include "kit/metafile.h"
#include "kit/page_view.h"
#include "kit/raw_print.h"
#include "kit/utf8.h"

namespace wb::kit {

namespace {
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Printable extent of a printer's page in drawing dots.
QSize printableDots(const QPrinter& printer) {
  const QRectF r = printer.pageLayout().paintRect(QPageLayout::Inch);
  return QSize(static_cast<int>(r.width() * kDrawingDpi), static_cast<int>(r.height() * kDrawingDpi));
}

}  // namespace

void sendRawFiles(QPrinter& printer, const RecordingCanvas& pages, const std::string& title) {
  // Only a real queue takes raw data; a PDF file or the preview has no use for it.
  if (printer.outputFormat() != QPrinter::NativeFormat || !printer.outputFileName().isEmpty()) return;
  for (const std::string& file : pages.rawFiles()) printRawFile(printer.printerName().toStdString(), file, title);
}

// ---- Painting ----

PainterDrawing::PainterDrawing(QPainter& painter, int drawingDpiX, int drawingDpiY, int pageWidth, int pageHeight)
    : painter_(painter),
      dpiX_(drawingDpiX > 0 ? drawingDpiX : kDrawingDpi),
      dpiY_(drawingDpiY > 0 ? drawingDpiY : kDrawingDpi),
      pageWidth_(pageWidth),
      pageHeight_(pageHeight) {
  painter_.setPen(QPen(Qt::black, 1, Qt::SolidLine));
  painter_.setBackgroundMode(Qt::TransparentMode);
}

void PainterDrawing::setFont(const FontSpec& font) { painter_.setFont(makeQFont(font)); }

void PainterDrawing::setPen(int widthDots) {
  // A pen of 0 or 1 is one dot wide, as on the printers the widths were made for.
  painter_.setPen(QPen(Qt::black, std::max(1, widthDots), Qt::SolidLine));
}

void PainterDrawing::text(int row, int column, std::string_view utf8, TextAlign align) {
  drawing();
  QString t = qs(utf8);
  QFontMetricsF fm(painter_.font());
  double x = alignedStart(column, static_cast<int>(std::lround(fm.horizontalAdvance(t))), align);
  painter_.drawText(QPointF(x, row + fm.ascent()), t);
}

void PainterDrawing::line(int row1, int column1, int row2, int column2) {
  drawing();
  painter_.drawLine(QPoint(column1, row1), QPoint(column2, row2));
}

void PainterDrawing::image(int row, int column, int height, int width, const std::string& path) {
  QImage img;
  if (!img.load(qs(path))) return;
  drawing();
  if (height > 0 && width > 0)
    painter_.drawImage(QRect(column, row, width, height), img);
  else
    painter_.drawImage(QRect(column, row, img.width(), img.height()), img);
}

void PainterDrawing::metafile(const std::string& path) {
  drawing();
  painter_.save();
  drawMetafile(painter_, path);
  painter_.restore();
}

PainterCanvas::PainterCanvas(QPagedPaintDevice& device, QPainter& painter, int drawingDpiX, int drawingDpiY,
                             std::vector<PageSetting> pages, std::optional<QPageLayout> base)
    : PainterDrawing(painter, drawingDpiX, drawingDpiY, 0, 0),
      device_(device),
      pages_(std::move(pages)),
      base_(std::move(base)) {
  scaleToDevice();
}

void PainterCanvas::scaleToDevice() {
  // One drawing dot is device dpi / drawing dpi device pixels.
  painter_.resetTransform();
  painter_.scale(double(device_.logicalDpiX()) / dpiX_, double(device_.logicalDpiY()) / dpiY_);
}

int PainterCanvas::pageWidth() const {
  return static_cast<int>(std::lround(double(device_.width()) * dpiX_ / device_.logicalDpiX()));
}
int PainterCanvas::pageHeight() const {
  return static_cast<int>(std::lround(double(device_.height()) * dpiY_ / device_.logicalDpiY()));
}

void PainterCanvas::drawing() {
  if (pagesBegun_ == 0) pagesBegun_ = 1;
}

void PainterCanvas::beginPage() {
  // The painter starts on the first page; every further page is a new one,
  // on the paper of that page. A device keeps its paper from page to page,
  // so only a change is handed to it.
  if (pagesBegun_ > 0) {
    const std::size_t index = static_cast<std::size_t>(pagesBegun_);
    if (index < pages_.size() && base_ && !(pages_[index] == pages_[index - 1]))
      applyPageSetting(device_, *base_, pages_[index]);
    device_.newPage();
    scaleToDevice();
  }
  ++pagesBegun_;
}

void applyPageSetting(QPagedPaintDevice& device, const QPageLayout& base, const PageSetting& page) {
  QPageLayout layout = base;
  if (page.widthInches > 0 && page.lengthInches > 0) {
    QPageSize size(QSizeF(page.widthInches, page.lengthInches), QPageSize::Inch, QString(), QPageSize::ExactMatch);
    device.setPageLayout(layout);
    device.setPageSize(size);
    layout = device.pageLayout();
  }
  if (page.landscape >= 0) layout.setOrientation(page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  device.setPageLayout(layout);
}

bool paintRecording(QPagedPaintDevice& device, const RecordingCanvas& pages, std::optional<QPageLayout> base) {
  const QPageLayout paper = base ? *base : device.pageLayout();
  std::vector<PageSetting> settings = pages.pageSettings();
  applyPageSetting(device, paper, settings.empty() ? PageSetting{} : settings.front());
  QPainter painter;
  if (!painter.begin(&device)) return false;
  PainterCanvas canvas(device, painter, pages.dpiX(), pages.dpiY(), std::move(settings), paper);
  pages.replay(canvas);
  return painter.end();
}

bool writePdf(const RecordingCanvas& recording, const std::string& path, const std::string& title) {
  QPdfWriter writer(qs(path));
  writer.setResolution(1200);
  writer.setTitle(qs(title));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  return paintRecording(writer, recording);
}

// ---- Printer choice ----

std::optional<std::string> matchPrinter(const std::vector<std::string>& installed, std::string_view model) {
  if (model.empty()) return std::nullopt;
  const std::string m = asciiUpper(model);
  for (const auto& name : installed)
    if (asciiUpper(name) == m) return name;
  for (const auto& name : installed)
    if (asciiUpper(name).find(m) != std::string::npos) return name;
  return std::nullopt;
}

std::unique_ptr<QPrinter> PrinterDirectory::askUserForPrinter(const QPrinter*) {
  auto name = askUser();
  if (!name) return nullptr;
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer->setPrinterName(qs(*name));
  return printer;
}

std::vector<std::string> QtPrinterDirectory::installed() const {
  std::vector<std::string> out;
  for (const QString& n : QPrinterInfo::availablePrinterNames()) out.push_back(n.toStdString());
  return out;
}

std::optional<std::string> QtPrinterDirectory::askUser() {
  auto printer = askUserForPrinter(nullptr);
  if (!printer) return std::nullopt;
  return printer->printerName().toStdString();
}

std::unique_ptr<QPrinter> QtPrinterDirectory::askUserForPrinter(const QPrinter* start) {
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (start) copyPrinterChoices(*start, *printer);
  QWidget* parent = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : parent_;
  QPrintDialog dialog(printer.get(), parent);
  if (dialog.exec() != QDialog::Accepted) return nullptr;
  return printer;
}

std::optional<std::string> choosePrinter(PrinterDirectory& printers, Beeper& beeper, std::string_view model) {
  if (auto m = matchPrinter(printers.installed(), model)) return m;
  beeper.beep();
  return printers.askUser();
}

void copyPrinterChoices(const QPrinter& from, QPrinter& to) {
  to.setOutputFormat(from.outputFormat());
  if (from.outputFormat() == QPrinter::NativeFormat) to.setPrinterName(from.printerName());
  to.setOutputFileName(from.outputFileName());
  to.setFullPage(from.fullPage());
  to.setPageLayout(from.pageLayout());
  to.setCopyCount(from.copyCount());
  to.setCollateCopies(from.collateCopies());
  to.setDuplex(from.duplex());
  to.setColorMode(from.colorMode());
}

// ---- Jobs ----

namespace {

// While a job drawn with its preview open lets events through, input goes
// to that preview alone: the screen that printed, and every other window,
// must not start anything else while the job is half drawn.
class InputOnlyFor : public QObject {
 public:
  explicit InputOnlyFor(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
  ~InputOnlyFor() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::Close: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) return false;  // the window system's side: its widget decides
        return !(window_ && (widget == window_ || window_->isAncestorOf(widget)));
      }
      default: return false;
    }
  }

 private:
  QPointer<QWidget> window_;
};

class QtPrintJob : public PrintJob {
 public:
  QtPrintJob(std::unique_ptr<QPrinter> printer, bool preview, std::string title, QWidget* parent)
      : PrintJob(kDrawingDpi, kDrawingDpi, 0, 0),
        printer_(std::move(printer)), preview_(preview), title_(std::move(title)), parent_(parent) {
    if (printer_) {
      base_ = printer_->pageLayout();
      const QSize extent = printableDots(*printer_);
      setPageExtent(extent.width(), extent.height());
    } else {
      setPageExtent(8 * kDrawingDpi, 11 * kDrawingDpi);
    }
  }

  ~QtPrintJob() override {
    // A job dropped before its end prints nothing: its preview, which shows
    // this recording, goes with it.
    if (window_ && window_->drawing()) delete window_.data();
  }

  bool hasPrinter() const override { return printer_ != nullptr; }

  void showPagesAsDrawn() override { asDrawn_ = preview_ && printer_; }

  bool abandoned() const override { return opened_ && (!window_ || window_->closed()); }

  void endPage() override {
    const bool finishing = pageOpen();
    PrintJob::endPage();
    if (finishing && asDrawn_ && !ended_) pageFinished();
  }

  // The printer follows the paper so the job reports the printable page
  // that the template draws on.
  void setPaperSize(int widthDots, int lengthDots) override {
    PrintJob::setPaperSize(widthDots, lengthDots);
    followPaper();
  }
  void setLandscape(bool landscape) override {
    PrintJob::setLandscape(landscape);
    followPaper();
  }

  void end() override {
    if (ended_) return;
    if (!printer_ || pageCount() == 0) {
      ended_ = true;
      if (window_ && window_->drawing()) delete window_.data();
      return;
    }
    endPage();
    ended_ = true;
    printer_->setPageLayout(base_);
    if (opened_) {
      // The preview shown while drawing takes the whole job; closed, it
      // wanted nothing more.
      if (window_ && !window_->closed()) window_->finish(std::move(printer_), std::move(*this));
      return;
    }
    if (preview_) {
      openPreview(std::move(printer_), std::move(*this), title_, parent_);
      return;
    }
    if (paintRecording(*printer_, *this, base_)) sendRawFiles(*printer_, *this, title_);
  }

 private:
  // Between pages: the first finished page opens the preview; later ones
  // are added to it a few times a second, and the window takes its events.
  void pageFinished() {
    constexpr qint64 kShowEveryMs = 100;
    if (!opened_) {
      opened_ = true;
      window_ = openGrowingPreview(*this, base_, title_, parent_);
      shown_.start();
      letTheWindowRun();
      return;
    }
    if (!window_ || window_->closed() || shown_.elapsed() < kShowEveryMs) return;
    window_->grown();
    letTheWindowRun();
    shown_.restart();
  }

  void letTheWindowRun() {
    if (!window_) return;
    InputOnlyFor guard(window_.data());
    QCoreApplication::processEvents();
  }

  void followPaper() {
    if (!printer_) return;
    // The setting now in force: the open page's, or what the next page starts with.
    PageSetting now;
    for (const Op& op : ops()) {
      if (op.kind == Kind::PaperSize && op.a > 0 && op.b > 0) {
        now.widthInches = double(op.a) / dpiX();
        now.lengthInches = double(op.b) / dpiY();
      }
      if (op.kind == Kind::Landscape) now.landscape = op.a != 0 ? 1 : 0;
    }
    applyPageSetting(*printer_, base_, now);
    const QSize extent = printableDots(*printer_);
    setPageExtent(extent.width(), extent.height());
  }

  std::unique_ptr<QPrinter> printer_;
  QPageLayout base_;
  bool preview_;
  std::string title_;
  QWidget* parent_;
  bool ended_ = false;
  bool asDrawn_ = false;  // the preview opens with the first finished page
  bool opened_ = false;   // it has opened
  QPointer<PreviewWindow> window_;
  QElapsedTimer shown_;   // since pages were last added to it
};

}  // namespace

QtPrintService::QtPrintService(PrinterDirectory& printers, Beeper& beeper, QWidget* parent)
    : printers_(printers), beeper_(beeper), parent_(parent) {}

QtPrintService::~QtPrintService() = default;

std::unique_ptr<PrintJob> QtPrintService::begin(const std::string& title, bool preview, const std::string& model) {
  std::unique_ptr<QPrinter> printer;
  if (auto name = matchPrinter(printers_.installed(), model)) {
    printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setPrinterName(qs(*name));
    // The set-up printer keeps the paper and orientation chosen for it.
    if (const QPrinter* chosen = setUpPrinter(); chosen && chosen->outputFormat() == QPrinter::NativeFormat &&
                                                 chosen->printerName() == printer->printerName())
      copyPrinterChoices(*chosen, *printer);
  } else {
    beeper_.beep();
    printer = printers_.askUserForPrinter(setUpPrinter());
  }
  if (printer) {
    printer->setDocName(qs(title));
    printer->setFullPage(false);
  }
  return std::make_unique<QtPrintJob>(std::move(printer), preview, title, parent_);
}

void QtPrintService::setUp(QWidget* parent, const std::string& title, const std::string& confirm) {
  if (!setUp_) setUp_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  // The dialog works on a copy, so cancelling leaves the set-up as it was.
  QPrinter trial(QPrinter::HighResolution);
  copyPrinterChoices(*setUp_, trial);
  if (!parent) parent = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : parent_;
  QPrintDialog dialog(&trial, parent);
  if (!title.empty()) dialog.setWindowTitle(qs(title));
  // Qt names the confirming button "Print" (and names it again as the
  // dialog fills its pages): the set-up only chooses.
  auto name = [&dialog, text = qs(confirm)] {
    for (auto* box : dialog.findChildren<QDialogButtonBox*>())
      if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) ok->setText(text);
  };
  name();
  QTimer::singleShot(0, &dialog, name);
  if (dialog.exec() != QDialog::Accepted) return;
  copyPrinterChoices(trial, *setUp_);
  chosen_ = true;
}

}  // namespace wb::kit
