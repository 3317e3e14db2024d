// A full-disk sweep of every maintenance operation: each runs in a child
// process whose files may not grow past a limit (RLIMIT_FSIZE: writes past it
// fail with EFBIG, as on a full disk), for a spread of limits from nothing to
// the largest file the operation writes, each on a fresh copy of one
// installation. After each run, looked at from outside the program's own checks:
// - the operator was told at most once of a failure, and nothing came after
//   it (no "Process Completed!", no further step);
// - every table is as it was before or as it is after a clean run (a restore,
//   which merges while others work, may stop between: then every row is one
//   of the live table's or the backup's, and none is there twice);
// - without a failure report, everything is as after a clean run;
// - every index walks, agrees with its table and finds every row;
// - run again without the limit, the operation ends as if it had run once.
// The number of limits per operation is printed with the results.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "data/dbf/file_replace.h"
#include "fixture.h"

using namespace wbtest;
using wb::dateFromYmd;
namespace fs = std::filesystem;
using Shown = wb::kit::FakeMessageService::Shown;

namespace {

constexpr int kLimits = 30;  // limits tried per operation

std::vector<Ticket> someTickets() {
  std::vector<Ticket> out;
  for (int i = 0; i < 24; ++i) {
    Ticket t;
    t.date = i < 8 ? "20240314" : i < 16 ? "20240315" : "20240316";
    t.time = "09:" + std::to_string(10 + i) + ":00";
    t.number = std::to_string(2000000000 + i);
    t.lines = 1 + i % 3;
    t.marked = i % 6 == 1;
    if (i % 5 == 2 && t.lines > 1) t.markedLines = {2};
    out.push_back(t);
  }
  return out;
}

struct Table {
  std::string folder, name, key;
};

class SweepTest : public MaintFixture {
 protected:
  using Rows = std::multiset<Row>;
  using Snapshot = std::map<std::string, Rows>;

  SweepTest() { addTickets(someTickets()); }
  ~SweepTest() override {
    std::error_code ec;
    if (!saved_.empty()) fs::remove_all(saved_, ec);
  }

  std::vector<Table> liveTables() {
    std::vector<Table> t{{program, "WData", "dtos(date)+time+ticket"}, {program, "Detail", "indent"}};
    for (const char* c : {"Cartype", "COMPANY", "PRODUCT", "Subcon", "Userlist", "RepList"}) t.push_back({tables, c, "CODE"});
    return t;
  }
  void indexAll() {
    for (const Table& t : liveTables()) {
      rt.tables().closeAll();
      EXPECT_TRUE(rt.access().OPEN(t.folder, t.name, t.key, false, t.name, t.name)) << t.name;
    }
    rt.tables().closeAll();
  }

  void save() {
    rt.tables().closeAll();
    saved_ = dir.str() + "_sweep";
    fs::remove_all(saved_);
    fs::copy(dir.str(), saved_, fs::copy_options::recursive);
  }
  void reset() {
    rt.tables().closeAll();
    fs::remove_all(dir.str());
    fs::copy(saved_, dir.str(), fs::copy_options::recursive);
  }

  // The rows of every table of the installation, backups included.
  Snapshot snapshot() {
    Snapshot s;
    for (const auto& folderPath : {program, tables, backup})
      for (const auto& e : fs::directory_iterator(folderPath))
        if (wb::equalsIgnoringAsciiCase(e.path().extension().string(), ".dbf"))
          s[e.path().string()] = rowSet(e.path().string());
    return s;
  }
  std::int64_t largestFile() {
    std::int64_t most = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.str()))
      if (e.is_regular_file()) most = std::max<std::int64_t>(most, static_cast<std::int64_t>(e.file_size()));
    return most;
  }

  struct Operation {
    const char* name;
    std::function<void()> prepare;  // on the fixture's installation, before it is saved
    std::function<void()> run;      // answers and dialog values included
    bool merges = false;            // a restore: may stop between before and after
  };

  // The sweep of one operation; returns the number of limits tried.
  int sweep(const Operation& op) {
    op.prepare();
    indexAll();
    save();
    const Snapshot before = snapshot();
    op.run();
    rt.tables().closeAll();
    const Snapshot after = snapshot();
    const std::int64_t most = std::max(largestFile(), std::int64_t{1});
    EXPECT_NE(before, after) << op.name << ": the clean run changed nothing to look at";
    int tried = 0;
    for (int i = 0; i < kLimits; ++i) {
      // The spread is denser at the start, where the first writes of every file fail.
      const std::int64_t limit = i < 10 ? i * 64 : 640 + (most - 640) * (i - 10) / (kLimits - 11);
      const std::string when = std::string(op.name) + " with files limited to " + std::to_string(limit) + " bytes";
      reset();
      const std::vector<Shown> shown = runLimited(op.run, limit);
      ++tried;
      bool failed = false;
      for (std::size_t k = 0; k < shown.size(); ++k) {
        if (!isFailure(shown[k])) continue;
        failed = true;
        EXPECT_EQ(k + 1, shown.size()) << when << ": a report follows a failure: " << describe(shown);
        break;
      }
      const Snapshot now = snapshot();
      for (const auto& [file, rows] : now) {
        const auto b = before.find(file), a = after.find(file);
        const bool asBefore = b != before.end() && b->second == rows;
        const bool asAfter = a != after.end() && a->second == rows;
        if (asBefore || asAfter) continue;
        if (op.merges && b != before.end() && a != after.end()) {
          for (const Row& r : rows)
            EXPECT_TRUE(rows.count(r) == 1 && (b->second.count(r) || a->second.count(r)))
                << when << ": " << file << " holds " << r.key << " " << rows.count(r) << " times";
          continue;
        }
        ADD_FAILURE() << when << ": " << file << " is neither as before nor as after (" << rows.size() << " rows) "
                      << describe(shown);
      }
      if (!failed) {
        EXPECT_EQ(now, after) << when << ": no failure was reported " << describe(shown);
      }
      for (const Table& t : liveTables()) EXPECT_EQ(indexProblems(t.folder, t.name, t.key), "") << when;
      // Run again, it ends as if it had run once.
      messages.shown.clear();
      op.run();
      rt.tables().closeAll();
      EXPECT_EQ(snapshot(), after) << when << ", run again: " << describe(messages.shown);
      for (const Table& t : liveTables()) EXPECT_EQ(indexProblems(t.folder, t.name, t.key), "") << when << ", run again";
      if (HasFailure()) break;
    }
    std::printf("%s: %d file-size limits from 0 to %lld bytes\n", op.name, tried, static_cast<long long>(most));
    return tried;
  }

  std::string saved_;
};

TEST_F(SweepTest, IndexRebuilding) {
  sweep({"index rebuilding", [] {}, [this] { maint().FGINDEX(); }});
}

TEST_F(SweepTest, WeighingBackup) {
  sweep({"weighing backup",
         [this] {
           // An older backup of the set is overwritten.
           dialogs.typed.begin = dialogs.typed.end = dateFromYmd(2024, 3, 14);
           dialogs.typed.setName = "SET";
           maint().FGBACKUP(1);
         },
         [this] {
           messages.answers = {true, true};
           dialogs.typed.begin = dateFromYmd(2024, 3, 14);
           dialogs.typed.end = dateFromYmd(2024, 3, 16);
           dialogs.typed.setName = "SET";
           maint().FGBACKUP(1);
         }});
}

TEST_F(SweepTest, CodeTableBackup) {
  sweep({"code-table backup", [] {},
         [this] {
           messages.answers.assign(6, true);
           maint().FGBACKUP(2);
         }});
}

TEST_F(SweepTest, DeletionByDateRange) {
  sweep({"deletion by date range", [] {},
         [this] {
           messages.answers = {true, true};
           dialogs.typed.begin = dialogs.typed.end = dateFromYmd(2024, 3, 15);
           maint().FGDELETE(1);
         }});
}

TEST_F(SweepTest, WeighingRestore) {
  sweep({"weighing restore",
         [this] {
           dialogs.typed.begin = dateFromYmd(2024, 3, 14);
           dialogs.typed.end = dateFromYmd(2024, 3, 16);
           dialogs.typed.setName = "ALL";
           maint().FGBACKUP(1);
           messages.answers = {true, true};
           dialogs.typed.begin = dialogs.typed.end = dateFromYmd(2024, 3, 15);
           maint().FGDELETE(1);
         },
         [this] {
           dialogs.typed.setName = "ALL";
           maint().FGRESTORE(1);
         },
         true});
}

TEST_F(SweepTest, CodeTableRestore) {
  sweep({"code-table restore",
         [this] {
           maint().FGBACKUP(2);
           // The live tables change after the backup.
           for (const char* t : {"Cartype", "PRODUCT"}) {
             ASSERT_TRUE(rt.access().OPEN(tables, t, "CODE", false, t, t));
             ASSERT_TRUE(rt.access().ADD_REC(0));
             rt.tables().current().putChar(0, "NEW");
             rt.tables().commitAll();
             rt.tables().closeAll();
           }
         },
         [this] {
           messages.answers.assign(6, true);
           maint().FGRESTORE(2);
         }});
}

}  // namespace
