#pragma once
// An installation in a temp folder for the maintenance tests: table folder
// (CDRV1) with the six code tables, program folder (CDRV2) with the ticket
// tables, backup folder (CDRV3), and a runtime with fake services.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "data/dbf/default_fault_handler.h"
#include "data/dbf/key.h"
#include "data/dbf/ntx.h"
#include "data/dbf/paths.h"
#include "data/runtime.h"
#include "dbf/tmpdir.h"
#include "kit/fakes.h"
#include "support/child_process.h"
#include "support/forked_run.h"
#include "maintenance/maintenance.h"
#include "weighing/ticket_tables.h"


namespace wbtest {

// Records every fault that is not one of the silent network cases, which the
// program's handler settles without a trace.
struct MaintFaults : wb::FaultHandler {
  explicit MaintFaults(wb::dbf::Workspace& ws) : ws(ws) {}
  wb::FaultAnswer handle(const wb::FaultRecord& f) override {
    if (!wb::dbf::isSilentNetFault(f)) {
      faults.push_back(f);
      if (log) log->push_back({"fault", f.description + " (" + f.fileName + ")", f.operation});
    }
    return wb::FaultAnswer::Default;
  }
  wb::dbf::Workspace& ws;
  std::vector<wb::FaultRecord> faults;
  // When set, every fault is also put among the messages shown, in the order
  // the operator would see them.
  std::vector<wb::kit::FakeMessageService::Shown>* log = nullptr;
};

struct FakeDialogs : wb::maint::MaintenanceDialogs {
  // Index dialog: which boxes to untick, and whether OK is pressed.
  std::set<int> untick;
  bool indexOk = true;
  std::vector<std::string> statuses;
  // Range dialogs: the values typed and whether OK is pressed.
  wb::maint::RangeForm typed;
  bool rangeOk = true;
  std::vector<std::string> opened;  // which dialogs were shown
  wb::maint::RangeForm shownWith;   // the form as the dialog received it

  explicit FakeDialogs(wb::Runtime& rt) : rt(rt) {}
  std::vector<std::string> indexObjects;  // classes of ODLG and OSAY while the index dialog is open
  void indexDialog(wb::maint::IndexDialogHooks& hooks, const std::function<void()>& ok) override {
    opened.push_back("index");
    for (const char* n : {"ODLG", "OSAY"})
      indexObjects.push_back(rt.vars().exists(n) && rt.vars().get(n).isObject() ? rt.vars().get(n).object()->className()
                                                                              : std::string("none"));
    hooks.onStatus = [this](const std::string& s) { statuses.push_back(s); };
    for (int n : untick) rt.vars().setLogical("LTRUS" + std::to_string(n), false);
    if (indexOk) ok();
  }
  bool range(const char* which, wb::maint::RangeForm& form) {
    opened.push_back(which);
    shownWith = form;
    if (!rangeOk) return false;
    form = typed;
    return true;
  }
  bool backupDialog(wb::maint::RangeForm& f) override { return range("backup", f); }
  bool deleteDialog(wb::maint::RangeForm& f) override { return range("delete", f); }
  bool restoreDialog(wb::maint::RangeForm& f) override { return range("restore", f); }
  wb::Runtime& rt;
};

// A station process that keeps one table open (and, given a record number,
// that record locked until release()) until the test ends.
class Holder {
 public:
  explicit Holder(const std::string& table, long record = 0) : child_(args(table, record)) {
    const std::string l = child_.line();
    ready_ = l == "open" || l == "locked";
  }
  bool ready() const { return ready_; }
  // Lets go of the record lock; true once the station has done so.
  bool release() { return child_.send("go") && child_.line() == "released"; }

 private:
  static std::vector<std::string> args(const std::string& table, long record) {
    std::vector<std::string> a{WB_HOLDER_EXE, table};
    if (record > 0) a.push_back(std::to_string(record));
    return a;
  }
  wbtest::ChildProcess child_;
  bool ready_ = false;
};

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Ticket {
  std::string date;  // YYYYMMDD
  std::string time;
  std::string number;
  int lines = 1;
  bool marked = false;
  std::set<int> markedLines;
  double gross = 1000;
};

class MaintFixture : public ::testing::Test {
 protected:
  MaintFixture() {
    tables = dir.str() + "/tables/";
    program = dir.str() + "/program/";
    backup = dir.str() + "/backup/";
    for (const auto& f : {tables, program, backup}) std::filesystem::create_directories(f);
    rt.installFaultHandler(&faults);
    rt.vars().declarePublic("CDRV1", wb::Value(tables));
    rt.vars().declarePublic("CDRV2", wb::Value(program));
    rt.vars().declarePublic("CDRV3", wb::Value(backup));
    // Every timed wait sees a second pass at each look at the clock, so a
    // 5-second retry gives up after a few tries instead of 5 real seconds.
    rt.access().setClock([this] { return fakeSeconds += 1.0; });
    clock.date = {2024, 3, 15};
    EXPECT_TRUE(wb::createTicketTables(rt.tables(), program));
    const std::vector<wb::dbf::FieldDef> simple{{"CODE", 'C', 10, 0}, {"NAME", 'C', 40, 0}, {"REMARKS", 'C', 40, 0}};
    for (const char* t : {"Cartype", "PRODUCT", "Subcon", "RepList"}) makeCodeTable(t, simple);
    makeCodeTable("COMPANY", {{"CODE", 'C', 10, 0}, {"NAME", 'C', 40, 0}, {"ADDR1", 'C', 40, 0}, {"ADDR2", 'C', 40, 0},
                              {"PLACE1", 'C', 40, 0}, {"PLACE2", 'C', 40, 0}, {"REMARKS", 'C', 40, 0}});
    makeCodeTable("Userlist", {{"CODE", 'C', 6, 0}, {"NAME", 'C', 40, 0}, {"PASS_W", 'C', 64, 0}, {"TRUSTEE", 'C', 40, 0}});
  }
  ~MaintFixture() override {
    rt.tables().closeAll();
    rt.installFaultHandler(nullptr);
    std::error_code ec;
    if (!saved_.empty()) std::filesystem::remove_all(saved_, ec);
  }

  // Keeps a copy of the installation as it is now; `resetToSaved` puts it
  // back (before each fault or kill of a sweep). The copy goes with the test.
  void saveInstallation() {
    rt.tables().closeAll();
    saved_ = dir.str() + "_saved";
    std::filesystem::remove_all(saved_);
    std::filesystem::copy(dir.str(), saved_, std::filesystem::copy_options::recursive);
  }
  void resetToSaved() {
    rt.tables().closeAll();
    std::filesystem::remove_all(dir.str());
    std::filesystem::copy(saved_, dir.str(), std::filesystem::copy_options::recursive);
  }

  void makeCodeTable(const std::string& name, const std::vector<wb::dbf::FieldDef>& fields) {
    auto& ws = rt.tables();
    ASSERT_TRUE(ws.createTable(tables + name + ".dbf", fields));
    ws.select(0);
    ASSERT_TRUE(ws.open(tables + name + ".dbf", "", true));
    for (const char* code : {"C3", "C1", "C2"}) {
      ASSERT_TRUE(ws.current().append());
      ws.current().putChar(0, code);
      ws.current().putChar(1, std::string("Name of ") + code);
    }
    ws.current().goTo(2);
    ws.current().setDeleted(true);  // C1 marked
    ws.current().commit();
    ws.close();
  }

  // Writes tickets and their lines straight into the ticket tables.
  void addTickets(const std::vector<Ticket>& tickets) {
    auto& ws = rt.tables();
    ws.closeAll();
    ws.select(1);
    ASSERT_TRUE(ws.open(program + "WData", "", true));
    ws.select(2);
    ASSERT_TRUE(ws.open(program + "Detail", "", true));
    wb::dbf::Area& h = *ws.area(1);
    wb::dbf::Area& d = *ws.area(2);
    for (const Ticket& t : tickets) {
      ASSERT_TRUE(h.append());
      h.putChar(h.fieldIndex("TICKET"), t.number);
      h.putDate(h.fieldIndex("DATE"), t.date);
      h.putChar(h.fieldIndex("TIME"), t.time);
      h.putChar(h.fieldIndex("IDCODE"), "ID" + t.number);
      h.putNum(h.fieldIndex("GROSS"), t.gross * t.lines);
      if (t.marked) h.setDeleted(true);
      const std::string key = wb::ticketKey(t.date, t.time, t.number);
      for (int n = 1; n <= t.lines; ++n) {
        ASSERT_TRUE(d.append());
        d.putChar(d.fieldIndex("INDENT"), *wb::lineKey(key, n));
        d.putChar(d.fieldIndex("PRODUCT"), "P" + std::to_string(n));
        d.putNum(d.fieldIndex("GROSS"), t.gross);
        if (t.marked || t.markedLines.count(n)) d.setDeleted(true);
      }
    }
    ws.commitAll();
    ws.closeAll();
    // The tests write without the indexes: drop them so OPEN builds matching ones.
    for (const auto& e : std::filesystem::directory_iterator(program))
      if (wb::equalsIgnoringAsciiCase(e.path().extension().string(), ".ntx")) std::filesystem::remove(e.path());
  }

  struct Row {
    std::string key;
    bool marked = false;
    bool operator<(const Row& o) const { return key < o.key || (key == o.key && marked < o.marked); }
    bool operator==(const Row& o) const = default;
    friend void PrintTo(const Row& r, std::ostream* os) { *os << '"' << r.key << '"' << (r.marked ? "*" : ""); }
  };
  // The record count in a table's header (4 bytes at offset 4), read from
  // the file as it stands; -1 when it cannot be read.
  static long headerCountOf(const std::string& file) {
    std::ifstream in(wb::resolvePath(file), std::ios::binary);
    unsigned char b[8];
    if (!in.read(reinterpret_cast<char*>(b), sizeof b)) return -1;
    return static_cast<long>(b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<unsigned long>(b[7]) << 24));
  }
  static bool blankRecord(wb::dbf::Area& a) {
    if (a.eof() || a.deleted()) return false;
    for (int f = 0; f < static_cast<int>(a.fields().size()); ++f)
      if (a.raw(f).find_first_not_of(' ') != std::string_view::npos) return false;
    return true;
  }
  // The last records that are no rows yet: blank, unmarked records at the
  // end of the file, which a station that died while appending leaves (past
  // the header's count, or counted but never written). No screen shows them:
  // the next append takes such a slot again or marks it deleted.
  static std::set<long> blankTail(wb::dbf::Area& a) {
    std::set<long> out;
    for (long r = a.recCount(); r >= 1; --r) {
      a.goTo(r);
      if (!blankRecord(a)) break;
      out.insert(r);
    }
    return out;
  }

  // Every row of a table in record order: its key field (ticket key for
  // WData, INDENT for Detail, CODE otherwise) and its deleted mark.
  std::vector<Row> rows(const std::string& file) {
    auto& ws = rt.tables();
    std::vector<Row> out;
    ws.select(0);
    if (!ws.open(file, "PEEK", false)) return out;
    wb::dbf::Area& a = ws.current();
    const std::set<long> notRows = blankTail(a);
    for (a.goTop(); !a.eof(); a.skip(1)) {
      if (notRows.count(a.recNo())) continue;
      Row r;
      if (a.fieldIndex("TICKET") >= 0)
        r.key = wb::ticketKeyOf(a);
      else if (a.fieldIndex("INDENT") >= 0)
        r.key = a.getChar(a.fieldIndex("INDENT"));
      else
        r.key = a.getChar(a.fieldIndex("CODE"));
      r.marked = a.deleted();
      out.push_back(r);
    }
    ws.close();
    return out;
  }
  std::multiset<Row> rowSet(const std::string& file) {
    auto v = rows(file);
    return {v.begin(), v.end()};
  }

  // Opens the table as a station does and looks at it independently of the
  // program's own checks: the index is sound and holds one entry per row, a
  // walk in key order meets every row once in ascending key order, and every
  // row is found by its own key. "" when all holds, else what does not.
  std::string indexProblems(const std::string& folder, const std::string& table, const std::string& keyText) {
    auto& ws = rt.tables();
    ws.closeAll();
    const std::size_t faultsBefore = faults.faults.size();
    if (!rt.access().OPEN(folder, table, keyText, false, table, table)) return table + " does not open";
    wb::dbf::Area& a = ws.current();
    const wb::dbf::KeyFn fn = rt.compileKey(keyText);
    std::string out;
    long entries = 0;
    if (std::string bad = a.orders().controllingIndex()->check(&entries); !bad.empty()) out += bad + "; ";
    // The last few records may lack their keys: a station that died before
    // its append's commit was over left them (blank or whole), and the
    // engine allows for them until its next append keys them.
    wb::dbf::NtxIndex& x = *a.orders().controllingIndex();
    const long counted = headerCountOf(a.path());
    const long records = a.recCount();
    std::set<long> notRows;
    for (long r = records; r > std::max(0L, records - 8); --r) {
      a.goTo(r);
      const std::string k = wb::dbf::fitKey(wb::dbf::keyBytes(ws.withCurrent(a, fn)), static_cast<std::size_t>(x.keySize()));
      if (x.contains({k, static_cast<std::uint32_t>(r)})) break;
      notRows.insert(r);
    }
    const long n = records - static_cast<long>(notRows.size());
    if (entries != n)
      out += std::to_string(entries) + " keys for " + std::to_string(records) + " records (the header counts " +
             std::to_string(counted) + ", " + std::to_string(notRows.size()) + " unkeyed at the end); ";
    std::vector<long> seen;
    std::string previous;
    for (a.goTop(); !a.eof(); a.skip(1)) {
      const std::string k = wb::dbf::keyBytes(ws.withCurrent(a, fn));
      if (k < previous) out += "out of key order; ";
      previous = k;
      seen.push_back(a.recNo());
    }
    std::sort(seen.begin(), seen.end());
    if (seen.size() != static_cast<std::size_t>(n) || std::adjacent_find(seen.begin(), seen.end()) != seen.end())
      out += "the walk met " + std::to_string(seen.size()) + " rows; ";
    long missed = 0;
    for (long r = 1; r <= records; ++r) {
      if (notRows.count(r)) continue;
      a.goTo(r);
      const std::string k = wb::dbf::keyBytes(ws.withCurrent(a, fn));
      if (!a.seekBytes(k) || wb::dbf::keyBytes(ws.withCurrent(a, fn)) != k) ++missed;
    }
    if (missed) out += std::to_string(missed) + " rows not found by their keys; ";
    if (faults.faults.size() > faultsBefore) out += "fault: " + faults.faults.back().description;
    faults.faults.resize(faultsBefore);
    ws.closeAll();
    return out.empty() ? out : table + ": " + out;
  }

  // Runs `op` in a child process (bounded: support/forked_run.h) and gives
  // what its operator saw, faults included, in order. With `killed`, it
  // tells whether the child died by a signal; without, such a death is
  // given as a "crash" among what was seen, as is any other abnormal end.
  std::vector<wb::kit::FakeMessageService::Shown> runApart(const std::function<void()>& op, const std::string& what,
                                                           bool* killed = nullptr) {
    rt.tables().closeAll();  // the child must not share our open files
    const ForkedRun r = runForked(
        [&](int out) {
          messages.shown.clear();
          faults.log = &messages.shown;
          op();
          std::string text;
          for (const auto& s : messages.shown) text += s.kind + "\t" + s.title + "\t" + s.text + "\n";
          writeAll(out, text);
        },
        what);
    std::vector<wb::kit::FakeMessageService::Shown> shown;
    std::istringstream lines(r.output);
    for (std::string l; std::getline(lines, l);) {
      const auto tab = l.find('\t');
      const auto tab2 = tab == std::string::npos ? tab : l.find('\t', tab + 1);
      if (tab2 == std::string::npos) {
        shown.push_back({l.substr(0, tab), "", ""});
        continue;
      }
      shown.push_back({l.substr(0, tab), l.substr(tab2 + 1), l.substr(tab + 1, tab2 - tab - 1)});
    }
    if (killed) *killed = r.signaled();
    if (r.timedOut || (!r.exitedZero() && !(killed && r.signaled())))
      shown.push_back({"crash", what + " did not end normally (status " + std::to_string(r.status) + ")", ""});
    return shown;
  }

  // Runs `op` in a child process whose files may not grow past `limit` bytes
  // (writes past it fail with EFBIG, as on a full disk); gives
  // what its operator saw, faults included, in order.
  std::vector<wb::kit::FakeMessageService::Shown> runLimited(const std::function<void()>& op, std::int64_t limit) {
    return runApart(
        [&] {
          ::signal(SIGXFSZ, SIG_IGN);
          struct rlimit lim {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
          ::setrlimit(RLIMIT_FSIZE, &lim);
          op();
        },
        "an operation with files limited to " + std::to_string(limit) + " bytes");
  }

  static bool isFailure(const wb::kit::FakeMessageService::Shown& s) {
    return s.kind == "crash" || s.kind == "fault" ||
           (s.kind != "yesno" && s.text.find("Process Completed!") == std::string::npos);
  }
  static std::string describe(const std::vector<wb::kit::FakeMessageService::Shown>& shown) {
    std::string all;
    for (const auto& s : shown) all += "[" + s.kind + ": " + s.text + "] ";
    return all;
  }

  std::vector<std::string> messageTexts() const {
    std::vector<std::string> v;
    for (const auto& m : messages.shown) v.push_back(m.text);
    return v;
  }

  wb::maint::Maintenance maint() { return wb::maint::Maintenance(rt, beeper, wait, dialogs, clock); }

  TempDir dir;
  std::string tables, program, backup;
  double fakeSeconds = 0;
  wb::kit::FakeMessageService messages;
  wb::Runtime rt{messages};
  MaintFaults faults{rt.tables()};
  wb::kit::FakeBeeper beeper;
  wb::kit::FakeWaitWindow wait;
  wb::kit::FakeClock clock;
  FakeDialogs dialogs{rt};
  std::string saved_;  // the copy saveInstallation keeps
};

}  // namespace wbtest
