#pragma once
// The printing component: a canvas over QPainter (printer, PDF file,
// preview), printer choice by model text, print jobs and the preview window.
#include <QPainter>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/canvas.h"
#include "kit/services.h"

class QPagedPaintDevice;
class QPrinter;
class QWidget;

namespace wb::kit {

// Draws on a paged device (QPrinter or QPdfWriter) through QPainter. The
// painter's origin is the printable origin of the page.
class PainterCanvas : public Canvas {
 public:
  PainterCanvas(QPagedPaintDevice& device, QPainter& painter);
  int dpiX() const override;
  int dpiY() const override;
  int pageWidth() const override;
  int pageHeight() const override;
  void beginPage() override;
  void endPage() override {}
  void setFont(const FontSpec& font) override;
  void setPen(int widthDots) override;
  void text(int row, int column, std::string_view utf8, TextAlign align) override;
  void line(int row1, int column1, int row2, int column2) override;
  void image(int row, int column, int height, int width, const std::string& path) override;
  void setPaperSize(int widthDots, int lengthDots) override;
  void setLandscape(bool landscape) override;

 private:
  QPagedPaintDevice& device_;
  QPainter& painter_;
  int pagesBegun_ = 0;
};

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
};

class QtPrinterDirectory : public PrinterDirectory {
 public:
  explicit QtPrinterDirectory(QWidget* parent = nullptr) : parent_(parent) {}
  std::vector<std::string> installed() const override;
  std::optional<std::string> askUser() override;

 private:
  QWidget* parent_;
};

// Chooses a printer for a model text: the match, or a beep and the user's
// pick; none when the user picks none.
std::optional<std::string> choosePrinter(PrinterDirectory& printers, Beeper& beeper, std::string_view model);

// One print job. It is a canvas; end() sends the pages to the printer or,
// with the preview, opens the preview window and returns at once. A job
// without a printer (the user chose none) draws nothing.
class PrintJob : public RecordingCanvas {
 public:
  using RecordingCanvas::RecordingCanvas;
  virtual bool hasPrinter() const = 0;
  virtual void end() = 0;
};

class PrintService {
 public:
  virtual ~PrintService() = default;
  virtual std::unique_ptr<PrintJob> begin(const std::string& title, bool preview, const std::string& model) = 0;
};

class QtPrintService : public PrintService {
 public:
  QtPrintService(PrinterDirectory& printers, Beeper& beeper, QWidget* parent = nullptr)
      : printers_(printers), beeper_(beeper), parent_(parent) {}
  std::unique_ptr<PrintJob> begin(const std::string& title, bool preview, const std::string& model) override;

 private:
  PrinterDirectory& printers_;
  Beeper& beeper_;
  QWidget* parent_;
};

// Opens a non-modal, maximised preview of a recording for a printer; the
// window owns the printer and the pages and deletes itself when closed.
QWidget* openPreview(std::unique_ptr<QPrinter> printer, RecordingCanvas pages, const std::string& title,
                     QWidget* parent = nullptr);

}  // namespace wb::kit
