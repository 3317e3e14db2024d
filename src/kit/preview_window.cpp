// The print preview window (declared in printing.h): the pages of a job in
// a PageView with a tool bar and a page count, hosted by the modal screen
// in front so it takes input while that screen runs, and kept open when
// that screen closes. A preview opened while its job is drawn shows the
// growing recording and prints only once finish() hands it the whole job.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPrinter>
#include <QStatusBar>
#include <QToolBar>

#include "kit/page_view.h"
#include "kit/printing.h"

namespace wb::kit {

namespace {
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::vector<QPointer<PreviewWindow>>& previews() {
  static std::vector<QPointer<PreviewWindow>> open;
  return open;
}
}  // namespace

PreviewWindow::PreviewWindow(std::unique_ptr<QPrinter> printer, RecordingCanvas pages, const std::string& title)
    : printer_(std::move(printer)), pages_(std::move(pages)), title_(title) {
  base_ = printer_->pageLayout();
  build(-1);
}

PreviewWindow::PreviewWindow(const RecordingCanvas& growing, const QPageLayout& base, const std::string& title)
    : growing_(&growing), base_(base), title_(title) {
  build(growing.finishedPages());
}

void PreviewWindow::build(int shownPages) {
  setObjectName("printPreview");
  setWindowTitle(qs(title_));
  setAttribute(Qt::WA_DeleteOnClose);
  // Pages are painted from the recording as they come into view; the
  // printer is used only by Print.
  view_ = new PageView(pages(), base_, this, shownPages);
  view_->setObjectName("previewPages");
  setCentralWidget(view_);

  QToolBar* bar = addToolBar(QString());
  bar->setObjectName("previewTools");
  bar->setMovable(false);
  // The captions are the program's own, translated with the Qt dialogs' words.
  auto add = [&](const char* name, const char* text, auto slot) {
    QAction* a = bar->addAction(QCoreApplication::translate("PreviewWindow", text));
    a->setObjectName(name);
    QObject::connect(a, &QAction::triggered, this, slot);
    return a;
  };
  print_ = add("previewPrint", "Print", [this] { print(); });
  bar->addSeparator();
  add("previewFirst", "First page", [this] { view_->setCurrentPage(1); });
  add("previewPrevious", "Previous page", [this] { view_->setCurrentPage(view_->currentPage() - 1); });
  add("previewNext", "Next page", [this] { view_->setCurrentPage(view_->currentPage() + 1); });
  add("previewLast", "Last page", [this] { view_->setCurrentPage(view_->pageCount()); });
  bar->addSeparator();
  add("previewZoomIn", "Zoom in", [this] { view_->zoomIn(); });
  add("previewZoomOut", "Zoom out", [this] { view_->zoomOut(); });
  add("previewFitWidth", "Fit width", [this] { view_->fitToWidth(); });
  add("previewFitPage", "Whole page", [this] { view_->fitInView(); });
  bar->addSeparator();
  add("previewClose", "Close", [this] { close(); });
  print_->setEnabled(!drawing());
  count_ = new QLabel(this);
  count_->setObjectName("previewPageCount");
  statusBar()->addWidget(count_);
  showCount();
  previews().push_back(this);
}

void PreviewWindow::showCount() {
  const int n = view_->pageCount();
  count_->setText(drawing() ? QCoreApplication::translate("PreviewWindow", "%1 pages, more are being made").arg(n)
                            : QCoreApplication::translate("PreviewWindow", "%1 pages").arg(n));
}

void PreviewWindow::grown() {
  if (!growing_) return;
  view_->showPages(*growing_, growing_->finishedPages());
  showCount();
}

void PreviewWindow::finish(std::unique_ptr<QPrinter> printer, RecordingCanvas pages) {
  printer_ = std::move(printer);
  pages_ = std::move(pages);
  growing_ = nullptr;
  view_->showPages(pages_, pages_.pageCount());
  print_->setEnabled(printer_ != nullptr);
  showCount();
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  if (event->isAccepted()) closed_ = true;
}

PreviewWindow::~PreviewWindow() {
  if (host_) host_->removeEventFilter(this);
  // The view paints from the pages: it goes first.
  delete view_;
  view_ = nullptr;
  auto& open = previews();
  std::erase_if(open, [this](const QPointer<PreviewWindow>& p) { return p.isNull() || p.data() == this; });
}

void PreviewWindow::print() {
  if (!printer_ || drawing()) return;
  if (paintRecording(*printer_, pages_, base_)) sendRawFiles(*printer_, pages_, title_);
  printer_->setPageLayout(base_);
}

void PreviewWindow::hostBy(QWidget* host) {
  if (host_) host_->removeEventFilter(this);
  host_ = host;
  const bool shown = isVisible();
  // A window that a modal screen hosts takes input while that screen runs.
  setParent(host, Qt::Window);
  if (host) host->installEventFilter(this);
  if (shown) {
    showMaximized();
    raise();
    activateWindow();
  }
}

bool PreviewWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == host_ && (event->type() == QEvent::Hide || event->type() == QEvent::Close)) {
    // The screen that hosted the preview is ending: the preview stays open,
    // hosted by the modal screen under it, or by that screen's own window.
    QWidget* old = host_;
    QWidget* next = QApplication::activeModalWidget();
    if (!next || next == old || old->isAncestorOf(next)) {
      next = old->parentWidget() ? old->parentWidget()->window() : nullptr;
    }
    hostBy(next);
  }
  return QMainWindow::eventFilter(watched, event);
}

QWidget* openPreview(std::unique_ptr<QPrinter> printer, RecordingCanvas pages, const std::string& title,
                     QWidget* parent) {
  if (!printer) return nullptr;
  auto* window = new PreviewWindow(std::move(printer), std::move(pages), title);
  QWidget* host = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : parent;
  window->hostBy(host);
  window->showMaximized();
  window->raise();
  window->activateWindow();
  return window;
}

PreviewWindow* openGrowingPreview(const RecordingCanvas& growing, const QPageLayout& base, const std::string& title,
                                  QWidget* parent) {
  auto* window = new PreviewWindow(growing, base, title);
  QWidget* host = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : parent;
  window->hostBy(host);
  window->showMaximized();
  window->raise();
  window->activateWindow();
  return window;
}

std::vector<QWidget*> openPreviews() {
  std::vector<QWidget*> out;
  for (const auto& p : previews())
    if (p) out.push_back(p.data());
  return out;
}

void closePreviews() {
  for (QWidget* w : openPreviews()) w->close();
}

}  // namespace wb::kit
