#include "program.h"

#include "app_functions.h"

#include <QCoreApplication>
#include <algorithm>

#include "codes/codes.h"
#include "codes/qt_codes_ui.h"
#include "errors/errorsys.h"
#include "kit/printing.h"
#include "kit/qt_services.h"
#include "kit/serial_port.h"
#include "maintenance/maintenance.h"
#include "maintenance/maintenance_dialogs.h"
#include "reports/codes_lookup.h"
#include "reports/register.h"
#include "shell/login_dialogs.h"
#include "shell/memvars_sink.h"
#include "shell/settings_entries.h"
#include "shell/startup.h"
#include "shell/user_table.h"
#include "ticket/screen_output.h"
#include "ticket/ticket_output.h"
#include "weighing/calc.h"
#include "weighing/weighing_entries.h"

namespace wb::app {

namespace {

ErrorServices errorServices(Runtime& rt, const ProgramOptions& options) {
  ErrorServices s;
  s.dialog = options.errorDialog;
  s.exitProcess = options.exitProcess;
  s.openTables = [&rt] { return rt.tables().describe(); };
  s.closeAllTables = [&rt] { rt.tables().closeAll(); };
  s.callStack = [&rt] { return rt.callStack().snapshot(); };
  // Classes in use: the classes of the objects the variables hold, in the
  // order of the variables; static variables: the variables that exist.
  s.classes = [&rt] {
    std::vector<std::string> out;
    for (const std::string& name : rt.vars().names()) {
      const Value* v = rt.vars().find(name);
      if (!v || !v->isObject() || !v->object()) continue;
      std::string cls = v->object()->className();
      if (!cls.empty() && std::find(out.begin(), out.end(), cls) == out.end()) out.push_back(std::move(cls));
    }
    return out;
  };
  s.staticVariables = [&rt] { return static_cast<long>(rt.vars().names().size()); };
  return s;
}

}  // namespace

// Members are made in order and destroyed in reverse, so every service
// outlives the registrations that point at it.
struct Program::Parts {
  explicit Parts(const ProgramOptions& options)
      : messages(options.messages ? *options.messages : qtMessages), faults(ERRORSYS(errorServices(rt, options))) {
    wire();
  }

  kit::QtMessageService qtMessages;
  MessageService& messages;
  Runtime rt{messages};
  std::unique_ptr<ErrorHandler> faults;
  MemVarsSink vars{rt.vars()};
  EntryRegistry registry;
  PermissionCheck permissions{vars, messages, rt.labels()};

  kit::QtBeeper beeper;
  kit::QtBusyCursor busyCursor;
  kit::QtWaitWindow waitWindow;
  kit::SystemClock clock;

  codes::QtCodesUi codesUi;
  codes::Codes codes{rt, codesUi, beeper};

  maint::QtMaintenanceDialogs maintenanceDialogs{rt};
  QtSettingsDialogs settingsDialogs{clock};

  kit::QtPrinterDirectory printers;
  kit::QtPrintService printService{printers, beeper};
  ticket::TicketServices ticketServices{printService, beeper};
  ticket::ScreenTicketOutput ticketOutput{rt, ticketServices};
  reports::CodesLookup reportCodes{rt, codes};

  std::unique_ptr<SerialPort> indicatorPort = makePosixSerialPort();
  TableUserDirectory users{rt};

  void wire() {
    // Every menu and tool-bar entry runs under a frame of the call stack.
    registry.setCallStack(&rt.callStack());
    // Dates read and written as dd/mm/yyyy; a two-digit year falls in 1970..2069.
    rt.eval().setDateFormat(DateFormat{"dd/mm/yyyy", 1970});
    rt.installFaultHandler(faults.get());
    rt.access().setBusySign(&busyCursor);

    codesUi.attach(codes);
    codes::registerCodeFunctions(codes);
    codes::registerCodeEntries(codes, registry);

    maint::registerMaintenanceEntries(registry, rt, beeper, waitWindow, maintenanceDialogs, clock);
    registerSettingsEntries(registry, rt, settingsDialogs.services());

    ticketServices.processEvents = [] { QCoreApplication::processEvents(); };
    ticket::registerTicketFunctions(rt, ticketServices);
    reports::registerReportEntries(registry, rt, printService, &reportCodes, [this] { printerSetup(); });

    // Formulas and templates may call the calculation; the weighing screen
    // refreshes its own displays, so the expression form touches none.
    registerWeighingFunctions(rt);
    weighing::registerWeighingEntries(registry, rt,
                                      weighing::WeighingEntryServices{codes, clock, *indicatorPort, &ticketOutput});

    // Last: every function the parts name, with the permission checks of
    // their menu entries in front of the guarded ones.
    auto dialogs = [this] { return DialogContext{rt.labels(), rt.tableFolder(), nullptr}; };
    app::registerApplicationFunctions(app::AppFunctionServices{
        rt, registry, permissions, *faults, vars, [dialogs] { return WELMESS(dialogs()); },
        [dialogs] { return FINISH(dialogs()); }});
  }
  ~Parts() {
    rt.access().setBusySign(nullptr);
    rt.installFaultHandler(nullptr);
  }

  // Printer SetUp (menu, tool bar, the report's Printer button): what is
  // chosen there serves the later jobs on that printer.
  void printerSetup() {
    printService.setUp(nullptr, rt.labels().label("MSUB1_PRINTER", "Printer SetUp"), rt.labels().label("MBUTT_OK", "OK"));
  }
};

Program::Program(ProgramOptions options) : parts_(std::make_unique<Parts>(options)) {}
Program::~Program() = default;

Runtime& Program::runtime() { return parts_->rt; }
EntryRegistry& Program::entries() { return parts_->registry; }

int Program::run(std::string_view varfile) {
  Runtime& rt = parts_->rt;
  ShellServices shell{parts_->vars,
                      parts_->messages,
                      parts_->registry,
                      parts_->users,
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
                      {},
                      [this] { parts_->printerSetup(); },
                      &rt.callStack()};
  return MAIN(varfile, shell);
}

}  // namespace wb::app
