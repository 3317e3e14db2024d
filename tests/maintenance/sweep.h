#pragma once
// Fault and kill sweeps of the maintenance operations: each operation runs in
// a child process with a failure or a kill put into it at one point (a file
// size limit, or the k-th call of the engine's file-system seam), each time
// on a fresh copy of one installation. After each run, looked at from
// outside the program's own checks:
// - the operator was told at most once of a failure and nothing came after
//   it (no "Process Completed!", no further step); a step that could not
//   begin ("File Not Found", or "<file> : File Open Error" with the file as it
//   was) is no failure: the next step runs. Without any such report
//   everything is as after a clean run;
// - a run that failed leaves every table as before or as after a clean run
//   (a restore, which merges while others work, may stop between: then every
//   row is one of the live table's or the backup's, and none is there twice);
//   a run that was killed leaves no key twice, no row that is neither before
//   nor after, and every row kept that before and after both hold;
// - every index walks, agrees with its table and finds every row;
// - run again without the fault, the operation ends as if it had run once.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "fixture.h"

namespace wbtest {

inline std::vector<Ticket> sweepTickets() {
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

class SweepTest : public MaintFixture {
 protected:
  using Rows = std::multiset<Row>;
  using Snapshot = std::map<std::string, Rows>;
  using Shown = wb::kit::FakeMessageService::Shown;
  // Runs the operation given to it inside whatever scope an injection needs.
  using Injection = std::function<void(const std::function<void()>&)>;

  struct Table {
    std::string folder, name, key;
  };
  struct Operation {
    const char* name;
    std::function<void()> prepare;  // on the fixture's installation, before it is saved
    std::function<void()> run;      // answers and dialog values included
    bool merges = false;            // a restore: may stop between before and after
  };

  SweepTest() { addTickets(sweepTickets()); }

  // ---- the operations

  Operation rebuild() {
    return {"index rebuilding", [] {}, [this] { maint().FGINDEX(); }};
  }
  Operation weighingBackup() {
    return {"weighing backup",
            [this] {  // an older backup of the set is overwritten
              dialogs.typed.begin = dialogs.typed.end = wb::dateFromYmd(2024, 3, 14);
              dialogs.typed.setName = "SET";
              maint().FGBACKUP(1);
            },
            [this] {
              messages.answers = {true, true};
              dialogs.typed.begin = wb::dateFromYmd(2024, 3, 14);
              dialogs.typed.end = wb::dateFromYmd(2024, 3, 16);
              dialogs.typed.setName = "SET";
              maint().FGBACKUP(1);
            }};
  }
  Operation codeTableBackup() {
    return {"code-table backup", [] {},
            [this] {
              messages.answers.assign(6, true);
              maint().FGBACKUP(2);
            }};
  }
  Operation deletion() {
    return {"deletion by date range", [] {},
            [this] {
              messages.answers = {true, true};
              dialogs.typed.begin = dialogs.typed.end = wb::dateFromYmd(2024, 3, 15);
              maint().FGDELETE(1);
            }};
  }
  Operation weighingRestore() {
    return {"weighing restore",
            [this] {
              dialogs.typed.begin = wb::dateFromYmd(2024, 3, 14);
              dialogs.typed.end = wb::dateFromYmd(2024, 3, 16);
              dialogs.typed.setName = "ALL";
              maint().FGBACKUP(1);
              messages.answers = {true, true};
              dialogs.typed.begin = dialogs.typed.end = wb::dateFromYmd(2024, 3, 15);
              maint().FGDELETE(1);
            },
            [this] {
              dialogs.typed.setName = "ALL";
              maint().FGRESTORE(1);
            },
            true};
  }
  Operation codeTableRestore() {
    return {"code-table restore",
            [this] {
              maint().FGBACKUP(2);
              for (const char* t : {"Cartype", "PRODUCT"}) {  // the live tables change after the backup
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
            }};
  }

  // ---- the sweep's steps

  // Prepares the operation, saves the installation and learns the state after
  // a clean run; `during` wraps that run (to count its calls, say).
  void begin(const Operation& op, const Injection& during = {}) {
    op.prepare();
    indexAll();
    saveInstallation();
    before_ = snapshot();
    if (during)
      during(op.run);
    else
      op.run();
    rt.tables().closeAll();
    after_ = snapshot();
    ASSERT_NE(before_, after_) << op.name << ": the clean run changed nothing to look at";
  }

  void failureCase(const Operation& op, const std::string& when, const Injection& inject) {
    resetToSaved();
    bool killed = false;
    const std::vector<Shown> shown = runInChild(op, inject, &killed);
    EXPECT_FALSE(killed) << when << ": the run died";
    const Snapshot now = snapshot();
    // A step that was not possible (its file could not be opened, and stayed
    // as it was) is reported and the next step runs; a step that failed is
    // reported once and ends the operation.
    bool failed = false, skipped = false;
    for (std::size_t k = 0; k < shown.size(); ++k) {
      if (!isFailure(shown[k])) continue;
      if (notPossible(shown[k], now)) {
        skipped = true;
        continue;
      }
      failed = true;
      EXPECT_EQ(k + 1, shown.size()) << when << ": a report follows a failure: " << describe(shown);
      break;
    }
    for (const auto& [file, rows] : now) {
      const auto b = before_.find(file), a = after_.find(file);
      if ((b != before_.end() && b->second == rows) || (a != after_.end() && a->second == rows)) continue;
      if (op.merges && b != before_.end() && a != after_.end()) {
        for (const Row& r : rows) {
          EXPECT_TRUE(rows.count(r) == 1 && (b->second.count(r) || a->second.count(r)))
              << when << ": " << file << " holds " << r.key << " " << rows.count(r) << " times";
        }
        continue;
      }
      ADD_FAILURE() << when << ": " << file << " is neither as before nor as after (" << rows.size() << " rows) "
                    << describe(shown);
    }
    if (!failed && !skipped) {
      EXPECT_EQ(differences(now, after_), "") << when << ": no failure was reported " << describe(shown);
    }
    checkIndexes(when);
    runAgain(op, when);
  }

  void killCase(const Operation& op, const std::string& when, const Injection& inject) {
    resetToSaved();
    bool killed = false;
    runInChild(op, inject, &killed);
    const Snapshot now = snapshot();
    for (const auto& [file, rows] : now) {
      const auto b = before_.find(file), a = after_.find(file);
      std::set<std::string> was, will;
      if (b != before_.end())
        for (const Row& r : b->second) was.insert(r.key);
      if (a != after_.end())
        for (const Row& r : a->second) will.insert(r.key);
      std::map<std::string, int> times;
      for (const Row& r : rows) ++times[r.key];
      for (const auto& [key, n] : times) {
        EXPECT_TRUE(n == 1 || (b != before_.end() && static_cast<int>(b->second.count(Row{key, false}) +
                                                                       b->second.count(Row{key, true})) >= n))
            << when << ": " << file << " holds " << key << " " << n << " times";
        EXPECT_TRUE(was.count(key) || will.count(key)) << when << ": " << file << " holds " << key;
      }
      for (const std::string& key : was)
        if (will.count(key)) {
          EXPECT_TRUE(times.count(key)) << when << ": " << file << " lost " << key;
        }
    }
    checkIndexes(when);
    runAgain(op, when);
  }

  std::int64_t largestFile() {
    std::int64_t most = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.str()))
      if (e.is_regular_file()) most = std::max<std::int64_t>(most, static_cast<std::int64_t>(e.file_size()));
    return most;
  }

  static bool isFailure(const Shown& s) {
    return s.kind == "crash" || s.kind == "fault" ||
           (s.kind != "yesno" && s.text.find("Process Completed!") == std::string::npos);
  }
  // A report that a step could not begin: "<file> : File Not Found", or
  // "<file> : File Open Error" with that file as it was before the run.
  bool notPossible(const Shown& s, const Snapshot& now) const {
    if (s.kind != "info") return false;
    auto endsWith = [&](const std::string& tail) {
      return s.text.size() > tail.size() && s.text.compare(s.text.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith(" : File Not Found")) return true;
    const std::string tail = " : File Open Error";
    if (!endsWith(tail)) return false;
    auto plain = [](std::string p) {
      for (char& c : p) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (p.size() > 4 && p.compare(p.size() - 4, 4, ".dbf") == 0) p.resize(p.size() - 4);
      return p;
    };
    const std::string named = plain(s.text.substr(0, s.text.size() - tail.size()));
    for (const auto& [file, rows] : now) {
      if (plain(file) != named) continue;
      const auto b = before_.find(file);
      return b != before_.end() && b->second == rows;
    }
    return true;  // a file that is not there has not changed
  }
  // Which files differ from what was expected, and by which rows; "" when none.
  static std::string differences(const Snapshot& now, const Snapshot& expected) {
    std::string out;
    auto list = [](const Rows& a, const Rows& b) {
      std::string keys;
      int shownKeys = 0;
      for (const Row& r : a)
        if (a.count(r) > b.count(r) && shownKeys++ < 4) keys += " '" + r.key + (r.marked ? "'*" : "'");
      return keys;
    };
    for (const auto& [file, rows] : expected) {
      const auto n = now.find(file);
      if (n == now.end()) {
        out += file + " is missing; ";
      } else if (n->second != rows) {
        out += file + " has " + std::to_string(n->second.size()) + " rows for " + std::to_string(rows.size()) +
               " (extra:" + list(n->second, rows) + "; lacking:" + list(rows, n->second) + "); ";
      }
    }
    for (const auto& [file, rows] : now)
      if (!expected.count(file)) out += file + " should not be there; ";
    return out;
  }
  static std::string describe(const std::vector<Shown>& shown) {
    std::string all;
    for (const auto& s : shown) all += "[" + s.kind + ": " + s.text + (s.kind == "fault" ? " in " + s.title : "") + "] ";
    return all;
  }

 private:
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
  // The rows of every table of the installation, backups included.
  Snapshot snapshot() {
    Snapshot s;
    for (const auto& folderPath : {program, tables, backup})
      for (const auto& e : std::filesystem::directory_iterator(folderPath))
        if (wb::equalsIgnoringAsciiCase(e.path().extension().string(), ".dbf"))
          s[e.path().string()] = rowSet(e.path().string());
    return s;
  }

 protected:
  // Gives what the child's operator saw, faults included, in order.
  std::vector<Shown> runInChild(const Operation& op, const Injection& inject, bool* killed) {
    return runApart([&] { inject(op.run); }, std::string("the ") + op.name, killed);
  }

 private:
  void checkIndexes(const std::string& when) {
    for (const Table& t : liveTables()) EXPECT_EQ(indexProblems(t.folder, t.name, t.key), "") << when;
  }

  void runAgain(const Operation& op, const std::string& when) {
    messages.shown.clear();
    faults.faults.clear();
    op.run();
    rt.tables().closeAll();
    EXPECT_EQ(differences(snapshot(), after_), "") << when << ", run again: " << describe(messages.shown);
    EXPECT_TRUE(faults.faults.empty()) << when << ", run again: " << faults.faults.front().description;
    checkIndexes(when + ", run again");
  }

  Snapshot before_, after_;
};

}  // namespace wbtest
