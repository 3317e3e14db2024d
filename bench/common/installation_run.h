#pragma once
// A new installation made by the set-up tool in a folder, English captions,
// its settings loaded into a runtime as the program loads them, and its
// ticket tables filled with tickets of the benchmark pattern (two lines
// each) with matching indexes, as in daily use. For the benchmarks of the
// program's long operations; the caller makes the QGuiApplication first (the
// set-up tool draws the button pictures).
#include <string>

#include "../../tools/setup/installation.h"
#include "data/runtime.h"
#include "shell/ini.h"
#include "shell/memvars_sink.h"
#include "shell/settings.h"
#include "ticket_rows.h"
#include "weighing/calc.h"

namespace wbbench {

// False when a step failed (it is named on stderr).
inline bool prepareInstallation(wb::Runtime& rt, const std::string& folder, long tickets) {
  wb::setup::InstallOptions o;
  o.folder = folder;
  o.password = "secret";
  o.demo = true;
  if (!wb::setup::createInstallation(o).ok) {
    std::fprintf(stderr, "cannot make the installation in %s\n", folder.c_str());
    return false;
  }
  const std::string dir = folder + "/";
  wb::IniFile(wb::settingsFileHostPath(dir + "KOVRA.INI")).write("Main", "Language", "1");
  wb::MemVarsSink sink(rt.vars());
  wb::loadSettings(dir + "KOVRA.INI", sink);
  // The settings hold folders relative to the installation; the program runs there.
  rt.vars().set("CDRV1", wb::Value(dir));
  rt.vars().set("CDRV2", wb::Value(dir));
  rt.vars().set("CDRV4", wb::Value(dir + "WORK/"));
  rt.vars().declarePublic("CUSER", wb::Value("ADMIN"));
  rt.vars().declarePublic("CTRUSTEE", wb::Value(std::string(42, '6')));
  wb::registerWeighingFunctions(rt);

  wb::dbf::Workspace& ws = rt.tables();
  if (!writeTickets(ws, dir + "WData.dbf", dir + "Detail.dbf", tickets, 2)) {
    std::fprintf(stderr, "cannot write the tickets\n");
    return false;
  }
  for (auto [table, key] : {std::pair{wb::kWDataTable, wb::kWDataKeyText}, {wb::kDetailTable, wb::kDetailKeyText}}) {
    ws.select(0);
    if (!rt.access().OPEN(dir, table, key, true, table, table)) {
      std::fprintf(stderr, "cannot index %s\n", table);
      return false;
    }
    ws.closeAll();
  }
  return true;
}

}  // namespace wbbench
