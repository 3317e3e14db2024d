// What a supervisor waits for in a round of weighing-data maintenance, timed
// from OK in each dialog to the end of the command, through the commands the
// menu runs: live tables of 40,000 tickets (80,000 lines) over ten years,
// indexed as in daily use; the backup of the five years that hold about
// 20,000 of them, the deletion of that range, the restore of the set into
// the tables that still hold the other years, and the first open of the
// ticket table with its index afterwards (the deletion leaves the index to
// be built then). Then the same set restored again (every row is already
// there and is skipped).
// Prints "name count milliseconds" per command, and the machine's load.
//
// Usage: restore_bench [folder]  (default: a fresh folder under the system
// temp folder, removed afterwards). WB_BENCH_SCALE (a fraction) shrinks the counts.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../common/ticket_rows.h"
#include "data/expr/date.h"
#include "data/runtime.h"
#include "kit/fakes.h"
#include "maintenance/maintenance.h"
#include "weighing/calc.h"

namespace {

// The supervisor's answers: yes to every question, the range and set typed.
struct Supervisor : wb::MessageService {
  void info(const std::string&, const std::string&) override {}
  void alert(const std::string& text, const std::string& title) override {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  }
  bool yesNo(const std::string&, const std::string&) override { return true; }
};

struct TypedRange : wb::maint::MaintenanceDialogs {
  wb::Date begin, end;
  void indexDialog(wb::maint::IndexDialogHooks&, const std::function<void()>&) override {}
  bool backupDialog(wb::maint::RangeForm& form) override {
    form.begin = begin;
    form.end = end;
    form.setName = "BENCH   ";
    return true;
  }
  bool deleteDialog(wb::maint::RangeForm& form) override {
    form.begin = begin;
    form.end = end;
    return true;
  }
  bool restoreDialog(wb::maint::RangeForm& form) override {
    form.setName = "BENCH   ";
    return true;
  }
};

struct NoWait : wb::kit::WaitWindow {
  int steps = 0;
  void run(const std::string&, const std::string&, const std::function<void()>& step) override {
    ++steps;
    if (step) step();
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

// Times one command; false (and a line on stderr) when its steps did not all run.
template <class F>
bool timed(const char* name, long count, NoWait& wait, int steps, F&& command) {
  wait.steps = 0;
  const auto t0 = wbbench::start();
  command();
  wbbench::report(name, count, t0);
  if (wait.steps != steps) {
    std::fprintf(stderr, "%s ran %d of %d steps\n", name, wait.steps, steps);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const bool own = argc < 2;
  const fs::path dir = wbbench::workFolder("restore_bench", own ? nullptr : argv[1]);
  const std::string tables = (dir / "tables").string() + "/", program = (dir / "program").string() + "/",
                    backup = (dir / "backup").string() + "/";
  for (const auto& f : {tables, program, backup}) fs::create_directories(f);

  const long tickets = std::max<long>(2, static_cast<long>(40000 * wbbench::scale()));
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) > 0) std::printf("# load %.2f %.2f %.2f\n", load[0], load[1], load[2]);

  Supervisor messages;
  wb::Runtime rt(messages);
  rt.vars().declarePublic("CDRV1", wb::Value(tables));
  rt.vars().declarePublic("CDRV2", wb::Value(program));
  rt.vars().declarePublic("CDRV3", wb::Value(backup));
  wb::registerWeighingFunctions(rt);
  wb::dbf::Workspace& ws = rt.tables();
  if (!wb::createTicketTables(ws, program) ||
      !wbbench::writeTickets(ws, program + "WData.dbf", program + "Detail.dbf", tickets, 2))
    return 1;
  for (auto [table, key] : {std::pair{wb::kWDataTable, wb::kWDataKeyText}, {wb::kDetailTable, wb::kDetailKeyText}}) {
    ws.select(0);
    if (!rt.access().OPEN(program, table, key, true, table, table)) return 1;
    ws.closeAll();
  }
  // The first five of the ten years: about half the tickets.
  long inRange = 0;
  const std::string last = wbbench::dayTexts()[1824];
  for (long i = 1; i <= tickets; ++i) inRange += wbbench::ticketDate(i) <= last ? 1 : 0;

  wb::kit::FakeBeeper beeper;
  wb::kit::FakeClock clock;
  TypedRange dialogs;
  dialogs.begin = wb::stod(wbbench::dayTexts()[0]);
  dialogs.end = wb::stod(last);
  NoWait wait;
  wb::maint::Maintenance maint(rt, beeper, wait, dialogs, clock);

  if (!timed("backup_range", 3 * inRange, wait, 2, [&] { maint.FGBACKUP(1); })) return 2;
  if (rowsOf(ws, backup + "BENCH1.dbf") != inRange) return 3;
  if (!timed("delete_range", 3 * inRange, wait, 2, [&] { maint.FGDELETE(1); })) return 2;
  if (rowsOf(ws, program + "WData.dbf") != tickets - inRange) return 3;
  if (!timed("restore_range", 3 * inRange, wait, 2, [&] { maint.FGRESTORE(1); })) return 2;
  {
    const auto t0 = wbbench::start();
    ws.select(0);
    const bool opened = rt.access().OPEN(program, wb::kWDataTable, wb::kWDataKeyText, false, wb::kWDataTable,
                                         wb::kWDataTable);
    wbbench::report("first_open_after", tickets, t0);
    ws.closeAll();
    if (!opened) return 4;
  }
  if (rowsOf(ws, program + "WData.dbf") != tickets || rowsOf(ws, program + "Detail.dbf") != 2 * tickets) {
    std::fprintf(stderr, "the round left %ld tickets and %ld lines\n", rowsOf(ws, program + "WData.dbf"),
                 rowsOf(ws, program + "Detail.dbf"));
    return 3;
  }
  if (!timed("restore_again", 3 * inRange, wait, 2, [&] { maint.FGRESTORE(1); })) return 2;
  if (rowsOf(ws, program + "WData.dbf") != tickets) return 4;

  ws.closeAll();
  if (own) fs::remove_all(dir);
  return 0;
}
