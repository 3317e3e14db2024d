#pragma once
// Wiring of the reports into the program: the menu's "REPORT" entry and the
// expression functions of report templates (REPLINE).
#include <functional>

class QWidget;

namespace wb {
class EntryRegistry;
class Runtime;
namespace kit {
class PrintService;
}
}  // namespace wb

namespace wb::reports {

class ReportUi;
class CodeLookup;

// "REPORT" runs the report command with `ui` and prints through `print`;
// both must outlive the registry's use.
void registerReportEntries(EntryRegistry& registry, Runtime& rt, ReportUi& ui, kit::PrintService& print);

// The program's wiring: the Qt chooser and range dialogs (owned by the
// entry), the code look-up behind the range entries (may be null: codes are
// taken as typed) and the Printer button's set-up dialog (may be empty).
// `print` and `lookup` must outlive the registry's use.
void registerReportEntries(EntryRegistry& registry, Runtime& rt, kit::PrintService& print, CodeLookup* lookup,
                           std::function<void()> printerSetup, QWidget* parent = nullptr);

}  // namespace wb::reports
