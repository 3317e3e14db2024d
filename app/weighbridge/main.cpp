// The weighbridge station program: the Qt application and the runtime, the
// fault handler first, then the shell from the settings file to shut-down.
#include <QApplication>

#include "codes/codes.h"
#include "codes/qt_codes_ui.h"
#include "data/runtime.h"
#include "kit/printing.h"
#include "kit/serial_port.h"
#include "maintenance/maintenance.h"
#include "reports/codes_lookup.h"
#include "reports/register.h"
#include "maintenance/maintenance_dialogs.h"
#include "errors/errorsys.h"
#include "kit/qt_services.h"
#include "shell/entry_registry.h"
#include "shell/memvars_sink.h"
#include "shell/settings.h"
#include "shell/settings_entries.h"
#include "shell/startup.h"
#include "shell/user_table.h"
#include "ticket/screen_output.h"
#include "ticket/ticket_output.h"
#include "weighing/weighing_entries.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  wb::kit::QtMessageService messages;
  wb::Runtime rt(messages);
  // Dates read and written as dd/mm/yyyy; a two-digit year falls in 1970..2069.
  rt.eval().setDateFormat(wb::DateFormat{"dd/mm/yyyy", 1970});

  wb::ErrorServices errorServices;
  errorServices.setNetErr = [&rt](bool on) { rt.tables().setNetErr(on); };
  errorServices.openTables = [&rt] { return rt.tables().describe(); };
  errorServices.closeAllTables = [&rt] { rt.tables().closeAll(); };
  errorServices.callStack = [&rt] { return rt.callStack().snapshot(); };
  std::unique_ptr<wb::ErrorHandler> faults = wb::ERRORSYS(std::move(errorServices));
  rt.installFaultHandler(faults.get());

  wb::MemVarsSink vars(rt.vars());
  wb::EntryRegistry registry;  // the screens register their entry functions here

  wb::kit::QtBeeper beeper;
  wb::codes::QtCodesUi codesUi;
  wb::codes::Codes codes(rt, codesUi, beeper);
  codesUi.attach(codes);
  wb::codes::registerCodeFunctions(codes);
  wb::codes::registerCodeEntries(codes, registry);

  wb::kit::QtWaitWindow waitWindow;
  wb::kit::SystemClock clock;
  wb::maint::QtMaintenanceDialogs maintenanceDialogs(rt);
  wb::maint::registerMaintenanceEntries(registry, rt, beeper, waitWindow, maintenanceDialogs, clock);

  wb::QtSettingsDialogs settingsDialogs(clock);
  wb::registerSettingsEntries(registry, rt, settingsDialogs.services());

  // Ticket printing and serial output, reached from the weighing screen and from templates.
  wb::kit::QtPrinterDirectory printers;
  wb::kit::QtPrintService printService(printers, beeper);
  wb::ticket::TicketServices ticketServices(printService, beeper);
  ticketServices.processEvents = [] { QCoreApplication::processEvents(); };
  wb::ticket::registerTicketFunctions(rt, ticketServices);
  wb::ticket::ScreenTicketOutput ticketOutput(rt, ticketServices);

  wb::reports::CodesLookup reportCodes(rt, codes);
  wb::reports::registerReportEntries(registry, rt, printService, &reportCodes, {});

  std::unique_ptr<wb::SerialPort> indicatorPort = wb::makePosixSerialPort();
  wb::weighing::registerWeighingEntries(registry, rt,
                                        wb::weighing::WeighingEntryServices{codes, clock, *indicatorPort, &ticketOutput});
  wb::TableUserDirectory users(rt);

  wb::ShellServices shell{vars,
                          messages,
                          registry,
                          users,
                          [&rt] {
                            rt.tables().closeAll();
                            rt.tables().select(1);
                          },
                          [&rt] {
                            // Privates first hide publics of the same name: release until none is left.
                            for (auto names = rt.vars().names(); !names.empty(); names = rt.vars().names())
                              for (const std::string& n : names) rt.vars().release(n);
                          },
                          {},
                          {}};
  const int code = wb::MAIN(wb::settingsPathFromArgs(argc, const_cast<const char* const*>(argv)), shell);
  rt.installFaultHandler(nullptr);
  return code;
}
