// The I/O fault sweep of the operations an operator or supervisor starts.
//
// Each operation runs once on a fresh copy of a small installation, without
// fault, to note its file calls by kind (N in all) and the tables it leaves.
// Then, case by case, it runs again with the k-th call of one kind failing
// (writes and truncations with ENOSPC, every other kind with EIO), for every
// kind and every k the operation makes. After each case the rule is checked
// with an independent look at the files:
// - the tables are whole: every index walks in key order over every row of
//   its table, no row has a blank key, every ticket has a line;
// - each table holds its rows as before the operation or as after the run
//   without fault, and all together so (never some before and some after);
//   the counter may have moved on, as numbers drawn are never drawn again;
// - the operator saw at most one message, and exactly one when the operation
//   did not complete; a failed open, read or status call is never told as
//   damage; a report is not built after a failure was told;
// - a save that did not complete kept what was typed, and saving again (the
//   fault gone) completes it and stores it once.
//
// In the normal suite every operation runs a sample of its cases picked by a
// seed (printed; WB_TEST_SEED replays it) within a budget of a few seconds
// (WB_SWEEP_SECONDS, 3 by default). WB_SWEEP_ALL=1 runs every case of every
// operation. Each operation prints a line "[sweep] <operation> N=... " with
// its counts by kind, the cases run and what they found. WB_SWEEP_CASE=read:5
// runs that case alone; WB_SWEEP_VERBOSE=1 prints each case and what it told.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "call_log.h"
#include "data/dbf/io_faults.h"
#include "reports/report_data.h"
#include "shell/settings_dialog.h"
#include "support/test_seed.h"
#include "sweep_station.h"
#include "sweep_operations.h"
#include "weighing/ticket_writes_journal.h"

namespace wbtest {
namespace {

namespace fs = std::filesystem;
using wb::dbf::IoCall;
using wb::weighing::TicketJournal;

// ---------------------------------------------------------------- the sweep

// What the sweep finds and is not mended yet, with the reason it stays. These
// are printed on every run and fail the test only with WB_SWEEP_STRICT=1.
// None now: every finding fails the test.
const char* knownReason(IoCall, const std::string&, const std::string&) { return nullptr; }

int errorFor(IoCall c) { return c == IoCall::Write || c == IoCall::Truncate ? ENOSPC : EIO; }

class IoSweep : public ScreenTest, public ::testing::WithParamInterface<int> {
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

// Which of the states `look` is in, table by table: "before", "after" or
// "between" (some tables as before, some as after, or a table as neither;
// `tables` then says which).
std::string stateOf(const Look& look, const Look& before, const Look& after, std::string* tables = nullptr) {
  bool allBefore = look.settings == before.settings, allAfter = look.settings == after.settings;
  auto note = [&](const std::string& name, bool b, bool a) {
    allBefore = allBefore && b;
    allAfter = allAfter && a;
    if (tables) *tables += " " + name + (a ? "=after" : b ? "=before" : "=neither");
  };
  note("settings", look.settings == before.settings, look.settings == after.settings);
  for (const auto& [table, rows] : look.rows) {
    if (table == "consec") continue;  // a drawn number is never taken back
    note(table, rows == before.rows.at(table), rows == after.rows.at(table));
  }
  // A password hash is judged as changed or not.
  auto changed = [&](const Look& l) {
    std::vector<bool> v;
    for (std::size_t i = 0; i < l.hashes.size(); ++i) v.push_back(i >= before.hashes.size() || l.hashes[i] != before.hashes[i]);
    return v;
  };
  note("passwords", changed(look) == changed(before), changed(look) == changed(after));
  return allAfter ? "after" : allBefore ? "before" : "between";
}

std::string counterOf(const Look& l) {
  auto it = l.rows.find("consec");
  return it == l.rows.end() || it->second.empty() ? "" : it->second.front();
}

TEST_P(IoSweep, FailingAnyFileCallLeavesTheTablesWholeAndTellsOnce) {
  const Operation op = operations()[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(op.name);
  const bool all = std::getenv("WB_SWEEP_ALL") && *std::getenv("WB_SWEEP_ALL") == '1';
  const bool verbose = std::getenv("WB_SWEEP_VERBOSE") != nullptr;
  double budget = 3;
  if (const char* b = std::getenv("WB_SWEEP_SECONDS")) budget = std::atof(b);
  const unsigned seed = testSeed(20 + static_cast<unsigned>(GetParam()), "sweep");
  const Look before = lookAt(pristine + "/");
  ASSERT_TRUE(before.problems.empty()) << ::testing::PrintToString(before.problems);

  // A run without fault: the calls, and the tables after.
  std::vector<CallLog::Call> calls;
  Look after;
  long copied = -1;
  {
    const std::string f = freshCopy();
    Station s(f);
    op.prepare(s);
    {
      CallLog log;
      op.act(s);
      calls = log.calls();
    }
    EXPECT_TRUE(s.told().empty()) << ::testing::PrintToString(s.told());
    if (op.entryKept) { EXPECT_FALSE(op.entryKept(s)) << "a save without fault ends the entry"; }
    copied = s.copied;
    s.close();
    after = lookAt(f);
    EXPECT_TRUE(after.problems.empty()) << ::testing::PrintToString(after.problems);
    if (copied < 0) { EXPECT_NE(stateOf(after, before, after), "before") << "the operation changes nothing"; }
  }
  struct Case {
    IoCall kind;
    long k;
    std::string path;
  };
  std::vector<Case> cases;
  std::map<IoCall, long> byKind;
  for (const CallLog::Call& c : calls) cases.push_back({c.kind, ++byKind[c.kind], c.path});
  std::string counts;
  for (const auto& [kind, n] : byKind) counts += std::string(" ") + wb::dbf::ioCallName(kind) + "=" + std::to_string(n);
  std::mt19937 random(seed);
  if (!all) std::shuffle(cases.begin(), cases.end(), random);

  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  long run = 0, notFailed = 0, skipped = 0, ended[3] = {0, 0, 0};
  std::vector<std::pair<Case, std::string>> found;
  for (const Case& c : cases) {
    if (!all && elapsed() >= budget) break;
    if (const char* only = std::getenv("WB_SWEEP_CASE"))  // "read:33": that case alone
      if (std::string(wb::dbf::ioCallName(c.kind)) + ":" + std::to_string(c.k) != only) continue;
    // munmap fails only for arguments the engine never gives it.
    if (c.path == CallLog::kUnmap) {
      ++skipped;
      continue;
    }
    ++run;
    const std::string what = std::string(wb::dbf::ioCallName(c.kind)) + " #" + std::to_string(c.k) + " (" + c.path + "): ";
    if (verbose) std::printf("[sweep] %s %s\n", op.name, what.c_str()), std::fflush(stdout);
    const std::string f = freshCopy();
    Station s(f);
    op.prepare(s);
    bool failed = false;
    if (c.kind == IoCall::Close) {
      CallLog plan(c.k);
      op.act(s);
      failed = plan.failed() > 0;
    } else {
      wb::dbf::IoFaults plan({wb::dbf::failAt(c.kind, c.k, errorFor(c.kind))});
      op.act(s);
      failed = plan.failed() > 0;
    }
    notFailed += failed ? 0 : 1;
    std::vector<std::string> told = s.told();
    const bool kept = op.entryKept && op.entryKept(s);
    const bool reportSaysDone = s.copied >= 0 && s.completed;
    // Saving again once the fault is gone (a code editor has done so before
    // it closed).
    if (kept && op.saveAgain) op.saveAgain(s);
    const std::vector<std::string> toldAfterRetry = s.told();
    if (s.toldAtFailure >= 0) told.resize(static_cast<std::size_t>(s.toldAtFailure));
    const std::size_t toldBefore = told.size();
    if (verbose)
      for (const std::string& t : told) std::printf("  told: %s\n", t.c_str());
    const bool keptAfterRetry = op.saveAgain ? op.entryKept(s) : s.keptAfterRetry;
    s.close();
    const Look look = lookAt(f);
    for (const std::string& p : look.problems) found.push_back({c, what + p});
    if (counterOf(look) < counterOf(before)) found.push_back({c, what + "the counter went back"});
    if (told.size() > 1) found.push_back({c, what + std::to_string(told.size()) + " messages: " + told[0] + " / " + told[1]});
    // A call that failed says nothing of what the file holds.
    if (c.kind == IoCall::Open || c.kind == IoCall::Read || c.kind == IoCall::Stat)
      for (const std::string& t : told)
        if (t.find("Corruption detected") != std::string::npos) found.push_back({c, what + "a failed call told as damage: " + t});
    if (kept) {
      if (toldAfterRetry.size() != toldBefore) found.push_back({c, what + "saving again told: " + toldAfterRetry.back()});
      if (keptAfterRetry) found.push_back({c, what + "saving again did not end the entry"});
      if (look.rows.at("WData").size() != after.rows.at("WData").size() ||
          look.rows.at("Detail").size() != after.rows.at("Detail").size() ||
          look.rows.at("Cartype").size() != after.rows.at("Cartype").size())
        found.push_back({c, what + "saving again did not store the entry once"});
      ++ended[0];
      continue;
    }
    std::string tables;
    const std::string state = stateOf(look, before, after, &tables);
    if (state == "between") {
      found.push_back({c, what + "the tables are neither as before nor as after:" + tables});
      if (verbose)
        for (const auto& [table, rows] : look.rows)
          for (std::size_t i = 0; i < rows.size(); ++i)
            if (i >= after.rows.at(table).size() || rows[i] != after.rows.at(table)[i] ||
                i >= before.rows.at(table).size() || rows[i] != before.rows.at(table)[i])
              std::printf("  %s row %zu now   [%s]\n  before [%s]\n  after  [%s]\n", table.c_str(), i + 1, rows[i].c_str(),
                          i < before.rows.at(table).size() ? before.rows.at(table)[i].c_str() : "-",
                          i < after.rows.at(table).size() ? after.rows.at(table)[i].c_str() : "-");
      ++ended[2];
    } else if (state == "before") {
      ++ended[0];
      if (s.toldSuccess()) found.push_back({c, what + "the operation did not complete and was told as done"});
      if (told.empty()) found.push_back({c, what + "the operation did not complete and nothing was shown"});
      if (op.entryKept) found.push_back({c, what + "the entry was not kept on the screen"});
    } else {
      ++ended[1];
    }
    if (s.copied >= 0) {  // a report: built whole, or not at all and told
      if (reportSaysDone && s.copied != copied)
        found.push_back({c, what + "the report was built with " + std::to_string(s.copied) + " lines of " + std::to_string(copied)});
      if (reportSaysDone && !told.empty()) found.push_back({c, what + "the report was built after a failure was told: " + told[0]});
      if (!reportSaysDone && told.empty()) found.push_back({c, what + "the report was not built and nothing was shown"});
    } else if (s.settings && !s.completed && told.empty()) {
      found.push_back({c, what + "the settings were not saved and nothing was shown"});
    }
  }
  std::printf("[sweep] %-26s N=%zu (%s ) cases run=%ld of %zu (munmap skipped=%ld), not reached=%ld, ended as before=%ld, as after=%ld, between=%ld, findings=%zu\n",
              op.name, calls.size(), counts.c_str() + 1, run, cases.size(), skipped, notFailed, ended[0], ended[1], ended[2], found.size());
  std::fflush(stdout);
  const bool strict = std::getenv("WB_SWEEP_STRICT") && *std::getenv("WB_SWEEP_STRICT") == '1';
  std::map<std::string, long> known;
  long failures = 0;
  for (const auto& [c, finding] : found) {
    const char* reason = knownReason(c.kind, c.path, finding);
    if (reason) ++known[reason];
    if ((reason && !strict) || (!all && ++failures > 12)) continue;
    ADD_FAILURE() << op.name << ": " << finding;
  }
  for (const auto& [reason, n] : known) std::printf("[sweep]   %ld known, not mended: %s\n", n, reason.c_str());
}

// How often a ticket operation waits for the disk: every sync is made to
// take 150 ms (long beside a thread's wake-up, even on a loaded machine), and
// syncs made side by side count as one wait. A new ticket waits twice (its
// line on the disk before its header is written, then the header); an
// operation on a stored ticket three times (the journal before the rows are
// changed, the rows before the journal is emptied, then the emptied
// journal). Each is shown as saved only after its last wait.
TEST_P(IoSweep, WaitsForTheDiskAsFewTimesAsItsOrderAllows) {
  const Operation op = operations()[static_cast<std::size_t>(GetParam())];
  const std::string name = op.name;
  const bool ticket = name.rfind("ticket save", 0) == 0 || name.find("a ticket") != std::string::npos ||
                      name.find("a line") != std::string::npos;
  if (!ticket) GTEST_SKIP() << "not a ticket operation";
  SCOPED_TRACE(op.name);
  const std::string f = freshCopy();
  Station s(f);
  op.prepare(s);
  long syncs = 0, waits = 0;
  const auto start = std::chrono::steady_clock::now();
  {
    CallLog log;
    log.slowSyncs(std::chrono::milliseconds(150));
    op.act(s);
    syncs = log.count(IoCall::Sync);
    waits = log.syncWaits();
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("[sync] %-26s syncs=%ld waits=%ld (%.0f ms with 150 ms a sync)\n", op.name, syncs, waits, ms);
  EXPECT_TRUE(s.told().empty()) << ::testing::PrintToString(s.told());
  EXPECT_LE(waits, name == "ticket save, new ticket" ? 2 : 3);
  EXPECT_GE(waits, 2) << "a save that waits less cannot keep its order on the disk";
}

INSTANTIATE_TEST_SUITE_P(Operations, IoSweep, ::testing::Range(0, static_cast<int>(operations().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                           std::string name;
                           for (const char* c = operations()[static_cast<std::size_t>(info.param)].name; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

}  // namespace
}  // namespace wbtest

namespace wbtest {
namespace {

// The settings file is written through the engine's file system: a failed
// write, sync, close or rename of it leaves the old file byte for byte and
// says so once, naming the file.
class SettingsSaveFailure : public IoSweep {};

TEST_F(SettingsSaveFailure, LeavesTheOldFileWholeAndSaysSoOnce) {
  auto prepare = [](Station& s) {
    s.rt.vars().declarePublic("VARFILE", Value(s.folder + "KOVRA.INI"));
    s.settings = std::make_unique<SettingsDialogController>(s.rt, s.sink);
    ASSERT_TRUE(s.settings->begin());
    s.settings->edit().baud = "4800";  // the counter stays: only the file is written
  };
  auto isSettingsFile = [](const std::string& path) { return path.rfind("KOVRA.INI", 0) == 0; };
  // Which calls of each kind fall on the settings file (or its temporary
  // file beside it) in a save without fault.
  std::map<IoCall, std::vector<long>> onFile;
  {
    const std::string f = freshCopy();
    Station s(f);
    prepare(s);
    CallLog log;
    ASSERT_TRUE(s.settings->finish());
    std::map<IoCall, long> k;
    for (const CallLog::Call& c : log.calls())
      if (++k[c.kind] && isSettingsFile(c.path)) onFile[c.kind].push_back(k[c.kind]);
  }
  for (IoCall kind : {IoCall::Open, IoCall::Write, IoCall::Sync, IoCall::Close, IoCall::Rename})
    ASSERT_FALSE(onFile[kind].empty()) << "the save makes no " << wb::dbf::ioCallName(kind) << " on the settings file";
  const std::string old = lookAt(pristine + "/").settings;
  ASSERT_FALSE(old.empty());
  for (IoCall kind : {IoCall::Open, IoCall::Write, IoCall::Sync, IoCall::Rename}) {
    const long k = onFile[kind].front();
    SCOPED_TRACE(std::string(wb::dbf::ioCallName(kind)) + " #" + std::to_string(k));
    const std::string f = freshCopy();
    Station s(f);
    prepare(s);
    bool saved = true;
    {
      wb::dbf::IoFaults plan({wb::dbf::failAt(kind, k, errorFor(kind))});
      saved = s.settings->finish();
      EXPECT_EQ(plan.failed(), 1);
    }
    EXPECT_FALSE(saved);
    ASSERT_EQ(s.told().size(), 1u) << ::testing::PrintToString(s.told());
    EXPECT_NE(s.told()[0].find("KOVRA.INI"), std::string::npos) << s.told()[0];
    s.close();
    EXPECT_TRUE(lookAt(f).settings == old) << "the old settings file is not whole";
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(f))
      if (e.path().filename().string().rfind("KOVRA.INI.", 0) == 0) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << "a temporary file is left: " << ::testing::PrintToString(left);
  }
  {  // the close of the new file fails, as a real close fails (the descriptor is gone)
    const std::string f = freshCopy();
    Station s(f);
    prepare(s);
    bool saved = true;
    {
      CallLog plan(onFile[IoCall::Close].back());
      saved = s.settings->finish();
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(s.told().size(), 1u) << ::testing::PrintToString(s.told());
    s.close();
    EXPECT_TRUE(lookAt(f).settings == old) << "the old settings file is not whole";
  }
}

}  // namespace
}  // namespace wbtest

namespace wbtest {
namespace {

// A report whose index cannot be opened, sized or read at some call (every
// such call on an index file, in turn) says so once, as the failed call it
// is and naming the index, never as damage asking for a rebuild; it builds
// nothing (unless the call was one it could do without: then it builds the
// whole report and says nothing). Built again once the fault is gone, it
// copies every line and says nothing.
class ReportIndexReadFailure : public IoSweep {};

TEST_F(ReportIndexReadFailure, IsToldOnceAsTheFailedCallAndTheNextBuildIsWhole) {
  auto build = [](Station& s) {
    reports::ReportData data(s.rt);
    const bool built = data.build();
    return built ? data.copied() : -1L;
  };
  auto onIndex = [](const std::string& path) { return path.size() > 4 && path.compare(path.size() - 4, 4, ".ntx") == 0; };
  long lines = -1;
  std::vector<std::pair<IoCall, long>> cases;  // the k-th call of a kind, made on an index file
  {
    Station s(freshCopy());
    openDailyReport(s.rt, s.folder);
    CallLog log;
    lines = build(s);
    std::map<IoCall, long> k;
    for (const CallLog::Call& c : log.calls())
      if (++k[c.kind] && onIndex(c.path) && (c.kind == IoCall::Open || c.kind == IoCall::Read || c.kind == IoCall::Stat))
        cases.push_back({c.kind, k[c.kind]});
  }
  ASSERT_GT(lines, 0);
  long told = 0;
  for (const auto& [kind, k] : cases) {
    SCOPED_TRACE(std::string(wb::dbf::ioCallName(kind)) + " #" + std::to_string(k));
    Station s(freshCopy());
    openDailyReport(s.rt, s.folder);
    long copied = 0;
    {
      wb::dbf::IoFaults plan({wb::dbf::failAt(kind, k, EIO)});
      copied = build(s);
      ASSERT_EQ(plan.failed(), 1);
    }
    if (copied == lines && s.told().empty()) continue;  // a call the report could do without
    ++told;
    EXPECT_EQ(copied, -1) << "a report was built after a failed call";
    ASSERT_EQ(s.told().size(), 1u) << ::testing::PrintToString(s.told());
    const std::string message = s.told()[0];
    EXPECT_NE(message.find(".ntx"), std::string::npos) << message;
    EXPECT_TRUE(message.find("Read error") != std::string::npos || message.find("Open error") != std::string::npos)
        << message;
    EXPECT_EQ(message.find("rebuild"), std::string::npos) << message;
    openDailyReport(s.rt, s.folder);
    EXPECT_EQ(build(s), lines);
    EXPECT_EQ(s.told().size(), 1u) << ::testing::PrintToString(s.told());
  }
  EXPECT_GE(told, 4) << "of " << cases.size() << " calls on the index files";
}

}  // namespace
}  // namespace wbtest

namespace wbtest {
namespace {

// A journal that a dead station left is put back by the next station that
// opens the weighing screen, row by row where the record still holds the
// journaled ticket's row; a record that holds another ticket now (the
// tables were packed or restored since) is left alone. The journal is then
// empty.
class JournalLeftover : public IoSweep {};

TEST_F(JournalLeftover, IsPutBackWhereTheRecordStillHoldsItsTicketAndNowhereElse) {
  const std::string f = freshCopy();
  std::vector<std::string> before;
  TicketJournal::Row same, other;
  {
    Station s(f);
    s.open();
    dbf::Area& w = *s.rt.tables().area("wdata");
    auto image = [&w](long rec) {
      w.goTo(rec);
      std::string i = w.deleted() ? "*" : " ";
      for (int k = 0; k < static_cast<int>(w.fields().size()); ++k) i += w.raw(k);
      return i;
    };
    for (long r = 1; r <= w.recCount(); ++r) before.push_back(image(r));
    ASSERT_EQ(before.size(), 3u);
    // Record 3 as it was "before" an edit: another remark.
    same = {'W', 3, image(3)};
    const int remark = w.fieldIndex("REMARK1");
    std::size_t at = 1;
    for (int k = 0; k < remark; ++k) at += static_cast<std::size_t>(w.fields()[static_cast<std::size_t>(k)].width);
    same.image.replace(at, 6, "BEFORE");
    // Ticket 3's row journaled at record 1, which holds ticket 1 now.
    other = {'W', 1, image(3)};
    s.close();
  }
  {
    std::ofstream out(f + "WData.jnl", std::ios::binary);
    out << TicketJournal::encode({other, same});
  }
  Station s(f);
  s.open();
  dbf::Area& w = *s.rt.tables().area("wdata");
  w.goTo(1);
  std::string first = w.deleted() ? "*" : " ";
  for (int k = 0; k < static_cast<int>(w.fields().size()); ++k) first += w.raw(k);
  EXPECT_TRUE(first == before[0]) << "a record holding another ticket was overwritten";
  w.goTo(3);
  EXPECT_EQ(trimBlanks(w.getChar(w.fieldIndex("REMARK1"))), "BEFORE");
  EXPECT_TRUE(s.told().empty()) << ::testing::PrintToString(s.told());
  s.close();
  EXPECT_EQ(fs::file_size(f + "WData.jnl"), 0u);
  const Look look = lookAt(f);
  EXPECT_TRUE(look.problems.empty()) << ::testing::PrintToString(look.problems);
}

}  // namespace
}  // namespace wbtest
