// The I/O fault sweep of the operations an operator or supervisor starts.
// Each operation runs once on a fresh copy of a small installation to count
// the file-system calls N it makes; then once for every k = 1..N with the
// k-th call failing (EIO). After every run the files are looked at by an
// independent open: every index walks in key order and holds every row of
// its table once, every ticket has its lines, no row has a blank key, and
// each table holds the rows it held before the operation or those it holds
// after a run without fault; and the operator was shown exactly one message
// when the operation did not complete (none when it did, at most one in any
// case), with what was typed kept on the screen for a save that failed.
//
// Each operation is one row of a table; the whole sweep is bounded in time
// (WB_SWEEP_SECONDS, 240 by default), and prints N and what it found.
//
// NOT YET BUILT: this folder has no CMakeLists.txt, so the suite does not run
// it. It was written against the engine's file-system seam (io_faults.h) and
// falls back to a full disk (RLIMIT_FSIZE) without it; it has not been run
// to its end. To take it into the suite, rename CMakeLists.pending to
// CMakeLists.txt, run it, and mend or list what it finds.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "codes/credentials.h"
#include "codes/editors.h"
#if __has_include("data/dbf/io_faults.h")
#include "data/dbf/io_faults.h"
#define WB_SWEEP_ON_THE_SEAM 1
#endif
#include "support/disk_limit.h"
#include "data/dbf/key.h"
#include "data/dbf/ntx.h"
#include "reports/report_data.h"
#include "support/recorders.h"
#include "ticket/screen_output.h"
#include "weighing_screen/screen_fixture.h"

namespace wbtest {
namespace {

namespace fs = std::filesystem;

// The sizes of every file under a folder.
std::map<std::string, std::uintmax_t> fileSizes(const std::string& folder) {
  std::map<std::string, std::uintmax_t> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[fs::relative(e.path(), folder).string()] = e.file_size();
  return out;
}

// How the k-th case of an operation fails. On the engine's file-system seam
// the k-th file call of any kind fails with EIO (N: the calls of a run
// without fault). Without the seam the disk fills (RLIMIT_FSIZE): the cases
// are limits at the size each growing file had before the operation and
// halfway to its size after it.
class Injection {
 public:
  // A run without fault, to count the cases.
  void count(const std::function<void()>& act, const std::string& folder) {
#ifdef WB_SWEEP_ON_THE_SEAM
    (void)folder;
    wb::dbf::IoFaults counting;
    act();
    n_ = counting.total();
#else
    const auto before = fileSizes(folder);
    act();
    std::set<std::uintmax_t> limits;
    for (const auto& [name, size] : fileSizes(folder)) {
      auto it = before.find(name);
      if (it == before.end() || size <= it->second) continue;
      limits.insert(it->second);
      limits.insert(it->second + (size - it->second) / 2);
    }
    limits_.assign(limits.begin(), limits.end());
    n_ = static_cast<long>(limits_.size());
#endif
  }
  long cases() const { return n_; }
  // Runs the k-th case (1..cases()); true when some call failed.
  bool run(long k, const std::function<void()>& act) {
#ifdef WB_SWEEP_ON_THE_SEAM
    using wb::dbf::IoFault;
    wb::dbf::IoFaults faultAtK({IoFault{wb::dbf::IoCall::Write, k, IoFault::Fail, EIO, false, true}});
    act();
    return faultAtK.failed() > 0;
#else
    DiskLimit full(limits_[static_cast<std::size_t>(k - 1)]);
    act();
    return true;
#endif
  }
  static const char* kind() {
#ifdef WB_SWEEP_ON_THE_SEAM
    return "EIO at the k-th file call";
#else
    return "disk full at a limit";
#endif
  }

 private:
  long n_ = 0;
  std::vector<std::uintmax_t> limits_;
};

// ---------------------------------------------------------------- station

struct CountingPrints : kit::PrintService {
  struct Job : kit::PrintJob {
    Job() : PrintJob(180, 180, 1440, 1980) {}
    bool hasPrinter() const override { return true; }
    void end() override {}
  };
  std::unique_ptr<kit::PrintJob> begin(const std::string&, bool, const std::string&) override {
    return std::make_unique<Job>();
  }
};

struct NullPort : SerialPort {
  bool opened = false;
  bool open(std::string_view) override { return opened = true; }
  bool setLine(const LineSettings&) override { return opened; }
  std::string read(std::size_t) override { return {}; }
  bool write(std::string_view) override { return true; }
  void close() override { opened = false; }
  bool isOpen() const override { return opened; }
  std::string deviceName() const override { return opened ? "kept" : ""; }
};

// The code editors, password and permission dialogs, scripted.
struct ScriptedCodesUi : codes::CodesUi {
  std::function<void(codes::EditorController&)> editor;
  std::function<void(codes::PasswordController&)> password;
  void runPicker(codes::PickerController& p) override { p.opened(); }
  void runEditor(codes::EditorController& e) override {
    if (editor) editor(e);
  }
  void runPassword(codes::PasswordController& p) override {
    if (password) password(p);
  }
  void runPermission(codes::PermissionController&) override {}
  void showLegend() override {}
};

// One station over the installation in `folder`: its own runtime, tables and
// fake person and machine.
struct Station {
  explicit Station(const std::string& folder) : folder(folder) {
    rt.installFaultHandler(&faults);
    prepareRuntime(rt, folder);
    rt.vars().declarePublic("CDRV4", Value(folder));
    rt.vars().declarePublic("CBARCODE", Value("1,9600,N,8,1"));
    rt.vars().declarePublic("CPRINTER", Value("N"));
    services.makePort = [] { return std::make_unique<NullPort>(); };
    services.pause = [](double) {};
  }
  ~Station() {
    screen.reset();
    rt.tables().closeAll();
    rt.installFaultHandler(nullptr);
  }
  WeighingScreen& open() {
    screen = std::make_unique<WeighingScreen>(ScreenServices{rt, picker, weights, clock, &output}, 6);
    screen->ui = &searchUi;
    EXPECT_TRUE(screen->open());
    screen->TRDISP();
    return *screen;
  }
  void type(const char* f, const std::string& v) {
    screen->setText(f, v);
    EXPECT_TRUE(screen->leaveField(f)) << f;
  }
  // The messages the operator saw: boxes (not questions) and error dialogs.
  std::vector<std::string> told() const {
    std::vector<std::string> out;
    for (const auto& m : messages.shown)
      if (m.kind != "yesno") out.push_back(m.text);
    for (const auto& f : faults.faults) out.push_back("error dialog: " + f.description + " (" + f.fileName + ")");
    return out;
  }

  std::string folder;
  kit::FakeMessageService messages;
  Runtime rt{messages};
  DialogFaults faults{[this](bool on) { rt.tables().setNetErr(on); }};
  kit::FakeBeeper beeper;
  ScriptedCodesUi codesUi;
  codes::Codes codes{rt, codesUi, beeper, HashCost::Minimal};
  CodesPicker picker{codes};
  FakeWeights weights;
  kit::FakeClock clock;
  CountingPrints prints;
  ticket::TicketServices services{prints, beeper};
  ticket::ScreenTicketOutput output{rt, services};
  FakeSearchUi searchUi;
  std::unique_ptr<WeighingScreen> screen;
  bool reportBuilt = false;
};

// ---------------------------------------------------------------- the files

struct TableSpec {
  const char* name;
  const char* key;
};
const TableSpec kTables[] = {{"WData", "dtos(date)+time+ticket"}, {"Detail", "indent"}, {"Cartype", "code"},
                             {"Userlist", "code"}};

struct Look {
  std::map<std::string, long> rows;  // table -> rows
  std::vector<std::string> problems;
};

// An independent look at the files: its own runtime and opens.
Look lookAt(const std::string& folder) {
  Look look;
  kit::FakeMessageService quiet;
  Runtime rt(quiet);
  RecordingFaults faults;
  rt.installFaultHandler(&faults);
  auto problem = [&](const std::string& p) { look.problems.push_back(p); };
  std::set<std::string> ticketKeys;
  std::map<std::string, long> linesOf;
  for (const TableSpec& t : kTables) {
    rt.tables().closeAll();
    if (!rt.access().OPEN(folder, t.name, t.key, false, t.name, t.name)) {
      problem(std::string(t.name) + " does not open");
      continue;
    }
    dbf::Area& a = rt.tables().current();
    const dbf::KeyFn fn = rt.compileKey(t.key);
    const long n = a.recCount();
    look.rows[t.name] = n;
    std::vector<long> seen;
    std::string previous;
    for (a.goTop(); !a.eof(); a.skip(1)) {
      const std::string k = dbf::keyBytes(rt.tables().withCurrent(a, fn));
      if (k < previous) problem(std::string(t.name) + ": the index is out of key order");
      previous = k;
      seen.push_back(a.recNo());
    }
    std::sort(seen.begin(), seen.end());
    std::vector<long> all;
    for (long r = 1; r <= n; ++r) all.push_back(r);
    if (seen != all)
      problem(std::string(t.name) + ": the index walk gives " + std::to_string(seen.size()) + " rows of " +
              std::to_string(n));
    long entries = 0;
    if (const std::string c = a.controllingIndex()->check(&entries); !c.empty())
      problem(std::string(t.name) + ": " + c);
    for (long r = 1; r <= n; ++r) {
      a.goTo(r);
      if (std::string(t.name) == "WData") {
        const std::string key = ticketKeyOf(a);
        if (key.find_first_not_of(' ') == std::string::npos) problem("WData: a row with a blank key");
        if (!a.deleted()) ticketKeys.insert(key);
      } else if (std::string(t.name) == "Detail") {
        const std::string indent = a.getChar(a.fieldIndex("INDENT"));
        if (indent.find_first_not_of(' ') >= static_cast<std::size_t>(kTicketKeyWidth))
          problem("Detail: a row with a blank ticket key");
        ++linesOf[indent.substr(0, kTicketKeyWidth)];
      } else if (trimBlanks(a.getChar(a.fieldIndex("CODE"))).empty()) {
        problem(std::string(t.name) + ": a row with a blank code");
      }
    }
  }
  for (const std::string& key : ticketKeys)
    if (linesOf[key] == 0) problem("ticket " + key + " has no line");
  for (const FaultRecord& f : faults.faults) problem("fault on looking: " + f.description);
  return look;
}

// ---------------------------------------------------------------- operations

struct Operation {
  const char* name;
  // Brings the station to the moment before the operation (not counted).
  std::function<void(Station&)> prepare;
  // The operation itself, made under the fault plan.
  std::function<void(Station&)> act;
  // After a run whose tables are as before: the entry is still on the screen.
  std::function<bool(Station&)> entryKept;
};

void fillNewTicket(Station& s) {
  WeighingScreen& w = s.open();
  w.pressButton(kAdd);
  s.type("CIDCODE", "SWEEP");
  s.type("CCARTYPE", "PU");
  s.type("CCOMPANY", "ACME");
  s.type("CSUBCON", "SELF");
  s.type("CPRODUCT", "ROCK");
  s.weights.weights = {21000, 7000};
  w.pressButton(kGross);
  w.pressButton(kTare);
}

std::vector<Operation> operations() {
  auto save = [](Station& s) { s.screen->pressButton(kSave); };
  auto inStep = [](int step) {
    return [step](Station& s) { return s.screen && s.screen->step() == step && s.screen->buttonEnabled(kSave); };
  };
  auto none = std::function<bool(Station&)>{};
  return {
      {"ticket save, new ticket", fillNewTicket, save, inStep(1)},
      {"ticket save, edit",
       [](Station& s) {
         WeighingScreen& w = s.open();
         w.pressButton(kEdit);
         s.type("CREMARK1", "edited");
         s.weights.weights = {16000};
         w.pressButton(kGross);
       },
       save, inStep(2)},
      {"ticket save, appended line",
       [](Station& s) {
         WeighingScreen& w = s.open();
         w.pressButton(kAppendLine);
         s.type("CPRODUCT", "SAND");
         s.weights.weights = {9000, 3000};
         w.pressButton(kGross);
         w.pressButton(kTare);
       },
       save, inStep(3)},
      {"ticket save, edited line",
       [](Station& s) {
         WeighingScreen& w = s.open();
         // The shown ticket's second line is the current one.
         w.lineBrowse().goBottom();
         w.lineRowChanged();
         w.pressButton(kEdit);
         s.type("CPRODUCT", "SAND");
         s.weights.weights = {8500};
         w.pressButton(kGross);
       },
       save, inStep(2)},
      {"delete a ticket",
       [](Station& s) {
         s.open();
         s.messages.answers = {true};
       },
       [](Station& s) { s.screen->pressButton(kDelete); }, none},
      {"recall a ticket",
       [](Station& s) {
         s.open().pressButton(kTop);  // the first ticket is deleted
         s.messages.answers = {true};
       },
       [](Station& s) { s.screen->pressButton(kDelete); }, none},
      {"erase a line",
       [](Station& s) {
         s.open();
         s.messages.answers = {true};
       },
       [](Station& s) { s.screen->pressButton(kEraseLine); }, none},
      {"recall a line",
       [](Station& s) {
         WeighingScreen& w = s.open();
         w.pressButton(kBack);  // the middle ticket: its first line is erased
         s.messages.answers = {true};
       },
       [](Station& s) { s.screen->pressButton(kEraseLine); }, none},
      {"ticket print (counter)", [](Station& s) { s.open(); },
       [](Station& s) { s.screen->pressButton(kPrint); }, none},
      {"serial output", [](Station& s) { s.open(); }, [](Station& s) { s.screen->lineActivated(); }, none},
      {"the counter", [](Station& s) { s.open(); }, [](Station& s) { (void)s.rt.access().CONSEC(); }, none},
      {"code add",
       [](Station& s) {
         ASSERT_TRUE(s.rt.access().OPEN(s.folder, "Cartype", "code", false, "Cartype", "Cartype"));
         s.codesUi.editor = [](codes::EditorController& e) {
           e.setValue("CODE", "NEWCODE");
           e.setValue("NAME", "New vehicle");
           e.save();
         };
       },
       [](Station& s) { s.codes.CEDIT(nullptr, true, 1); }, none},
      {"code edit",
       [](Station& s) {
         ASSERT_TRUE(s.rt.access().OPEN(s.folder, "Cartype", "code", false, "Cartype", "Cartype"));
         s.rt.tables().current().goTop();
         s.codesUi.editor = [](codes::EditorController& e) {
           e.setValue("NAME", "Renamed");
           e.save();
         };
       },
       [](Station& s) { s.codes.CEDIT(nullptr, false, 1); }, none},
      {"code delete",
       [](Station& s) {
         ASSERT_TRUE(s.rt.access().OPEN(s.folder, "Cartype", "code", false, "Cartype", "Cartype"));
         s.rt.tables().current().goTop();
         s.messages.answers = {true};
       },
       [](Station& s) { s.codes.CDELETE(nullptr, 1, ""); }, none},
      {"password change",
       [](Station& s) {
         ASSERT_TRUE(s.rt.access().OPEN(s.folder, "Userlist", "code", false, "Userlist", "Userlist"));
         s.rt.tables().current().goTop();
       },
       [](Station& s) {
         codes::PasswordController p(s.codes);
         p.oldPassword = "SECRET";
         p.newPassword = "NEWPW1";
         p.confirm = "NEWPW1";
         ASSERT_FALSE(p.save().has_value());
         p.finish();
       },
       none},
      {"report build",
       [](Station& s) {
         auto& v = s.rt.vars();
         for (const char* t : {"Cartype", "Company", "Product", "Subcon"})
           ASSERT_TRUE(s.rt.access().OPEN(s.folder, t, "code", false, t, t, t));
         ASSERT_TRUE(s.rt.access().OPEN(s.folder, "Detail", "indent", false, "Detail", "Detail", "Detail"));
         ASSERT_TRUE(s.rt.access().OPEN(s.folder, "WData", "dtos(date)+time+ticket", false, "WData", "WData", "WData"));
         v.declarePublic("CFORM", Value("2"));
         v.declarePublic("CREPCODE", Value("DAILY"));
         v.declarePublic("CTICBEG", Value("0000000000"));
         v.declarePublic("CTICEND", Value("9999999999"));
         for (const char* n : {"CCARBEG", "CCOMBEG", "CPROBEG", "CSUBBEG"}) v.declarePublic(n, Value(std::string(40, ' ')));
         for (const char* n : {"CCAREND", "CCOMEND", "CPROEND", "CSUBEND"}) v.declarePublic(n, Value("ZZZZ"));
         v.declarePublic("CIDCBEG", Value(std::string(100, ' ')));
         v.declarePublic("CIDCEND", Value(std::string(60, '\xff')));
         v.declarePublic("CDAYBEG", Value(stod("20170101")));
         v.declarePublic("CDAYEND", Value(stod("20171231")));
         v.declarePublic("CTIMBEG", Value("00:00:00"));
         v.declarePublic("CTIMEND", Value("24:00:00"));
         v.declarePublic("CFCOND", Value(""));
         v.declarePublic("CINDEX", Value("INDENT"));
         v.declarePublic("CFILE", Value(""));
       },
       [](Station& s) {
         reports::ReportData data(s.rt);
         s.reportBuilt = data.build();
       },
       none},
  };
}

// ---------------------------------------------------------------- the sweep

class IoSweep : public ScreenTest {
 protected:
  IoSweep() {
    // Three tickets: the first deleted, the middle one with its first line
    // erased, the last with two lines; ticket and serial templates.
    WeighingScreen& s = open();
    messages.answers = {true, true};
    clock.time = {7, 0, 0};
    addTicket("FIRST", 11000, 3000);
    s.pressButton(kDelete);
    clock.time = {8, 0, 0};
    addTicket("MIDDLE", 12000, 3000);
    addLine("ROCK", 6000, 1000);
    s.lineBrowse().goTop();
    s.lineRowChanged();
    s.pressButton(kEraseLine);
    clock.time = {9, 0, 0};
    addTicket("LAST", 13000, 3000);
    addLine("ROCK", 7000, 1000);
    screen.reset();
    rt.tables().closeAll();
    std::ofstream(folder + "TICKET.txt") << "";
    std::ofstream(folder + "Ticket.Bar") << "\"LINE\"\n";
    pristine = dir.str() + "_pristine";
    fs::remove_all(pristine);
    fs::copy(dir.str(), pristine, fs::copy_options::recursive);
  }
  ~IoSweep() override {
    std::error_code ec;
    fs::remove_all(pristine, ec);
    fs::remove_all(dir.str() + "_run", ec);
  }

  std::string freshCopy() {
    const std::string run = dir.str() + "_run";
    fs::remove_all(run);
    fs::copy(pristine, run, fs::copy_options::recursive);
    return run + "/";
  }

  std::string pristine;
};

TEST_F(IoSweep, EveryOperationFailingAtEachFileCallLeavesTheTablesWholeAndTellsOnce) {
  double budget = 240;
  if (const char* s = std::getenv("WB_SWEEP_SECONDS")) budget = std::atof(s);
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  const Look before = lookAt(pristine + "/");
  ASSERT_TRUE(before.problems.empty()) << ::testing::PrintToString(before.problems);

  for (const Operation& op : operations()) {
    SCOPED_TRACE(op.name);
    // A run without fault: N, and the tables after.
    long n = 0;
    Look after;
    Injection injection;
    {
      const std::string f = freshCopy();
      Station s(f);
      op.prepare(s);
      injection.count([&] { op.act(s); }, f);
      n = injection.cases();
      EXPECT_TRUE(s.told().empty()) << ::testing::PrintToString(s.told());
      s.screen.reset();
      s.rt.tables().closeAll();
      after = lookAt(f);
      EXPECT_TRUE(after.problems.empty()) << ::testing::PrintToString(after.problems);
    }
    long failedRuns = 0, asBefore = 0, silentFailures = 0;
    std::vector<std::string> found;
    long k = 1;
    for (; k <= n && elapsed() < budget; ++k) {
      const std::string f = freshCopy();
      Station s(f);
      op.prepare(s);
      const bool failed = injection.run(k, [&] { op.act(s); });
      const std::vector<std::string> told = s.told();
      const bool kept = op.entryKept && op.entryKept(s);
      s.screen.reset();
      s.rt.tables().closeAll();
      const Look look = lookAt(f);
      std::string what = "k=" + std::to_string(k) + ": ";
      for (const std::string& p : look.problems) found.push_back(what + p);
      bool isBefore = true, isAfter = true;
      for (const auto& [table, rows] : look.rows) {
        isBefore = isBefore && rows == before.rows.at(table);
        isAfter = isAfter && rows == after.rows.at(table);
      }
      if (!isBefore && !isAfter) found.push_back(what + "row counts neither as before nor as after");
      if (told.size() > 1) found.push_back(what + std::to_string(told.size()) + " messages: " + told[0] + " / " + told[1]);
      failedRuns += failed ? 1 : 0;
      if (isBefore && !isAfter) {
        ++asBefore;
        if (told.empty()) {
          ++silentFailures;
          found.push_back(what + "the operation did not complete and nothing was shown");
        }
        if (op.entryKept && !kept) found.push_back(what + "the entry was not kept on the screen");
      }
    }
    std::printf("[sweep %s] %-28s N=%4ld swept=%4ld runs-with-a-failure=%4ld ended-as-before=%4ld findings=%zu\n", Injection::kind(), op.name, n,
                k - 1, failedRuns, asBefore, found.size());
    for (std::size_t i = 0; i < found.size() && i < 10; ++i) ADD_FAILURE() << op.name << " " << found[i];
    EXPECT_EQ(k - 1, n) << "the sweep ran out of time at " << op.name;
  }
}

}  // namespace
}  // namespace wbtest
