// Maintenance steps that fail part-way, and reruns after a run that died.
//
// - Rows that a restore killed between a row and its key left behind are
//   found by the next restore, never stored twice.
// - A full disk (the file-size limit of a child process) stops a rebuild,
//   backup, deletion or restore at the first write that fails: the operator
//   is told once, never "Process Completed!" after it, the tables are as
//   before or as after, and every index agrees with its table.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "data/dbf/file_replace.h"
#include "data/dbf/io_faults.h"
#include "fixture.h"

using namespace wbtest;
using wb::dateFromYmd;
namespace fs = std::filesystem;

namespace {

const std::vector<Ticket> kTickets{
    {"20240314", "08:00:00", "0000000001", 2, false, {}},
    {"20240315", "09:00:00", "0000000002", 3, false, {2}},
    {"20240315", "10:00:00", "0000000003", 1, true, {}},
    {"20240316", "11:00:00", "0000000004", 2, false, {}},
    {"20240316", "12:00:00", "0000000005", 1, false, {}},
};

constexpr const char* kHeaderKey = "dtos(date)+time+ticket";

class FailureTest : public MaintFixture {
 protected:
  FailureTest() { addTickets(kTickets); }

  void backupAll(const std::string& name) {
    dialogs.typed.begin = dateFromYmd(2000, 1, 1);
    dialogs.typed.end = dateFromYmd(2099, 12, 31);
    dialogs.typed.setName = name;
    maint().FGBACKUP(1);
  }
  void deleteRange(int fromDay, int toDay) {
    messages.answers = {true, true};
    dialogs.typed.begin = dateFromYmd(2024, 3, fromDay);
    dialogs.typed.end = dateFromYmd(2024, 3, toDay);
    maint().FGDELETE(1);
  }
  void restore(const std::string& name) {
    dialogs.typed.setName = name;
    maint().FGRESTORE(1);
  }

  // What a restore killed after it appended a row leaves at the end of the
  // live table: the backup's row `rec` written without its key (`whole`), or
  // a counted blank row whose record was never written.
  void leaveRowOfDeadRestore(const std::string& table, const std::string& backupFile, long rec, bool whole) {
    auto& ws = rt.tables();
    ws.closeAll();
    ws.select(1);
    ASSERT_TRUE(ws.open(backupFile, "B", false));
    ws.current().goTo(rec);
    const auto& fields = ws.current().fields();
    std::vector<std::string> values;
    for (int f = 0; f < static_cast<int>(fields.size()); ++f) values.emplace_back(ws.current().raw(f));
    ws.select(2);
    ASSERT_TRUE(ws.open(program + table, "T", false));  // no index: the key is never written
    ASSERT_TRUE(ws.current().append());
    if (whole)
      for (int f = 0; f < static_cast<int>(values.size()); ++f) ws.current().putChar(f, values[static_cast<std::size_t>(f)]);
    ASSERT_TRUE(ws.current().commit());
    ws.closeAll();
  }

  // Runs `work` with `plan` in force; false when the plan met no call (the
  // operation makes fewer calls of that kind: the sweep is over).
  static bool failedUnder(const wb::dbf::IoFault& plan, const std::function<void()>& work) {
    wb::dbf::IoFaults io({plan});
    work();
    return io.failed() > 0;
  }

  // How many failures the operator was told, and where the first stands
  // among the messages (their count when none).
  struct Told {
    std::size_t failures = 0, first = 0;
  };
  Told toldFailures() const {
    Told t{0, messages.shown.size()};
    for (std::size_t i = 0; i < messages.shown.size(); ++i)
      if (isFailure(messages.shown[i])) {
        ++t.failures;
        t.first = std::min(t.first, i);
      }
    return t;
  }
  // One failure, and nothing told after it.
  void expectToldOnceLast() const {
    const Told t = toldFailures();
    EXPECT_EQ(t.failures, 1u) << describe(messages.shown);
    EXPECT_EQ(t.first + 1, messages.shown.size()) << "a report after the failure: " << describe(messages.shown);
  }
  // The tables as a clean run leaves them, with every index agreeing.
  void expectAsClean(const std::string& when) {
    EXPECT_EQ(rowSet(program + "WData.dbf"), cleanHeaders_) << when << describe(messages.shown);
    EXPECT_EQ(rowSet(program + "Detail.dbf"), cleanLines_) << when << describe(messages.shown);
  }
  void keepCleanRows() {
    cleanHeaders_ = rowSet(program + "WData.dbf");
    cleanLines_ = rowSet(program + "Detail.dbf");
  }

  std::multiset<Row> cleanHeaders_, cleanLines_;
};

// ---------------------------------------------------------------- a dead restore's rows

TEST_F(FailureTest, ARestoreRunAgainAfterItDiedBetweenARowAndItsKeyStoresNoRowTwice) {
  struct Case {
    const char* what;
    bool wholeHeader, blankHeader, wholeLine;
  };
  for (const Case& c : {Case{"a whole header row without its key", true, false, false},
                        Case{"a counted blank header row", false, true, false},
                        Case{"a whole row and then a blank one", true, true, false},
                        Case{"a whole line row without its key", false, false, true}}) {
    SCOPED_TRACE(c.what);
    addTickets({});  // drops the indexes
    backupAll("all");
    const auto headers = rowSet(backup + "ALL1.dbf"), lines = rowSet(backup + "ALL2.dbf");
    deleteRange(14, 16);
    ASSERT_TRUE(rows(program + "WData.dbf").empty());
    ASSERT_EQ(indexProblems(program, "WData", kHeaderKey), "");
    ASSERT_EQ(indexProblems(program, "Detail", "indent"), "");
    // The restore that died had merged nothing else yet.
    if (c.wholeHeader) leaveRowOfDeadRestore("WData", backup + "ALL1", 1, true);
    if (c.blankHeader) leaveRowOfDeadRestore("WData", backup + "ALL1", 1, false);
    if (c.wholeLine) leaveRowOfDeadRestore("Detail", backup + "ALL2", 2, true);
    messages.shown.clear();
    faults.faults.clear();
    restore("all");
    EXPECT_EQ(messageTexts(), (std::vector<std::string>{"Process Completed!", "Process Completed!"}));
    EXPECT_TRUE(faults.faults.empty()) << faults.faults.front().description;
    // Every ticket once, every line once, and the indexes agree with the tables.
    EXPECT_EQ(rowSet(program + "WData.dbf"), headers);
    EXPECT_EQ(rowSet(program + "Detail.dbf"), lines);
    EXPECT_EQ(indexProblems(program, "WData", kHeaderKey), "");
    EXPECT_EQ(indexProblems(program, "Detail", "indent"), "");
    // A station saving a ticket afterwards meets no damage.
    ASSERT_TRUE(rt.access().OPEN(program, "WData", kHeaderKey, false, "WData", "WData"));
    ASSERT_TRUE(rt.access().ADD_REC(0));
    rt.tables().current().putChar(rt.tables().current().fieldIndex("TICKET"), "0000000099");
    rt.tables().current().putDate(rt.tables().current().fieldIndex("DATE"), "20240317");
    rt.tables().commitAll();
    rt.tables().closeAll();
    EXPECT_EQ(indexProblems(program, "WData", kHeaderKey), "");
    // Back to the start for the next case.
    deleteRange(1, 31);
    addTickets(kTickets);
  }
}

// ---------------------------------------------------------------- a table that cannot be read

TEST_F(FailureTest, ABackupWhoseTableCannotBeReadKeepsTheOldBackupAndIsToldOnce) {
  // What a whole backup of the range writes, and an older backup of one day.
  messages.answers = {true, true};
  backupAll("old");
  const std::string whole1 = readBytes(backup + "OLD1.dbf");
  messages.answers = {true, true};
  dialogs.typed.begin = dialogs.typed.end = dateFromYmd(2024, 3, 15);
  maint().FGBACKUP(1);
  const std::string old1 = readBytes(backup + "OLD1.dbf");
  ASSERT_NE(old1, whole1);
  faults.log = &messages.shown;
  // The k-th read of the ticket header table fails, for every k the backup makes.
  long tried = 0;
  for (long k = 1; k < 100; ++k) {
    SCOPED_TRACE("read " + std::to_string(k) + " of WData.dbf fails");
    std::ofstream(backup + "OLD1.dbf", std::ios::binary | std::ios::trunc) << old1;
    messages.shown.clear();
    messages.answers = {true, true};
    wb::dbf::IoFault plan = wb::dbf::failAt(wb::dbf::IoCall::Read, k, EIO);
    plan.pathSuffix = "WData.dbf";
    long failedCalls = 0;
    {
      wb::dbf::IoFaults io({plan});
      backupAll("old");
      failedCalls = io.failed();
    }
    if (failedCalls == 0) break;  // the backup made fewer reads
    ++tried;
    int failures = 0, headersDone = 0;
    for (const auto& m : messages.shown) {
      failures += isFailure(m) ? 1 : 0;
      headersDone += m.text.find("OLD1.dbf : Process Completed!") != std::string::npos ? 1 : 0;
    }
    const std::string now1 = readBytes(backup + "OLD1.dbf");
    if (now1 == whole1) {  // the failed read did not touch the copy
      EXPECT_EQ(headersDone, 1) << describe(messages.shown);
    } else {
      EXPECT_TRUE(now1 == old1) << "the old header backup was replaced by a copy cut short";
      EXPECT_EQ(headersDone, 0) << "a copy cut short was told as done: " << describe(messages.shown);
      EXPECT_EQ(failures, 1) << describe(messages.shown);
    }
  }
  EXPECT_GT(tried, 3);
  faults.log = nullptr;
}

// A failed read of the table a restore merges from, or of the table a
// deletion marks, for every read the operation makes: the operation either
// ends as a clean run does, or tells of one failure and nothing after it, and
// run again it ends as a clean run does.
TEST_F(FailureTest, ARestoreOrDeletionThatCannotReadATableIsToldOnceAndEndsAsOnceWhenRunAgain) {
  struct Case {
    const char* what;
    const char* reading;  // the file whose reads fail
    std::function<void()> prepare, run;
    long atLeast = 4;  // reads of it that the operation makes
  };
  const std::vector<Case> cases{
      {"a restore", "ALL1.dbf",
       [this] {
         backupAll("all");
         deleteRange(15, 15);
       },
       [this] { restore("all"); }},
      // The live tables the restore seeks in: a row or an index page that
      // cannot be read hides whether the backup's row is there, and the
      // restore must neither add it a second time nor tell the failure twice.
      {"a restore reading the live headers", "program/WData.dbf",
       [this] {
         backupAll("all");
         deleteRange(15, 15);
       },
       [this] { restore("all"); }},
      {"a restore reading the live lines' index", "program/Detail.ntx",
       [this] {
         backupAll("all");
         deleteRange(15, 15);
       },
       [this] { restore("all"); },
       2},
      {"a deletion", "WData.dbf", [] {}, [this] { deleteRange(15, 15); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    addTickets({});
    c.prepare();
    rt.tables().closeAll();
    saveInstallation();
    c.run();
    keepCleanRows();
    faults.log = &messages.shown;
    long tried = 0;
    for (long k = 1; k < 200; ++k) {
      SCOPED_TRACE("read " + std::to_string(k) + " of " + c.reading + " fails");
      resetToSaved();
      messages.shown.clear();
      wb::dbf::IoFault plan = wb::dbf::failAt(wb::dbf::IoCall::Read, k, EIO);
      plan.pathSuffix = c.reading;
      if (!failedUnder(plan, c.run)) break;
      ++tried;
      if (toldFailures().failures == 0)
        expectAsClean("told as done ");
      else
        expectToldOnceLast();
      messages.shown.clear();
      c.run();
      expectAsClean("run again: ");
      EXPECT_EQ(indexProblems(program, "WData", kHeaderKey), "");
      EXPECT_EQ(indexProblems(program, "Detail", "indent"), "");
    }
    EXPECT_GE(tried, c.atLeast);
    faults.log = nullptr;
  }
}

// A restore whose rows cannot be made durable (a sync that the system
// refuses: a disk that fails, a network folder that went away) is not
// complete: for every sync the restore makes, a failure of that sync is told
// once, with nothing after it, and run again the restore ends as a clean run.
TEST_F(FailureTest, ARestoreWhoseSyncFailsIsToldOnceAndNeverCalledComplete) {
  backupAll("all");
  deleteRange(15, 15);
  saveInstallation();
  restore("all");
  rt.tables().closeAll();
  keepCleanRows();
  faults.log = &messages.shown;
  // The syncs of the tables and of their indexes, each kind in turn (the
  // sync of a replaced index file is the file replacement's own).
  for (const char* file : {".dbf", ".ntx"}) {
    long tried = 0;
    for (long k = 1; k < 50; ++k) {
      SCOPED_TRACE(std::string("sync ") + std::to_string(k) + " of a " + file + " file fails");
      resetToSaved();
      messages.shown.clear();
      wb::dbf::IoFault plan = wb::dbf::failAt(wb::dbf::IoCall::Sync, k, EIO);
      plan.pathSuffix = file;
      if (!failedUnder(plan, [this] { restore("all"); })) break;
      ++tried;
      expectToldOnceLast();
      messages.shown.clear();
      restore("all");
      expectAsClean("run again: ");
      EXPECT_EQ(indexProblems(program, "WData", kHeaderKey), "");
      EXPECT_EQ(indexProblems(program, "Detail", "indent"), "");
    }
    EXPECT_GE(tried, 2) << file << ": the restore syncs both tables it merged into";
  }
  faults.log = nullptr;
}

// A deletion packs its table only once the old index is gone: a folder that
// cannot be listed hides whether it is, and packing beside it would leave an
// index whose keys point at rows that moved.
TEST_F(FailureTest, ADeletionThatCannotListTheFolderLeavesEveryIndexAgreeingWithItsTable) {
  // Opening builds the indexes the deletion must not leave behind stale.
  ASSERT_EQ(indexProblems(program, "WData", kHeaderKey), "");
  ASSERT_EQ(indexProblems(program, "Detail", "indent"), "");
  saveInstallation();
  deleteRange(15, 15);
  keepCleanRows();
  faults.log = &messages.shown;
  long tried = 0;
  for (long k = 1; k < 50; ++k) {
    SCOPED_TRACE("folder listing " + std::to_string(k) + " fails");
    resetToSaved();
    messages.shown.clear();
    if (!failedUnder(wb::dbf::failAt(wb::dbf::IoCall::Folder, k, EACCES), [this] { deleteRange(15, 15); })) break;
    ++tried;
    EXPECT_EQ(indexProblems(program, "WData", kHeaderKey), "");
    EXPECT_EQ(indexProblems(program, "Detail", "indent"), "");
    EXPECT_LE(toldFailures().failures, 1u) << describe(messages.shown);
    messages.shown.clear();
    deleteRange(15, 15);
    expectAsClean("run again: ");
  }
  EXPECT_GT(tried, 0);
  faults.log = nullptr;
}

// ---------------------------------------------------------------- a full disk

TEST_F(FailureTest, AFullDiskStopsTheRebuildAtTheFirstTableWithOneFault) {
  const std::string wdata = readBytes(program + "WData.dbf"), detail = readBytes(program + "Detail.dbf");
  const auto shown = runLimited([this] { maint().FGINDEX(); }, 200);
  ASSERT_EQ(shown.size(), 1u) << describe(shown);
  EXPECT_EQ(shown[0].kind, "fault");
  EXPECT_EQ(readBytes(program + "WData.dbf"), wdata);
  EXPECT_EQ(readBytes(program + "Detail.dbf"), detail);
  for (auto& e : fs::directory_iterator(program))
    EXPECT_FALSE(wb::dbf::isTempName(e.path().filename().string())) << e.path();
}

}  // namespace
