// A stored row whose key changes, in an index of three levels (the new key
// splits pages, the old key's removal borrows, merges or replaces an inner
// entry): a station killed at any of its writes, or a write that fails
// anywhere, leaves a table that every other station reads whole. Each row
// is met once by walks both ways and by a seek of its key, the row being
// changed holds its old key and value or its new ones, and any failure is
// told once. The next write (an append after a kill, a rewrite after a
// failure) leaves the index sound and holding one entry per row.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "data/dbf/io_faults.h"
#include "dbf/engine_fixture.h"
#include "support/bounded_wait.h"

using namespace wb::dbf;

namespace {

namespace fs = std::filesystem;

// ID keys of 100 bytes: 8 entries to a page, so a few hundred rows make three levels.
std::string idOf(long n, char fill = 'x') {
  char digits[16];
  std::snprintf(digits, sizeof digits, "K%06ld", n);
  return std::string(digits) + std::string(93, fill);
}

struct Rewrite {
  long row;
  std::string to;
};

struct RewriteCase {
  const char* name;
  long rows;         // row r holds idOf(r - 1)
  bool bulkBuilt;    // the index built from the table (full pages), else keyed row by row (half-full pages)
  std::vector<Rewrite> rewrites;  // done in turn by one station
};

void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.name; }

std::vector<RewriteCase> rewriteCases() {
  return {
      // Full pages: the new keys split the rightmost pages up to the root's
      // level, the old ones leave full leaves.
      {"KeysMovedIntoFullPages", 200, true,
       {{1, idOf(900)}, {2, idOf(901)}, {3, idOf(902)}, {120, idOf(903)}}},
      // Keys of inner pages (in a full tree every ninth key is one): each is
      // replaced by its neighbour from a leaf, and the new key goes far off.
      {"InnerEntriesMovedAway", 200, true, {{72, idOf(0, 'a')}, {81, idOf(1, 'a')}, {9, idOf(950)}}},
      // Half-full pages: the old keys' removals borrow and merge up the
      // tree, the new keys go in between others.
      {"KeysMovedOutOfHalfPages", 150, false,
       {{150, idOf(40, 'y')}, {149, idOf(41, 'y')}, {148, idOf(42, 'y')}, {147, idOf(43, 'y')}, {5, idOf(148, 'y')}}},
  };
}

struct KeyRewrite : ::testing::TestWithParam<RewriteCase> {
  wbtest::TempDir made;
  std::string base;  // the folder each run starts from

  void SetUp() override {
    const RewriteCase& c = GetParam();
    base = made.file("base");
    fs::create_directories(base);
    Workspace ws;
    wbtest::RecordingHandler handler{ws};
    ws.setFaultHandler(&handler);
    ASSERT_TRUE(ws.createTable(base + "/t.dbf", {{"ID", 'C', 100, 0}, {"NOTE", 'C', 10, 0}}));
    ASSERT_TRUE(ws.open(base + "/t"));
    Area& a = ws.current();
    if (!c.bulkBuilt) {
      ASSERT_TRUE(a.orders().create(base + "/t.ntx", "ID", wbtest::charKey(ws, "ID")));
    }
    for (long r = 1; r <= c.rows; ++r) {
      ASSERT_TRUE(a.append() && a.putChar(0, idOf(r - 1)) && a.putChar(1, "v0") && a.commit(false));
      ws.unlockAll();
    }
    if (c.bulkBuilt) {
      ASSERT_TRUE(a.orders().create(base + "/t.ntx", "ID", wbtest::charKey(ws, "ID")));
    }
    long entries = 0;
    ASSERT_EQ(a.orders().controllingIndex()->check(&entries), "");
    ASSERT_EQ(entries, c.rows);
    ASSERT_TRUE(handler.faults.empty());
  }

  // A fresh copy of the base folder.
  std::string copyOfBase(wbtest::TempDir& dir) {
    for (const char* f : {"t.dbf", "t.ntx"}) fs::copy_file(base + "/" + f, dir.file(f));
    return dir.str();
  }

  static bool openTable(Workspace& ws, const std::string& folder) {
    return ws.open(folder + "/t") && ws.current().orders().openOrBuild(folder + "/t.ntx", "ID", wbtest::charKey(ws, "ID"), false);
  }

  // Rewrite i of the case: the row's ID and its NOTE ("v" and the step), under its lock.
  static bool rewrite(Area& a, const Rewrite& w, long step) {
    a.goTo(w.row);
    const bool ok = a.lockRecord() && a.putChar(0, w.to) && a.putChar(1, "v" + std::to_string(step + 1)) && a.commit(false);
    a.unlock();
    return ok;
  }

  // Each row's (ID, NOTE) after the first `done` rewrites.
  std::vector<std::pair<std::string, std::string>> rowsAfter(std::size_t done) const {
    const RewriteCase& c = GetParam();
    std::vector<std::pair<std::string, std::string>> rows;
    for (long r = 1; r <= c.rows; ++r) rows.emplace_back(idOf(r - 1), "v0");
    for (std::size_t i = 0; i < done && i < c.rewrites.size(); ++i)
      rows[static_cast<std::size_t>(c.rewrites[i].row - 1)] = {c.rewrites[i].to, "v" + std::to_string(i + 1)};
    return rows;
  }

  using Rows = std::vector<std::pair<std::string, std::string>>;

  // Each row's (ID, NOTE) as the table holds it, read by record number.
  static Rows rowsIn(Area& a, long rows) {
    Rows found;
    EXPECT_TRUE(a.orders().choose(0));
    for (long r = 1; r <= rows; ++r) {
      a.goTo(r);
      std::string note = a.getChar(1);
      note.erase(note.find_last_not_of(' ') + 1);
      found.emplace_back(a.getChar(0), note);
    }
    EXPECT_TRUE(a.orders().choose(1));
    return found;
  }

  // The rows as after `done` rewrites, with the next one (if any) as before
  // or after it, as the table at `folder` holds that row; `gaveUp` is the
  // key the row does not hold (none when no rewrite is under way).
  Rows expectedAt(const std::string& folder, std::size_t done, std::string& gaveUp) {
    const RewriteCase& c = GetParam();
    Rows expected = rowsAfter(done);
    gaveUp.clear();
    if (done >= c.rewrites.size()) return expected;
    const Rewrite& w = c.rewrites[done];
    Rows after = rowsAfter(done + 1);
    Workspace ws;
    EXPECT_TRUE(openTable(ws, folder));
    const Rows found = rowsIn(ws.current(), c.rows);
    const std::size_t i = static_cast<std::size_t>(w.row - 1);
    if (found.size() > i && found[i] == after[i]) {
      gaveUp = expected[i].first;
      return after;
    }
    gaveUp = w.to;
    return expected;
  }

  // What another station finds: the rows as `expected`; walks both ways
  // meet them once in key order, a seek of each row's key finds it and a
  // seek of `gaveUp` finds nothing; nothing is judged damage. Then one more
  // write (an append when `nextAppends`, else a rewrite), and the index is
  // sound with one entry per row and no note left.
  void expectWhole(const std::string& folder, const Rows& expected, const std::string& gaveUp, bool nextAppends,
                   const std::string& when) {
    const RewriteCase& c = GetParam();
    Workspace ws;
    wbtest::RecordingHandler handler{ws};
    ws.setFaultHandler(&handler);
    ASSERT_TRUE(openTable(ws, folder)) << when;
    Area& a = ws.current();
    ASSERT_EQ(a.recCount(), c.rows) << when;
    ASSERT_EQ(rowsIn(a, c.rows), expected) << when << ": a row is between its before and after";

    std::vector<long> inKeyOrder;
    for (long r = 1; r <= c.rows; ++r) inKeyOrder.push_back(r);
    std::stable_sort(inKeyOrder.begin(), inKeyOrder.end(), [&](long x, long y) {
      return expected[static_cast<std::size_t>(x - 1)].first < expected[static_cast<std::size_t>(y - 1)].first;
    });
    std::vector<long> forward, backward;
    for (a.goTop(); !a.eof() && forward.size() <= inKeyOrder.size(); a.skip(1)) forward.push_back(a.recNo());
    for (a.goBottom(); !a.eof() && backward.size() <= inKeyOrder.size();) {
      backward.push_back(a.recNo());
      a.skip(-1);
      if (a.bof()) break;
    }
    std::reverse(backward.begin(), backward.end());
    ASSERT_TRUE(handler.faults.empty()) << when << ": " << handler.faults.front().description;
    EXPECT_EQ(forward, inKeyOrder) << when << ": the walk forward";
    EXPECT_EQ(backward, inKeyOrder) << when << ": the walk back";
    for (long r = 1; r <= c.rows; ++r) {
      EXPECT_TRUE(a.seek(KeyValue::character(expected[static_cast<std::size_t>(r - 1)].first))) << when << ": row " << r;
      EXPECT_EQ(a.recNo(), r) << when;
    }
    if (!gaveUp.empty()) {
      EXPECT_FALSE(a.seek(KeyValue::character(gaveUp))) << when << ": the key given up is found";
    }
    EXPECT_TRUE(handler.faults.empty()) << when << ": " << handler.faults.front().description;
    if (HasFailure()) return;

    // The next writer clears what was left: an append, or another rewrite.
    if (nextAppends) {
      EXPECT_TRUE(a.append() && a.putChar(0, idOf(990, 'z')) && a.commit(false)) << when;
      ws.unlockAll();
    } else {
      EXPECT_TRUE(rewrite(a, Rewrite{c.rows, idOf(990, 'z')}, 99)) << when;
    }
    long entries = -1;
    EXPECT_EQ(a.orders().controllingIndex()->check(&entries), "") << when;
    EXPECT_EQ(entries, c.rows + (nextAppends ? 1 : 0)) << when << ": entries for the rows after the next write";
    EXPECT_TRUE(a.orders().controllingIndex()->rewriteNotes().empty()) << when;
    EXPECT_TRUE(handler.faults.empty()) << when << ": " << handler.faults.front().description;
  }
};

// In a child process: the case's rewrites in turn, each step's number
// written to `out` once its commit is over; killed by `plan`.
[[noreturn]] void rewriteUntilKilled(const std::string& folder, const RewriteCase& c, const IoFault& plan, int out) {
  ::alarm(120);
  IoFaults dying({plan});
  Workspace ws;
  wbtest::RecordingHandler handler{ws};
  ws.setFaultHandler(&handler);
  if (!KeyRewrite::openTable(ws, folder)) ::_exit(2);
  for (std::size_t i = 0; i < c.rewrites.size(); ++i) {
    if (!KeyRewrite::rewrite(ws.current(), c.rewrites[i], static_cast<long>(i)) || !handler.faults.empty()) ::_exit(3);
    const std::string line = std::to_string(i) + "\n";
    if (::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(4);
  }
  ::_exit(0);
}

TEST_P(KeyRewrite, AStationKilledAtAnyWriteLeavesEachRowOnceAndTheNextWriterClearsWhatItLeft) {
  const RewriteCase& c = GetParam();
  // Killed before each change to a file, and just after each write (the
  // header of a local index is stored through its mapping, between them).
  for (const bool afterWrite : {false, true}) {
    bool completed = false;
    long k = 1;
    for (; !completed && k < 400; ++k) {
      const std::string when = std::string(c.name) + (afterWrite ? ", killed after write " : ", killed before change ") +
                               std::to_string(k);
      wbtest::TempDir dir;
      const std::string folder = copyOfBase(dir);
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(fds[0]);
        rewriteUntilKilled(folder, c, afterWrite ? killAfter(IoCall::Write, k) : killAtAnyChange(k), fds[1]);
      }
      ::close(fds[1]);
      std::size_t done = 0;
      FILE* in = ::fdopen(fds[0], "r");
      char buf[32];
      while (std::fgets(buf, sizeof buf, in)) ++done;
      std::fclose(in);
      const int status = wbtest::waitForChild(pid, when + ": the station to end");
      ASSERT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
          << when << ": the station ended with status " << status;
      completed = WIFEXITED(status);
      std::string gaveUp;
      const Rows expected = expectedAt(folder, done, gaveUp);
      expectWhole(folder, expected, gaveUp, true, when);
      if (HasFailure()) return;
    }
    EXPECT_TRUE(completed);
    std::printf("%s: killed at each of %ld points (%s)\n", c.name, k - 2, afterWrite ? "after writes" : "before changes");
  }
}

TEST_P(KeyRewrite, AWriteThatFailsAnywhereIsToldOnceAndLeavesTheRowAsBeforeOrAsAfter) {
  const RewriteCase& c = GetParam();
  // On a network folder the index header is written with a system call too.
  for (const bool network : {false, true}) {
    if (network) ::setenv("WB_NETWORK_SAFE", "1", 1);
    long writes = 0;
    {
      wbtest::TempDir dir;
      const std::string folder = copyOfBase(dir);
      IoFaults counting;
      Workspace ws;
      ASSERT_TRUE(openTable(ws, folder));
      for (std::size_t i = 0; i < c.rewrites.size(); ++i) ASSERT_TRUE(rewrite(ws.current(), c.rewrites[i], static_cast<long>(i)));
      writes = counting.count(IoCall::Write);
    }
    ASSERT_GT(writes, static_cast<long>(c.rewrites.size()) * 3);
    for (long k = 1; k <= writes; ++k) {
      const std::string when = std::string(c.name) + (network ? ", network" : ", local") + ", write " +
                               std::to_string(k) + " of " + std::to_string(writes) + " fails";
      wbtest::TempDir dir;
      const std::string folder = copyOfBase(dir);
      std::vector<bool> results;
      std::string shown;
      std::size_t failedAt = c.rewrites.size();
      {
        Workspace ws;
        wbtest::RecordingHandler handler{ws};
        ws.setFaultHandler(&handler);
        IoFaults faults({failAt(IoCall::Write, k, EIO)});
        ASSERT_TRUE(openTable(ws, folder)) << when;
        Area& a = ws.current();
        for (std::size_t i = 0; i < c.rewrites.size(); ++i) {
          const bool ok = rewrite(a, c.rewrites[i], static_cast<long>(i));
          if (!ok && failedAt == c.rewrites.size()) {
            failedAt = i;
            a.goTo(c.rewrites[i].row);
            shown = a.getChar(0);
          }
        }
        ASSERT_EQ(faults.failed(), 1) << when;
        std::string told;
        for (const auto& f : handler.faults) told += "\n  " + f.description;
        ASSERT_EQ(handler.faults.size(), 1u) << when << ":" << told;
        EXPECT_EQ(handler.faults.front().genCode, wb::gencode::Write) << when;
        EXPECT_LT(failedAt, c.rewrites.size()) << when << ": a failed write looked like success";
      }
      if (HasFailure()) break;
      // The rewrites after the failed one are done; the failed one is as
      // before it (its old key and value) or as after it, and the area that
      // made it shows what the row holds.
      Rows expected = rowsAfter(c.rewrites.size());
      const std::size_t i = static_cast<std::size_t>(c.rewrites[failedAt].row - 1);
      const auto before = rowsAfter(failedAt)[i];
      std::string gaveUp = before.first;
      {
        Workspace ws;
        ASSERT_TRUE(openTable(ws, folder));
        const Rows found = rowsIn(ws.current(), c.rows);
        ASSERT_EQ(found.size(), expected.size());
        if (found[i] == before) {
          expected[i] = before;
          gaveUp = c.rewrites[failedAt].to;
        }
        EXPECT_EQ(shown, found[i].first) << when << ": the area shows what the row does not hold";
      }
      expectWhole(folder, expected, gaveUp, false, when);
      if (HasFailure()) break;
    }
    ::unsetenv("WB_NETWORK_SAFE");
    std::printf("%s: each of %ld writes failed in turn (%s)\n", c.name, writes, network ? "network" : "local");
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(KeyChange, KeyRewrite, ::testing::ValuesIn(rewriteCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
