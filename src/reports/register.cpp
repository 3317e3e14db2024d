#include "reports/register.h"

#include "data/runtime.h"
#include "reports/report_command.h"
#include "reports/report_printer.h"
#include "shell/entry_registry.h"

namespace wb::reports {

void registerReportEntries(EntryRegistry& registry, Runtime& rt, ReportUi& ui, kit::PrintService& print) {
  registerReportFunctions(rt);
  registry.add("REPORT", [&rt, &ui, &print](const EntryArgs&) {
    ReportCommand command(rt, ui, print);
    command.REPORT();
  });
}

}  // namespace wb::reports
