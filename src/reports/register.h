#pragma once
// Wiring of the reports into the program: the menu's "REPORT" entry and the
// expression functions of report templates (REPLINE).
namespace wb {
class EntryRegistry;
class Runtime;
namespace kit {
class PrintService;
}
}  // namespace wb

namespace wb::reports {

class ReportUi;

// "REPORT" runs the report command with `ui` and prints through `print`;
// both must outlive the registry's use.
void registerReportEntries(EntryRegistry& registry, Runtime& rt, ReportUi& ui, kit::PrintService& print);

}  // namespace wb::reports
