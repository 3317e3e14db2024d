/*
 * Runs ErrorHandler against recording fakes and checks which faults it answers silently, which it
 * shows, what it logs and how it ends the program. Harness wires the ErrorServices hooks to
 * recorders: table close, resource release and exit push onto events, the call stack and clock are
 * fixed, and the loop flag is set per test. handle takes a FaultRecord, may write the log into the
 * folder from SETERRORPATH, and may show the FakeDialog an ErrorDialogModel. It then either
 * returns a FaultAnswer or runs close, release and exit in that order. Nested faults, throwing
 * queries and the settings calls are checked separately.
 */
#include "errors/error_handler.h"

#include <gtest/gtest.h>

#include "support.h"

using namespace wb;
using wbtest::FakeDialog;
using wbtest::readFile;
using wbtest::TempDir;

namespace {

// A handler over fakes that record what it does, writing its log in a temp folder.
struct Harness {
  TempDir dir;
  std::shared_ptr<FakeDialog> dialog = std::make_shared<FakeDialog>();
  // Codes given to exitProcess. The fake records them instead of ending, so handle still returns
  // after an exit and its answer can be checked.
  std::vector<int> exits;
  std::vector<std::string> events;  // closeAllTables, releaseResources, exit, action
  // True by default, so a Retry answer can be returned unless a test clears it.
  bool loopRunning = true;
  std::unique_ptr<ErrorHandler> handler;

  Harness() {
    ErrorServices s;
    s.closeAllTables = [this] { events.push_back("close"); };
    s.releaseResources = [this] { events.push_back("release"); };
    s.messageLoopRunning = [this] { return loopRunning; };
    // Two fixed frames, innermost first, from which the dialog model's stack lines are built.
    s.callStack = [] {
      return std::vector<CallFrame>{{"SAVE", "process.cpp", 40, {}, {}}, {"MAIN", "kovra.cpp", 9, {}, {}}};
    };
    // A fixed clock, so the log's time line can be matched exactly.
    s.now = [] { return LocalTime{2026, 12, 14, 9, 5, 7}; };
    s.dialog = dialog;
    s.exitProcess = [this](int code) {
      exits.push_back(code);
      events.push_back("exit");
    };
    handler = std::make_unique<ErrorHandler>(std::move(s));
    // The folder ends in a separator, so logPath is the folder plus the file name.
    handler->SETERRORPATH({FaultArg{'C', dir.folder(), 0}});
  }
  std::string logPath() const { return dir.folder() + "error.log"; }
  bool logExists() const { return std::filesystem::exists(logPath()); }
};

// Sets only the fields handle branches on; every other field keeps its default.
FaultRecord fault(int gen, int os, bool canRetry, bool canDefault, std::string desc = "fault") {
  FaultRecord f;
  f.genCode = gen;
  f.osCode = os;
  f.canRetry = canRetry;
  f.canDefault = canDefault;
  f.description = std::move(desc);
  return f;
}

}  // namespace

// Each row is a fault, the operator's choice and the loop state, followed by the expected answer,
// whether the dialog and log appear and whether the program ends. The first four rows are answered
// Default silently, even with Quit chosen. The sharing and append-lock faults are shown once
// Default is not offered. A choice the fault does not offer, Escape or close, Quit, or Retry with
// no loop running all end the program and answer Default.
TEST(ErrorHandler, FaultInActionOut) {
  using C = DialogChoice;
  using A = FaultAnswer;
  struct Case {
    const char* name;
    FaultRecord fault;
    C choice;
    bool loop;
    A answer;
    bool shown, ended;
  } cases[] = {
      {"zero divisor", fault(gencode::ZeroDiv, 0, false, false), C::Quit, true, A::Default, false, false},
      {"open, sharing", fault(gencode::Open, 32, true, true), C::Quit, true, A::Default, false, false},
      {"open, access", fault(gencode::Open, 5, true, true), C::Quit, true, A::Default, false, false},
      {"append lock", fault(gencode::AppendLock, 0, true, true), C::Quit, true, A::Default, false, false},
      {"open, missing file", fault(gencode::Open, 2, true, true), C::Default, true, A::Default, true, false},
      {"open, sharing, no default", fault(gencode::Open, 32, true, false), C::Retry, true, A::Retry, true, false},
      {"append lock, no default", fault(gencode::AppendLock, 0, false, false), C::Quit, true, A::Default, true, true},
      {"retry in a loop", fault(gencode::Write, 0, true, false), C::Retry, true, A::Retry, true, false},
      {"retry outside any loop", fault(gencode::Write, 0, true, false), C::Retry, false, A::Default, true, true},
      {"esc or close box", fault(gencode::Write, 0, true, true), C::None, true, A::Default, true, true},
      {"quit", fault(gencode::Arg, 0, true, true), C::Quit, true, A::Default, true, true},
      {"default", fault(gencode::Arg, 0, false, true), C::Default, false, A::Default, true, false},
      {"retry not offered", fault(gencode::Arg, 0, false, true), C::Retry, true, A::Default, true, true},
      {"default not offered", fault(gencode::Arg, 0, true, false), C::Default, true, A::Default, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.dialog->choice = c.choice;
    h.loopRunning = c.loop;
    EXPECT_EQ(h.handler->handle(c.fault), c.answer);
    EXPECT_EQ(h.dialog->shown.size(), c.shown ? 1u : 0u);
    // The log is written exactly when the dialog is shown, so its existence follows shown.
    EXPECT_EQ(h.logExists(), c.shown);
    if (c.ended) {
      // An ended run calls the three services in this fixed order, and exit gets code 1.
      EXPECT_EQ(h.events, (std::vector<std::string>{"close", "release", "exit"}));
      EXPECT_EQ(h.exits, std::vector<int>{1});
    } else {
      EXPECT_TRUE(h.exits.empty());
      EXPECT_TRUE(h.events.empty());
    }
  }
}

// onShow reads the log while the dialog is open, so what it sees proves the file was complete
// before show was called. The error line joins subsystem, sub code, description and operation, and
// the time line comes from the harness clock.
TEST(ErrorHandler, LogIsWrittenBeforeTheDialogOpens) {
  Harness h;
  h.dialog->choice = DialogChoice::Default;
  std::string seen;
  h.dialog->onShow = [&](const ErrorDialogModel& m) { seen = readFile(m.logPath); };
  FaultRecord f = fault(gencode::Arg, 0, true, true, "Argument error");
  f.subsystem = "BASE";
  f.subCode = 1081;
  f.operation = "+";
  h.handler->handle(f);
  ASSERT_EQ(h.dialog->shown.size(), 1u);
  const ErrorDialogModel& m = h.dialog->shown[0];
  EXPECT_EQ(m.logPath, h.logPath());
  EXPECT_EQ(m.logName, "error.log");
  EXPECT_EQ(m.errorLine, "   Error description: Error BASE/1081  Argument error: +\r\n");
  EXPECT_EQ(m.stackLines, (std::vector<std::string>{"   Called from: process.cpp => SAVE( 40 )",
                                                     "   Called from: kovra.cpp => MAIN( 9 )"}));
  EXPECT_TRUE(m.canRetry);
  EXPECT_TRUE(m.canDefault);
  EXPECT_NE(seen.find(m.errorLine), std::string::npos);
  EXPECT_NE(seen.find("   Error occurred at: 14/12/2026, 09:05:07\r\n"), std::string::npos);
}

// A repair the engine made is kept in the log and asks nothing of the
// operator; a warning that cannot be defaulted is shown as any fault is.
TEST(ErrorHandler, ARepairWarningIsLoggedWithoutADialog) {
  // Severity 1 is logged as a Warning, and with Default offered it is answered without the dialog.
  // The expected text names DBFNTX with code 0 although the fault sets no subsystem.
  Harness h;
  h.dialog->choice = DialogChoice::Quit;
  FaultRecord f = fault(gencode::Corruption, 0, false, true, "Repaired WData.dbf: record 9");
  f.severity = 1;
  EXPECT_EQ(h.handler->handle(f), FaultAnswer::Default);
  EXPECT_TRUE(h.dialog->shown.empty());
  EXPECT_TRUE(h.exits.empty());
  EXPECT_NE(readFile(h.logPath()).find("Warning DBFNTX/0  Repaired WData.dbf: record 9"), std::string::npos)
      << readFile(h.logPath());
  // The same warning without Default now goes to the dialog.
  f.canDefault = false;
  h.handler->handle(f);
  EXPECT_EQ(h.dialog->shown.size(), 1u);
}

// Each handle rewrites the log whole, so the first fault's text is gone after the second.
TEST(ErrorHandler, TwoFaultsLeaveOnlyTheSecondLog) {
  Harness h;
  h.dialog->choice = DialogChoice::Default;
  h.handler->handle(fault(gencode::Arg, 0, false, true, "first fault"));
  h.handler->handle(fault(gencode::Arg, 0, false, true, "second fault"));
  std::string log = readFile(h.logPath());
  EXPECT_EQ(log.find("first fault"), std::string::npos);
  EXPECT_NE(log.find("second fault"), std::string::npos);
}

// The path names a folder that does not exist; the failed write must neither stop the dialog nor
// end the program.
TEST(ErrorHandler, UnwritableLogStillShowsTheDialog) {
  Harness h;
  h.handler->SETERRORPATH({FaultArg{'C', h.dir.folder() + "no/such/folder/", 0}});
  h.dialog->choice = DialogChoice::Default;
  EXPECT_EQ(h.handler->handle(fault(gencode::Arg, 0, false, true)), FaultAnswer::Default);
  EXPECT_EQ(h.dialog->shown.size(), 1u);
  EXPECT_TRUE(h.exits.empty());
}

// The action receives the log path and the fault. After Quit, events shows it running before the
// three shutdown steps.
TEST(ErrorHandler, PostErrorActionRunsAfterTheDialogAndBeforeTheEnd) {
  Harness h;
  std::string actionPath;
  h.handler->SETPOSTERRORACTION([&](const std::string& path, const FaultRecord& f) {
    actionPath = path;
    h.events.push_back("action:" + f.description);
  });
  h.dialog->choice = DialogChoice::Quit;
  h.handler->handle(fault(gencode::Arg, 0, false, false, "bad"));
  EXPECT_EQ(actionPath, h.logPath());
  EXPECT_EQ(h.events, (std::vector<std::string>{"action:bad", "close", "release", "exit"}));
  // Given nothing, the action stays; the old one comes back.
  EXPECT_TRUE(static_cast<bool>(h.handler->SETPOSTERRORACTION()));
}

// Under the dialog, a silent kind of fault is still answered Default quietly. A fault that would
// need a dialog ends the program instead: nested comes back Default, exit is called once with 1,
// one dialog is shown and the nested fault is not in the log.
TEST(ErrorHandler, FaultWhileTheDialogIsOpenEndsTheProgramWithoutASecondDialog) {
  Harness h;
  FaultAnswer nested = FaultAnswer::Retry;
  h.dialog->choice = DialogChoice::Default;
  h.dialog->onShow = [&](const ErrorDialogModel&) {
    // A silent case still stays silent under the dialog.
    EXPECT_EQ(h.handler->handle(fault(gencode::ZeroDiv, 0, false, false)), FaultAnswer::Default);
    EXPECT_TRUE(h.exits.empty());
    nested = h.handler->handle(fault(gencode::Arg, 0, true, true, "nested"));
  };
  h.handler->handle(fault(gencode::Arg, 0, false, true, "outer"));
  EXPECT_EQ(nested, FaultAnswer::Default);
  EXPECT_EQ(h.dialog->shown.size(), 1u);
  EXPECT_EQ(h.exits, std::vector<int>{1});
  EXPECT_EQ(readFile(h.logPath()).find("nested"), std::string::npos);
}

// A fresh handler replaces the harness one so that closeAllTables can raise a fault during
// shutdown. The nested handle does not run closeAllTables again, since closes stays 1, but it does
// call exit. The fake then records two exit codes.
TEST(ErrorHandler, FaultWhileClosingTablesDoesNotRecurse) {
  Harness h;
  int closes = 0;
  ErrorServices s;
  s.dialog = h.dialog;
  s.closeAllTables = [&] {
    ++closes;
    h.handler->handle(fault(gencode::Close, 0, false, false, "close failed"));
  };
  s.exitProcess = [&](int code) { h.exits.push_back(code); };
  h.handler = std::make_unique<ErrorHandler>(std::move(s));
  h.handler->SETERRORPATH({FaultArg{'C', h.dir.folder(), 0}});
  h.handler->handle(fault(gencode::Arg, 0, false, false));
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(h.dialog->shown.size(), 1u);
  EXPECT_EQ(h.exits, (std::vector<int>{1, 1}));
}

TEST(ErrorHandler, SettingsChangeOnlyWithOneTextArgument) {
  Harness h;
  ErrorHandler& e = *h.handler;
  EXPECT_EQ(e.SETERRORFILENAME(), "error.log");
  EXPECT_EQ(e.SETERRORFILENAME({FaultArg{'N', "5", 0}}), "error.log");
  EXPECT_EQ(e.SETERRORFILENAME({FaultArg{'C', "a.log", 0}, FaultArg{'C', "b.log", 0}}), "error.log");
  EXPECT_EQ(e.SETERRORFILENAME({FaultArg{'C', "fault.txt", 0}}), "error.log");
  EXPECT_EQ(e.SETERRORFILENAME(), "fault.txt");
  EXPECT_EQ(e.logPath(), h.dir.folder() + "fault.txt");

  ErrorHandler fresh{ErrorServices{}};
  EXPECT_EQ(fresh.SETERRORPATH(), ".\\");
  EXPECT_EQ(fresh.logPath(), "./error.log");
  EXPECT_EQ(fresh.SETERRORPATH({FaultArg{'L', ".T.", 0}}), ".\\");
  EXPECT_EQ(fresh.SETERRORPATH(), ".\\");
}

// openTables throws a standard exception and machineInfo throws bad_alloc. handle still answers
// and logs, with the databases section left empty and Classes following at once.
TEST(ErrorHandler, QueriesThatThrowGiveEmptyFigures) {
  TempDir dir;
  auto dialog = std::make_shared<FakeDialog>(DialogChoice::Default);
  ErrorServices s;
  s.dialog = dialog;
  s.openTables = []() -> std::vector<AreaInfo> { throw std::runtime_error("engine busy"); };
  s.machineInfo = []() -> MachineInfo { throw std::bad_alloc(); };
  ErrorHandler e(std::move(s));
  e.SETERRORPATH({FaultArg{'C', dir.folder(), 0}});
  EXPECT_EQ(e.handle(fault(gencode::Arg, 0, false, true)), FaultAnswer::Default);
  std::string log = readFile(dir.folder() + "error.log");
  EXPECT_NE(log.find("DataBases in use\r\n================\r\n\r\nClasses"), std::string::npos);
}
