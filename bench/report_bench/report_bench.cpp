// Speed of a report: the daily weighing report of a new installation's
// starting templates over 20,000 tickets with 40,000 lines, chosen and run
// through the report command, printed to a recording canvas. Prints
// "name count milliseconds" for building the report data table (count: rows
// copied), laying out and drawing the pages (count: pages) and the whole.
//
// Usage: report_bench [folder]  (default: a fresh folder under the system
// temp folder, removed afterwards). WB_BENCH_SCALE (a fraction) shrinks the counts.
#include <unistd.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../common/installation_run.h"
#include "data/runtime.h"
#include "kit/printing.h"
#include "reports/report_command.h"
#include "reports/report_printer.h"

namespace {

using clock_type = std::chrono::steady_clock;

// A print job that keeps its recording and notes when printing began and ended.
struct TimedPrints : wb::kit::PrintService {
  struct Job : wb::kit::PrintJob {
    explicit Job(TimedPrints& s) : PrintJob(600, 600, 4800, 6600), service(s) {}
    bool hasPrinter() const override { return true; }
    void end() override {
      service.ended = clock_type::now();
      service.pages = pageCount();
      service.ops = static_cast<long>(ops().size());
    }
    TimedPrints& service;
  };
  std::unique_ptr<wb::kit::PrintJob> begin(const std::string&, bool, const std::string&) override {
    began = clock_type::now();
    return std::make_unique<Job>(*this);
  }
  clock_type::time_point began, ended;
  int pages = 0;
  long ops = 0;
};

// The chooser takes DAILY; the range dialog takes every date and presses OK.
struct ChooseDaily : wb::reports::ReportUi {
  long chooseReport(wb::reports::ReportChooser& chooser) override {
    for (const auto& r : chooser.rows())
      if (wb::reports::trimBlanks(r.code) == "DAILY") return r.recNo;
    return 0;
  }
  void showRanges(wb::reports::ReportCommand& command, int) override {
    command.runtime().vars().set("CDAYBEG", wb::Value(wb::stod("20170101")));
    command.runtime().vars().set("CDAYEND", wb::Value(wb::stod("20261231")));
    std::fprintf(stderr, "report begins\n");
    started = clock_type::now();
    command.REPCREA();
    std::fprintf(stderr, "report ends\n");
  }
  clock_type::time_point started;
};

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // the set-up tool draws the button pictures
  const bool own = argc < 2;
  const fs::path dir = wbbench::workFolder("report_bench", own ? nullptr : argv[1]);
  const double scale = wbbench::scale();
  const long tickets = std::max<long>(1, static_cast<long>(20000 * scale));

  wbbench::QuietMessages messages;
  wb::Runtime rt(messages);
  if (!wbbench::prepareInstallation(rt, dir.string(), tickets)) return 1;
  wb::reports::registerReportFunctions(rt);
  wb::dbf::Workspace& ws = rt.tables();

  ChooseDaily ui;
  TimedPrints printing;
  const auto t0 = clock_type::now();
  wb::reports::ReportCommand(rt, ui, printing).REPORT();
  const auto t1 = clock_type::now();
  if (printing.pages == 0) return 4;
  const double build = std::chrono::duration<double, std::milli>(printing.began - ui.started).count();
  const double layout = std::chrono::duration<double, std::milli>(printing.ended - printing.began).count();
  wbbench::report("report_build", 2 * tickets, build);
  wbbench::report("report_layout", printing.pages, layout);
  wbbench::report("report_total", 2 * tickets, std::chrono::duration<double, std::milli>(t1 - t0).count());
  std::fprintf(stderr, "%d pages, %ld drawing operations\n", printing.pages, printing.ops);

  ws.closeAll();
  if (own) fs::remove_all(dir);
  return 0;
}
