// Index rebuilding, deletion, backup and restore killed (SIGKILL) at random
// moments in a second process: just before one of its calls that change a
// file, drawn from a printed seed (WB_TEST_SEED replays a run), so that
// every kill lands inside the operation however fast or busy the machine.
// Afterwards every table opens, its index holds every row once, in key
// order, under the row's own key, a seek of every row's key finds it, the
// rows are those before the operation or after it (no row lost that the
// operation does not remove), and the next exclusive open or replacement
// leaves no temporary file behind.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "data/dbf/file_replace.h"
#include "data/dbf/key.h"
#include "fixture.h"
#include "support/changes_in_child.h"
#include "support/test_seed.h"

using namespace wbtest;
namespace fs = std::filesystem;

namespace {

constexpr int kKills = 30;  // random moments per operation

// Sixty tickets over three days; every fifth ticket and some single lines marked.
std::vector<Ticket> manyTickets() {
  std::vector<Ticket> out;
  for (int i = 0; i < 60; ++i) {
    Ticket t;
    t.date = i < 20 ? "20240314" : i < 40 ? "20240315" : "20240316";
    t.time = "08:" + std::to_string(10 + i % 50) + ":00";
    t.number = std::to_string(1000000000 + i);
    t.lines = 1 + i % 3;
    t.marked = i % 5 == 2;
    if (i % 7 == 3 && t.lines > 1) t.markedLines = {2};
    t.gross = 1000 + i;
    out.push_back(t);
  }
  return out;
}

bool isTempFor(const std::string& name, const std::string& table) {
  return wb::dbf::isTempName(name) && name.size() > table.size() &&
         wb::equalsIgnoringAsciiCase(name.substr(0, table.size() + 1), table + ".");
}

class KillTest : public MaintFixture {
 protected:
  using Rows = std::multiset<Row>;
  static Rows unmarked(const Rows& rows) {
    Rows out;
    for (const auto& r : rows)
      if (!r.marked) out.insert(r);
    return out;
  }

  KillTest() {
    addTickets(manyTickets());
    indexAll();
  }

  // Builds the indexes as the program's opens leave them.
  void indexAll() {
    for (auto [f, t, k] : tablesToCheck()) {
      rt.tables().closeAll();
      EXPECT_TRUE(rt.access().OPEN(f, t, k, false, t, t)) << t;
    }
    rt.tables().closeAll();
  }

  struct Table {
    std::string folder, name, key;
  };
  std::vector<Table> tablesToCheck() {
    return {{program, "WData", "dtos(date)+time+ticket"}, {program, "Detail", "indent"}, {tables, "Cartype", "CODE"}};
  }


  // Runs `work` in a second process and kills it just before its k-th call
  // that changes a file (k = 0: never), as the engine's file-system seam
  // counts them. True when it was killed; `changes` is how many such calls
  // it made when it ran to its end.
  bool runKilledAtChange(const std::function<void()>& work, long k, long* changes = nullptr) {
    rt.tables().closeAll();  // the child must not share our open files
    const long n = wbtest::changesInChild(k, "a maintenance operation", {}, [&] {
      work();
      return true;
    });
    if (changes) *changes = n > 0 ? n : 0;
    return n == wbtest::kKilledInChild;
  }

  // Kills `work` before kKills of its calls that change files, drawn from
  // the seed, each time on a fresh copy of the saved installation, and calls
  // `check` afterwards.
  void killAtChanges(const std::function<void()>& work, const std::function<void(const std::string&)>& check) {
    long n = 0;
    runKilledAtChange(work, 0, &n);
    resetToSaved();
    ASSERT_GT(n, 0) << "the operation changed no file";
    const unsigned seed = wbtest::freshTestSeed("kill moments");
    SCOPED_TRACE(wbtest::seedTrace(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<long> at(1, n);
    for (int i = 0; i < kKills; ++i) {
      resetToSaved();
      const long k = at(rng);
      const std::string when = "killed before its change " + std::to_string(k) + " of " + std::to_string(n);
      ASSERT_TRUE(runKilledAtChange(work, k)) << when << ": it ended first";
      check(when);
      if (HasFatalFailure()) return;
    }
  }

  // Opens the table as a station does, checks its index against its rows and
  // gives the rows; then an exclusive open, which must leave no temporary file.
  // With `inFlight`, the last row may be missing from the index: the row that
  // a station killed between its append and the end of its commit was
  // writing (the engine writes the record, then its keys, then releases the
  // lock; a row counts as saved only once the commit is over). Such a row is
  // left out of the rows given back.
  Rows checkTable(const Table& t, const std::string& when, bool inFlight = false) {
    auto& ws = rt.tables();
    ws.closeAll();
    faults.faults.clear();
    const std::string what = when + ": " + t.name;
    if (!rt.access().OPEN(t.folder, t.name, t.key, false, t.name, t.name)) {
      ADD_FAILURE() << what << " does not open";
      return {};
    }
    wb::dbf::Area& a = ws.current();
    const wb::dbf::KeyFn fn = rt.compileKey(t.key);
    std::vector<long> seen;
    std::string previous;
    bool ordered = true;
    for (a.goTop(); !a.eof(); a.skip(1)) {
      const std::string k = wb::dbf::keyBytes(ws.withCurrent(a, fn));
      ordered = ordered && previous <= k;
      previous = k;
      seen.push_back(a.recNo());
    }
    EXPECT_TRUE(ordered) << what << ": the index is out of key order";
    std::sort(seen.begin(), seen.end());
    long n = a.recCount();
    const bool lastInFlight = inFlight && n > 0 && !std::binary_search(seen.begin(), seen.end(), n);
    if (lastInFlight) --n;
    long entries = 0;
    EXPECT_EQ(a.orders().controllingIndex()->check(&entries), "") << what;
    EXPECT_EQ(entries, n) << what << ": the index holds " << entries << " keys for " << n << " rows";
    std::vector<long> all;
    for (long r = 1; r <= n; ++r) all.push_back(r);
    EXPECT_EQ(seen, all) << what << ": the index walk does not give every row once";
    long missed = 0;
    for (long r = 1; r <= n; ++r) {
      a.goTo(r);
      const std::string k = wb::dbf::keyBytes(ws.withCurrent(a, fn));
      if (!a.seekBytes(k) || wb::dbf::keyBytes(ws.withCurrent(a, fn)) != k) ++missed;
    }
    EXPECT_EQ(missed, 0) << what << ": " << missed << " rows are not found by their keys";
    // rows() leaves out a blank last record by itself (no row yet).
    bool inFlightBlank = false;
    if (lastInFlight) {
      a.goTo(n + 1);
      inFlightBlank = blankRecord(a);
    }
    ws.closeAll();
    std::vector<Row> inOrder = rows(t.folder + t.name + ".dbf");
    if (lastInFlight && !inFlightBlank && !inOrder.empty()) inOrder.pop_back();
    ws.select(0);
    EXPECT_TRUE(rt.access().NET_USE(t.folder + t.name, true, 5)) << what;
    ws.closeAll();
    for (auto& e : fs::directory_iterator(t.folder))
      EXPECT_FALSE(isTempFor(e.path().filename().string(), t.name)) << what << ": " << e.path().filename() << " left";
    EXPECT_TRUE(faults.faults.empty()) << what << ": " << faults.faults.front().description;
    return Rows(inOrder.begin(), inOrder.end());
  }

  std::map<std::string, Rows> rowsOfAll() {
    std::map<std::string, Rows> m;
    for (const Table& t : tablesToCheck()) m[t.name] = rowSet(t.folder + t.name + ".dbf");
    return m;
  }

};

// ---------------------------------------------------------------- pack and index

TEST_F(KillTest, IndexRebuildingKilledAnywhereLeavesEachTableOldOrPackedWithAMatchingIndex) {
  saveInstallation();
  const auto before = rowsOfAll();
  killAtChanges(
      [this] {
        auto m = maint();
        for (const Table& t : tablesToCheck()) m.FINDEX(true, t.folder, t.name, t.name, t.name, t.key);
      },
      [&](const std::string& when) {
        for (const Table& t : tablesToCheck()) {
          const Rows now = checkTable(t, when);
          const Rows& old = before.at(t.name);
          EXPECT_TRUE(now == old || now == unmarked(old)) << when << ": " << t.name << " has " << now.size() << " rows";
        }
        // Run again, it ends as if it had run once.
        auto m = maint();
        for (const Table& t : tablesToCheck()) m.FINDEX(true, t.folder, t.name, t.name, t.name, t.key);
        for (const Table& t : tablesToCheck())
          EXPECT_EQ(checkTable(t, when + ", run again"), unmarked(before.at(t.name))) << when << ": " << t.name;
      });
}

TEST_F(KillTest, DeletionKilledAnywhereLosesNoRowOutsideTheRange) {
  dialogs.typed.begin = wb::dateFromYmd(2024, 3, 15);
  dialogs.typed.end = wb::dateFromYmd(2024, 3, 15);
  saveInstallation();
  const auto before = rowsOfAll();
  messages.answers = {true, true};
  maint().FGDELETE(1);
  const auto after = rowsOfAll();
  resetToSaved();
  // The answers are given in each run: the check's own run takes them.
  killAtChanges(
      [this] {
        messages.answers = {true, true};
        maint().FGDELETE(1);
      },
               [&](const std::string& when) {
                 for (const Table& t : tablesToCheck()) {
                   const Rows now = checkTable(t, when);
                   std::set<std::string> keys;
                   for (const Row& r : before.at(t.name)) keys.insert(r.key);
                   for (const Row& r : before.at(t.name)) {
                     const bool inRange = t.name != "Cartype" && r.key.compare(0, 8, "20240315") == 0;
                     // A row outside the range that is not marked is never
                     // removed nor marked; a row of the range may be marked
                     // already when the station dies before its pack.
                     if (!r.marked && !inRange) {
                       EXPECT_EQ(now.count(r), 1u) << when << ": " << t.name << " lost " << r.key;
                     }
                   }
                   for (const Row& r : now) EXPECT_EQ(keys.count(r.key), 1u) << when << ": " << r.key;
                 }
                 // Run again, it ends as if it had run once.
                 messages.answers = {true, true};
                 maint().FGDELETE(1);
                 for (const Table& t : tablesToCheck())
                   EXPECT_EQ(checkTable(t, when + ", run again"), after.at(t.name)) << when << ": " << t.name;
               });
}

// ---------------------------------------------------------------- backup

TEST_F(KillTest, BackupKilledAnywhereLeavesTheOldOrTheNewBackupAndTheLiveTablesWhole) {
  dialogs.typed.begin = wb::dateFromYmd(2024, 3, 14);
  dialogs.typed.end = wb::dateFromYmd(2024, 3, 16);
  dialogs.typed.setName = "K";
  maint().FGBACKUP(1);
  maint().FGBACKUP(2);
  const Rows headers = rowSet(backup + "K1.dbf"), lines = rowSet(backup + "K2.dbf");
  ASSERT_EQ(headers.size(), 48u);
  const std::string codes = readBytes(backup + "cartype.dbf");
  messages.answers.assign(24, true);  // every file asks before it is overwritten
  saveInstallation();
  const auto before = rowsOfAll();
  killAtChanges(
      [this] {
        maint().FGBACKUP(1);
        maint().FGBACKUP(2);
      },
      [&](const std::string& when) {
        for (const Table& t : tablesToCheck()) EXPECT_EQ(checkTable(t, when), before.at(t.name)) << when;
        // Each backup file is whole: the one before or the new one, which
        // holds the same rows.
        EXPECT_EQ(rowSet(backup + "K1.dbf"), headers) << when;
        EXPECT_EQ(rowSet(backup + "K2.dbf"), lines) << when;
        EXPECT_TRUE(readBytes(backup + "cartype.dbf") == codes) << when;
        // The next backup over the same files removes what the dead one left.
        const auto answers = messages.answers;
        maint().FGBACKUP(1);
        maint().FGBACKUP(2);
        for (auto& e : fs::directory_iterator(backup))
          EXPECT_FALSE(wb::dbf::isTempName(e.path().filename().string())) << when << ": " << e.path().filename();
        messages.answers = answers;
      });
}

// ---------------------------------------------------------------- restore

TEST_F(KillTest, WeighingRestoreKilledAnywhereLeavesWholeTablesAndLosesNoRow) {
  dialogs.typed.begin = wb::dateFromYmd(2024, 3, 14);
  dialogs.typed.end = wb::dateFromYmd(2024, 3, 16);
  dialogs.typed.setName = "ALL";
  maint().FGBACKUP(1);
  // Day two deleted: the restore brings it back.
  messages.answers = {true, true};
  dialogs.typed.begin = dialogs.typed.end = wb::dateFromYmd(2024, 3, 15);
  maint().FGDELETE(1);
  indexAll();
  const Rows backupHeaders = rowSet(backup + "ALL1.dbf"), backupLines = rowSet(backup + "ALL2.dbf");
  dialogs.typed.setName = "ALL";
  saveInstallation();
  const auto before = rowsOfAll();
  maint().FGRESTORE(1);
  const auto after = rowsOfAll();
  resetToSaved();
  killAtChanges([this] { maint().FGRESTORE(1); },
               [&](const std::string& when) {
                 for (const Table& t : tablesToCheck()) {
                   const Rows now = checkTable(t, when, true);
                   const Rows& was = before.at(t.name);
                   if (t.name == "Cartype") {
                     EXPECT_EQ(now, was) << when;
                     continue;
                   }
                   const Rows& fromBackup = t.name == "WData" ? backupHeaders : backupLines;
                   for (const Row& r : was) EXPECT_EQ(now.count(r), 1u) << when << ": " << t.name << " lost " << r.key;
                   for (const Row& r : now)
                     EXPECT_TRUE(was.count(r) + fromBackup.count(r) > 0 && now.count(r) == 1)
                         << when << ": " << t.name << " holds " << r.key;
                 }
                 // Run again, it ends as if it had run once: no row twice,
                 // no row left without its key.
                 maint().FGRESTORE(1);
                 for (const Table& t : tablesToCheck())
                   EXPECT_EQ(checkTable(t, when + ", run again"), after.at(t.name)) << when << ": " << t.name;
               });
}

TEST_F(KillTest, CodeTableRestoreKilledAnywhereLeavesTheOldOrTheRestoredTableWithAMatchingIndex) {
  maint().FGBACKUP(2);
  const Rows backupRows = rowSet(backup + "cartype.dbf");
  // The live table changes after the backup, with its index open.
  ASSERT_TRUE(rt.access().OPEN(tables, "Cartype", "CODE", false, "Cartype", "Cartype"));
  for (const char* code : {"NEW1", "NEW2", "NEW3"}) {
    ASSERT_TRUE(rt.access().ADD_REC(0));
    rt.tables().current().putChar(0, code);
  }
  rt.tables().commitAll();
  rt.tables().closeAll();
  messages.answers = {true, true, true, true, true, true};
  saveInstallation();
  const Rows live = rowSet(tables + "Cartype.dbf");
  ASSERT_NE(live, backupRows);
  killAtChanges([this] { maint().FGRESTORE(2); },
               [&](const std::string& when) {
                 const Rows now = checkTable({tables, "Cartype", "CODE"}, when);
                 EXPECT_TRUE(now == live || now == backupRows) << when << ": " << now.size() << " rows";
               });
}

}  // namespace
