#include "kit/printing.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "kit/utf8.h"

namespace wb::kit {

namespace {
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

PainterCanvas::PainterCanvas(QPagedPaintDevice& device, QPainter& painter) : device_(device), painter_(painter) {
  painter_.setPen(QPen(Qt::black, 1, Qt::SolidLine));
  painter_.setBackgroundMode(Qt::TransparentMode);
}

int PainterCanvas::dpiX() const { return device_.logicalDpiX(); }
int PainterCanvas::dpiY() const { return device_.logicalDpiY(); }
int PainterCanvas::pageWidth() const { return device_.width(); }
int PainterCanvas::pageHeight() const { return device_.height(); }

void PainterCanvas::beginPage() {
  // The painter starts on the first page; every further page is a new one.
  if (pagesBegun_ > 0) device_.newPage();
  ++pagesBegun_;
}

void PainterCanvas::setFont(const FontSpec& font) { painter_.setFont(makeQFont(font)); }

void PainterCanvas::setPen(int widthDots) { painter_.setPen(QPen(Qt::black, widthDots < 0 ? 0 : widthDots, Qt::SolidLine)); }

void PainterCanvas::text(int row, int column, std::string_view utf8, TextAlign align) {
  if (pagesBegun_ == 0) pagesBegun_ = 1;
  QString t = qs(utf8);
  QFontMetricsF fm(painter_.font(), &device_);
  int x = alignedStart(column, static_cast<int>(fm.horizontalAdvance(t)), align);
  painter_.drawText(QPointF(x, row + fm.ascent()), t);
}

void PainterCanvas::line(int row1, int column1, int row2, int column2) {
  if (pagesBegun_ == 0) pagesBegun_ = 1;
  painter_.drawLine(QPoint(column1, row1), QPoint(column2, row2));
}

void PainterCanvas::image(int row, int column, int height, int width, const std::string& path) {
  QImage img;
  if (!img.load(qs(path))) return;
  if (pagesBegun_ == 0) pagesBegun_ = 1;
  if (height > 0 && width > 0)
    painter_.drawImage(QRect(column, row, width, height), img);
  else
    painter_.drawImage(QRect(column, row, img.width(), img.height()), img);
}

void PainterCanvas::setPaperSize(int widthDots, int lengthDots) {
  if (widthDots <= 0 || lengthDots <= 0 || dpiX() <= 0 || dpiY() <= 0) return;
  // Applies from the next page on.
  device_.setPageSize(QPageSize(QSizeF(double(widthDots) / dpiX(), double(lengthDots) / dpiY()), QPageSize::Inch,
                                QString(), QPageSize::ExactMatch));
}

void PainterCanvas::setLandscape(bool landscape) {
  device_.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

bool writePdf(const RecordingCanvas& recording, const std::string& path, const std::string& title) {
  QPdfWriter writer(qs(path));
  writer.setResolution(recording.dpiY());
  writer.setTitle(qs(title));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter painter;
  if (!painter.begin(&writer)) return false;
  PainterCanvas canvas(writer, painter);
  recording.replay(canvas);
  return painter.end();
}

std::optional<std::string> matchPrinter(const std::vector<std::string>& installed, std::string_view model) {
  if (model.empty()) return std::nullopt;
  const std::string m = asciiUpper(model);
  for (const auto& name : installed)
    if (asciiUpper(name) == m) return name;
  for (const auto& name : installed)
    if (asciiUpper(name).find(m) != std::string::npos) return name;
  return std::nullopt;
}

std::vector<std::string> QtPrinterDirectory::installed() const {
  std::vector<std::string> out;
  for (const QString& n : QPrinterInfo::availablePrinterNames()) out.push_back(n.toStdString());
  return out;
}

std::optional<std::string> QtPrinterDirectory::askUser() {
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dialog(&printer, parent_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return printer.printerName().toStdString();
}

std::optional<std::string> choosePrinter(PrinterDirectory& printers, Beeper& beeper, std::string_view model) {
  if (auto m = matchPrinter(printers.installed(), model)) return m;
  beeper.beep();
  return printers.askUser();
}

namespace {

class QtPrintJob : public PrintJob {
 public:
  QtPrintJob(std::unique_ptr<QPrinter> printer, bool preview, std::string title, QWidget* parent)
      : PrintJob(printer ? printer->resolution() : 600, printer ? printer->resolution() : 600,
                 printer ? printer->width() : 4800, printer ? printer->height() : 6600),
        printer_(std::move(printer)), preview_(preview), title_(std::move(title)), parent_(parent) {}

  bool hasPrinter() const override { return printer_ != nullptr; }

  void end() override {
    if (ended_) return;
    ended_ = true;
    if (!printer_ || pageCount() == 0) return;
    endPage();
    if (preview_) {
      openPreview(std::move(printer_), *this, title_, parent_);
      return;
    }
    QPainter painter;
    if (!painter.begin(printer_.get())) return;
    PainterCanvas canvas(*printer_, painter);
    replay(canvas);
    painter.end();
  }

 private:
  std::unique_ptr<QPrinter> printer_;
  bool preview_;
  std::string title_;
  QWidget* parent_;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<PrintJob> QtPrintService::begin(const std::string& title, bool preview, const std::string& model) {
  std::unique_ptr<QPrinter> printer;
  if (auto name = choosePrinter(printers_, beeper_, model)) {
    printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setPrinterName(qs(*name));
    printer->setDocName(qs(title));
    printer->setFullPage(false);
  }
  return std::make_unique<QtPrintJob>(std::move(printer), preview, title, parent_);
}

QWidget* openPreview(std::unique_ptr<QPrinter> printer, RecordingCanvas pages, const std::string& title,
                     QWidget* parent) {
  QPrinter* raw = printer.release();
  auto* dialog = new QPrintPreviewDialog(raw, parent);
  dialog->setWindowTitle(qs(title));
  dialog->setModal(false);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The printer must outlive the dialog's own destructor.
  QObject::connect(dialog, &QObject::destroyed, [raw] { delete raw; });
  auto recording = std::make_shared<RecordingCanvas>(std::move(pages));
  QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog, [recording](QPrinter* target) {
    QPainter painter;
    if (!painter.begin(target)) return;
    PainterCanvas canvas(*target, painter);
    recording->replay(canvas);
    painter.end();
  });
  dialog->showMaximized();
  return dialog;
}

}  // namespace wb::kit
