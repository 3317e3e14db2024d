// A station that dies in the middle of writing index pages (a page split
// among them) must not make any key it committed before unreachable: the
// next station opens the index as it was left and finds every one. A split
// cut short after its parent page and before its truncated left page leaves
// the left page's old upper half on disk: every reader finds each row once
// all the same, and the next writer leaves a sound tree.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "data/dbf/io_faults.h"
#include "data/dbf/ntx.h"
#include "dbf/engine_fixture.h"
#include "support/bounded_wait.h"

using namespace wb::dbf;

namespace {

// In a child process: appends keys one by one, each committed and unlocked,
// writing the key to `out` once it is; ends as if killed after `budget`
// writes to the index file (each page, the header). A station that hangs
// ends itself (SIGALRM) long before the test would, so the reading below ends.
[[noreturn]] void appendUntilKilled(const std::string& folder, long budget, int out) {
  ::alarm(120);
  // In force before the index is opened: calls are told apart by the path they opened.
  IoFault f = killAfter(IoCall::Write, budget);
  f.pathSuffix = ".ntx";
  IoFaults dying({f});
  Workspace ws;
  ws.setKeyCompiler([&ws](const std::string&) { return wbtest::charKey(ws, "KEY"); });
  if (!ws.open(folder + "/data") || !ws.current().orders().openOrBuild(folder + "/data.ntx", "KEY", {}, false)) ::_exit(2);
  Area& a = ws.current();
  for (int i = 0; i < 400; ++i) {
    if (!a.append()) ::_exit(3);
    // Keys in a scattered order, so that splits happen all over the tree.
    const std::string key = "K" + std::to_string(100000 + (i * 7919) % 400);
    a.putChar(0, key);
    a.commit(false);
    ws.unlockAll();
    const std::string line = key + "\n";
    if (::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(4);
  }
  ::_exit(0);
}

TEST(IndexCrash, DyingDuringAnyIndexWriteLosesNoCommittedKey) {
  for (long budget = 1; budget <= 90; ++budget) {
    wbtest::TempDir dir;
    {
      Workspace ws;
      ASSERT_TRUE(ws.createTable(dir.file("data.dbf"), {{"KEY", 'C', 12, 0}}));
      ASSERT_TRUE(ws.open(dir.file("data")));
      ASSERT_TRUE(ws.current().orders().create(dir.file("data.ntx"), "KEY", wbtest::charKey(ws, "KEY")));
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      appendUntilKilled(dir.str(), budget, fds[1]);
    }
    ::close(fds[1]);
    std::vector<std::string> committed;
    FILE* in = ::fdopen(fds[0], "r");
    char buf[64];
    while (std::fgets(buf, sizeof buf, in)) committed.emplace_back(buf, std::string(buf).size() - 1);
    std::fclose(in);
    const int status = wbtest::waitForChild(pid, "the writing station to end");
    ASSERT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
        << "budget " << budget << ": the station ended with status " << status
        << (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM ? " (it hung for 120 s)" : "");

    Workspace ws;
    ws.setKeyCompiler([&ws](const std::string&) { return wbtest::charKey(ws, "KEY"); });
    ASSERT_TRUE(ws.open(dir.file("data")));
    ASSERT_TRUE(ws.current().orders().openOrBuild(dir.file("data.ntx"), "KEY", {}, false));
    std::vector<std::string> lost;
    for (const std::string& k : committed)
      if (!ws.current().seek(KeyValue::character(k))) lost.push_back(k);
    EXPECT_TRUE(lost.empty()) << "dying after " << budget << " page writes lost " << lost.size() << " of "
                              << committed.size() << " committed keys, first " << lost.front();
  }
}

// A key of 100 bytes: 8 items to an index page, so a few hundred rows make a
// tree of three levels, and a bulk-built one has every page full.
std::string wideKey(long n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "K%06ld", n);
  return std::string(digits) + std::string(93, 'x');
}

void openWide(Workspace& ws, const std::string& folder) {
  ws.setKeyCompiler([&ws](const std::string&) { return wbtest::charKey(ws, "KEY"); });
  ASSERT_TRUE(ws.open(folder + "/data"));
  ASSERT_TRUE(ws.current().orders().openOrBuild(folder + "/data.ntx", "KEY", {}, false));
}

// What every reader of the order must agree on, whatever a dead station left:
// the walk forward and back, the key position of each step, and a seek of
// each row's key each meet every keyed row exactly once, and none is judged
// damage. Only the last row may lack its key (its station died before it).
void expectEachRowOnce(Workspace& ws, const std::string& when) {
  Area& a = ws.current();
  const long rows = a.recCount();
  std::vector<long> forward, backward;
  for (a.goTop(); !a.eof(); a.skip(1)) {
    forward.push_back(a.recNo());
    ASSERT_EQ(a.keyPosition(), static_cast<long>(forward.size())) << when << ": row " << a.recNo();
    ASSERT_LE(forward.size(), static_cast<std::size_t>(rows) + 1) << when;
  }
  for (a.goBottom(); !a.bof() && !a.eof(); a.skip(-1)) {
    backward.push_back(a.recNo());
    ASSERT_LE(backward.size(), static_cast<std::size_t>(rows) + 1) << when;
  }
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(forward, backward) << when;
  std::vector<long> sorted = forward;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) << when << ": a row found twice";
  EXPECT_GE(static_cast<long>(sorted.size()), rows - 1) << when << ": rows missed";
  for (long r : forward) {
    a.goTo(r);
    const std::string key = a.getChar(0);
    ASSERT_TRUE(a.seek(KeyValue::character(key))) << when << ": row " << r;
    EXPECT_EQ(a.recNo(), r) << when;
  }
}

TEST(IndexCrash, ASplitCutShortBeforeItsLeftPageIsReadOnceAndMendedByTheNextWriter) {
  // 728 rows fill a tree of three levels: the first key inserted anywhere
  // splits a leaf, its parent and the root, and later ones split more.
  wbtest::TempDir made;
  {
    Workspace ws;
    ASSERT_TRUE(ws.createTable(made.file("data.dbf"), {{"KEY", 'C', 100, 0}}));
    ASSERT_TRUE(ws.open(made.file("data")));
    Area& a = ws.current();
    for (long i = 0; i < 728; ++i) {
      ASSERT_TRUE(a.append());
      ASSERT_TRUE(a.putChar(0, wideKey((i * 7919 % 728) * 10)));
    }
    ws.unlockAll();
    ASSERT_TRUE(a.orders().create(made.file("data.ntx"), "KEY", wbtest::charKey(ws, "KEY")));
  }
  bool completed = false;
  long budget = 1;
  for (; !completed && budget < 400; ++budget) {
    const std::string when = "killed after index write " + std::to_string(budget);
    wbtest::TempDir dir;
    for (const char* f : {"data.dbf", "data.ntx"}) std::filesystem::copy_file(made.file(f), dir.file(f));
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::alarm(120);
      IoFault f = killAfter(IoCall::Write, budget);
      f.pathSuffix = ".ntx";
      IoFaults dying({f});
      Workspace ws;
      ws.setKeyCompiler([&ws](const std::string&) { return wbtest::charKey(ws, "KEY"); });
      if (!ws.open(dir.file("data")) || !ws.current().orders().openOrBuild(dir.file("data.ntx"), "KEY", {}, false))
        ::_exit(2);
      Area& a = ws.current();
      for (long j = 0; j < 12; ++j) {
        bool ok = a.append() && a.putChar(0, wideKey((j * 263 % 728) * 10 + 5)) && a.commit(false);
        ws.unlockAll();
        if (!ok) ::_exit(3);
      }
      ::_exit(0);
    }
    const int status = wbtest::waitForChild(pid, when + ": the writing station to end");
    ASSERT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
        << when << ": the station ended with status " << status;
    completed = WIFEXITED(status);

    Workspace ws;
    wbtest::RecordingHandler handler(ws);
    ws.setFaultHandler(&handler);
    openWide(ws, dir.str());
    expectEachRowOnce(ws, when);
    // The next writer heals the dead station's row and leaves a sound tree.
    Area& a = ws.current();
    ASSERT_TRUE(a.append() && a.putChar(0, wideKey(9999999)) && a.commit(false)) << when;
    ws.unlockAll();
    expectEachRowOnce(ws, when + ", then one append");
    long entries = -1;
    EXPECT_EQ(a.orders().controllingIndex()->check(&entries), "") << when;
    EXPECT_EQ(entries, a.recCount()) << when;
    for (const auto& fault : handler.faults)
      if (fault.severity > 1) ADD_FAILURE() << when << ": fault " << fault.genCode << " " << fault.description;
    if (HasFailure()) break;
  }
  EXPECT_TRUE(completed);
  std::printf("a station killed after each of %ld index writes\n", budget - 2);
}

}  // namespace
