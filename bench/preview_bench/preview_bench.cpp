// Speed of the report preview as an operator sees it: the daily weighing
// report of a new installation's starting templates over 20,000 tickets
// (40,000 lines), from OK in the range dialog to the first page painted in
// the preview window (offscreen: the window has painted what it shows), on
// a PDF printer chosen in the printer dialog. The preview opens with the
// first finished page while the rest of the report is drawn. Prints "name
// count milliseconds" for the time to the first page painted (count: pages
// of the report), for the report data built (count: its rows), and for the
// whole report drawn, when the preview can print it; then the machine's
// load averages before and after, since the figures are wall-clock times.
//
// Usage: preview_bench [folder]  (default: a fresh folder under the system
// temp folder, removed afterwards). WB_BENCH_SCALE (a fraction) shrinks the counts.
#include <QApplication>
#include <QEvent>
#include <QPrinter>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "../common/installation_run.h"
#include "data/runtime.h"
#include "kit/fakes.h"
#include "kit/page_view.h"
#include "kit/printing.h"
#include "reports/report_command.h"
#include "reports/report_printer.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::string loadAverages() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// No printer matches "Report": the printer dialog picks a PDF file.
struct PdfPrinter : wb::kit::PrinterDirectory {
  std::string path;
  std::vector<std::string> installed() const override { return {}; }
  std::optional<std::string> askUser() override { return std::nullopt; }
  std::unique_ptr<QPrinter> askUserForPrinter(const QPrinter*) override {
    auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
    p->setOutputFormat(QPrinter::PdfFormat);
    p->setOutputFileName(QString::fromStdString(path));
    return p;
  }
};

struct ChooseDaily : wb::reports::ReportUi {
  long chooseReport(wb::reports::ReportChooser& chooser) override {
    for (const auto& r : chooser.rows())
      if (wb::reports::trimBlanks(r.code) == "DAILY") return r.recNo;
    return 0;
  }
  void showRanges(wb::reports::ReportCommand& command, int) override {
    command.runtime().vars().set("CDAYBEG", wb::Value(wb::stod("20170101")));
    command.runtime().vars().set("CDAYEND", wb::Value(wb::stod("20261231")));
    ok = clock_type::now();  // the operator presses OK
    // The meter climbs through the data build, then starts again from 0 for
    // the drawing: the data was whole at its last step before that fall.
    int last = -1;
    clock_type::time_point lastAt;
    command.REPCREA([&](int pct) {
      if (!dataBuilt && pct < last) dataBuilt = lastAt;
      last = pct;
      lastAt = clock_type::now();
    });
    built = clock_type::now();
  }
  clock_type::time_point ok, built;
  std::optional<clock_type::time_point> dataBuilt;
};

double ms(clock_type::time_point a, clock_type::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Notes when a preview's page view has painted its first page: the moment
// the operator sees it, while the report may still be drawn.
class WatchingApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    const bool paint = event->type() == QEvent::Paint;
    const bool done = QApplication::notify(receiver, event);
    if (paint && !firstPage) {
      for (QObject* o = receiver; o; o = o->parent())
        if (auto* view = dynamic_cast<wb::kit::PageView*>(o)) {
          if (!view->paintedPages().empty()) firstPage = clock_type::now();
          break;
        }
    }
    return done;
  }
  std::optional<clock_type::time_point> firstPage;
};

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  WatchingApplication app(argc, argv);
  const bool own = argc < 2;
  const fs::path dir = wbbench::workFolder("preview_bench", own ? nullptr : argv[1]);
  const long tickets = std::max<long>(1, static_cast<long>(20000 * wbbench::scale()));
  std::fprintf(stderr, "load averages before: %s\n", loadAverages().c_str());

  wbbench::QuietMessages messages;
  wb::Runtime rt(messages);
  if (!wbbench::prepareInstallation(rt, dir.string(), tickets)) return 1;
  wb::reports::registerReportFunctions(rt);

  PdfPrinter printer;
  printer.path = (dir / "preview.pdf").string();
  wb::kit::FakeBeeper beeper;
  wb::kit::QtPrintService printing(printer, beeper);
  ChooseDaily ui;
  wb::reports::ReportCommand(rt, ui, printing).REPORT();
  const auto previews = wb::kit::openPreviews();
  if (previews.size() != 1) return 4;
  // A preview opened only when the report is whole paints now.
  if (!app.firstPage) {
    app.processEvents();
    previews[0]->repaint();
  }
  if (!app.firstPage) return 5;
  int pages = 0;
  if (auto* p = dynamic_cast<wb::kit::PreviewWindow*>(previews[0])) pages = p->pageCount();
  wbbench::report("preview_first_page", pages, ms(ui.ok, *app.firstPage));
  wbbench::report("preview_data_built", tickets, ms(ui.ok, ui.dataBuilt.value_or(ui.ok)));
  wbbench::report("preview_report_built", pages, ms(ui.ok, ui.built));
  std::fprintf(stderr, "load averages after: %s\n", loadAverages().c_str());

  wb::kit::closePreviews();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  rt.tables().closeAll();
  if (own) fs::remove_all(dir);
  return 0;
}
