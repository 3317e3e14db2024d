// Speed of the weighing restore: a backup set of 20,000 tickets with 40,000
// lines merged into empty live tables through the restore command, as after
// deleting their date range, then the same set restored again (every row is
// there already and is skipped).
// Prints "name count milliseconds" per step.
//
// Usage: restore_bench [folder]  (default: a fresh folder under the system
// temp folder, removed afterwards). WB_BENCH_SCALE (a fraction) shrinks the counts.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../common/ticket_rows.h"
#include "data/runtime.h"
#include "kit/fakes.h"
#include "maintenance/maintenance.h"

namespace {

// The restore dialog, left by OK with the set name typed.
struct TypedSetName : wb::maint::MaintenanceDialogs {
  void indexDialog(wb::maint::IndexDialogHooks&, const std::function<void()>&) override {}
  bool backupDialog(wb::maint::RangeForm&) override { return false; }
  bool deleteDialog(wb::maint::RangeForm&) override { return false; }
  bool restoreDialog(wb::maint::RangeForm& form) override {
    form.setName = "BENCH   ";
    return true;
  }
};

// Times each step the command runs in the wait window.
struct TimedSteps : wb::kit::WaitWindow {
  std::vector<double> ms;
  void run(const std::string&, const std::string&, const std::function<void()>& step) override {
    auto t0 = std::chrono::steady_clock::now();
    if (step) step();
    ms.push_back(wbbench::msSince(t0));
  }
};

long rowsOf(wb::dbf::Workspace& ws, const std::string& file) {
  ws.closeAll();
  ws.select(1);
  if (!ws.open(file, "PEEK", false)) return -1;
  long n = ws.current().recCount();
  ws.closeAll();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const bool own = argc < 2;
  const fs::path dir = wbbench::workFolder("restore_bench", own ? nullptr : argv[1]);
  const std::string tables = (dir / "tables").string() + "/", program = (dir / "program").string() + "/",
                    backup = (dir / "backup").string() + "/";
  for (const auto& f : {tables, program, backup}) fs::create_directories(f);

  const double scale = wbbench::scale();
  const long tickets = std::max<long>(1, static_cast<long>(20000 * scale));

  wbbench::QuietMessages messages;
  wb::Runtime rt(messages);
  rt.vars().declarePublic("CDRV1", wb::Value(tables));
  rt.vars().declarePublic("CDRV2", wb::Value(program));
  rt.vars().declarePublic("CDRV3", wb::Value(backup));
  wb::dbf::Workspace& ws = rt.tables();
  if (!wb::createTicketTables(ws, program) || !ws.createTable(backup + "BENCH1", wb::wdataFields()) ||
      !ws.createTable(backup + "BENCH2", wb::detailFields()) ||
      !wbbench::writeTickets(ws, backup + "BENCH1.dbf", backup + "BENCH2.dbf", tickets, 2))
    return 1;

  wb::kit::FakeBeeper beeper;
  wb::kit::FakeClock clock;
  TypedSetName dialogs;
  TimedSteps wait;
  wb::maint::Maintenance maint(rt, beeper, wait, dialogs, clock);

  maint.FGRESTORE(1);
  if (wait.ms.size() != 2) return 2;
  wbbench::report("restore_headers", tickets, wait.ms[0]);
  wbbench::report("restore_lines", 2 * tickets, wait.ms[1]);
  wbbench::report("restore_total", 3 * tickets, wait.ms[0] + wait.ms[1]);
  const long headers = rowsOf(ws, program + "WData.dbf"), lines = rowsOf(ws, program + "Detail.dbf");
  if (headers != tickets || lines != 2 * tickets) {
    std::fprintf(stderr, "restored %ld headers and %ld lines\n", headers, lines);
    return 3;
  }

  wait.ms.clear();
  maint.FGRESTORE(1);
  if (wait.ms.size() != 2) return 2;
  wbbench::report("restore_again_total", 3 * tickets, wait.ms[0] + wait.ms[1]);
  if (rowsOf(ws, program + "WData.dbf") != tickets || rowsOf(ws, program + "Detail.dbf") != 2 * tickets) return 4;

  ws.closeAll();
  if (own) fs::remove_all(dir);
  return 0;
}
