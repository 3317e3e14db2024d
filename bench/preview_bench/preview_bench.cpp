// Speed of the report preview as an operator sees it: the daily weighing
// report of a new installation's starting templates over 20,000 tickets
// (40,000 lines), from OK in the range dialog to the first page painted in
// the preview window (offscreen: the window has painted what it shows), on
// a PDF printer chosen in the printer dialog. Prints "name count milliseconds" for the time to the first page
// shown (count: pages of the report) and for the report's own building and
// drawing before the preview opens, and the machine's load averages before
// and after, since the figures are wall-clock times.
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
#include <string>

#include "../common/installation_run.h"
#include "data/runtime.h"
#include "kit/fakes.h"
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
    command.REPCREA();
    built = clock_type::now();
  }
  clock_type::time_point ok, built;
};

double ms(clock_type::time_point a, clock_type::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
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
  // The window paints what it shows now: the first page is on the screen
  // when this returns.
  app.processEvents();
  previews[0]->repaint();
  const auto shown = clock_type::now();
  int pages = 0;
  if (auto* p = dynamic_cast<wb::kit::PreviewWindow*>(previews[0])) pages = p->pageCount();
  wbbench::report("preview_first_page", pages, ms(ui.ok, shown));
  wbbench::report("preview_report_built", pages, ms(ui.ok, ui.built));
  std::fprintf(stderr, "load averages after: %s\n", loadAverages().c_str());

  wb::kit::closePreviews();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  rt.tables().closeAll();
  if (own) fs::remove_all(dir);
  return 0;
}
