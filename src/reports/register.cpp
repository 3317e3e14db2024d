/*
 * Registers the REPORT entry, with either a caller-supplied ReportUi or a QtReportUi built here;
 * both overloads also register the report functions.
 */
#include "reports/register.h"

#include <memory>

#include "data/runtime.h"
#include "reports/report_command.h"
#include "reports/report_dialogs.h"
#include "reports/report_printer.h"
#include "shell/entry_registry.h"

namespace wb::reports {

void registerReportEntries(EntryRegistry& registry, Runtime& rt, ReportUi& ui, kit::PrintService& print) {
  registerReportFunctions(rt);
  // Captures by reference: rt, ui and print must outlive the registry entry.
  registry.add("REPORT", [&rt, &ui, &print](const EntryArgs&) {
    ReportCommand command(rt, ui, print);
    command.REPORT();
  });
}

void registerReportEntries(EntryRegistry& registry, Runtime& rt, kit::PrintService& print, CodeLookup* lookup,
                           std::function<void()> printerSetup, QWidget* parent) {
  registerReportFunctions(rt);
  // The shared pointer keeps this UI alive for as long as the entry exists, and every REPORT call
  // builds a fresh command around it.
  auto ui = std::make_shared<QtReportUi>(rt, lookup, std::move(printerSetup), parent);
  registry.add("REPORT", [&rt, ui, &print](const EntryArgs&) {
    ReportCommand command(rt, *ui, print);
    command.REPORT();
  });
}

}  // namespace wb::reports
