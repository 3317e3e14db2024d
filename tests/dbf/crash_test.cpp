// A station that dies in the middle of writing index pages (a page split
// among them) must not make any key it committed before unreachable: the
// next station opens the index as it was left and finds every one.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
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
  Workspace ws;
  ws.setKeyCompiler([&ws](const std::string&) { return wbtest::charKey(ws, "KEY"); });
  if (!ws.open(folder + "/data") || !ws.current().openOrBuildIndex(folder + "/data.ntx", "KEY", {}, false)) ::_exit(2);
  Area& a = ws.current();
  IoFault f = killAfter(IoCall::Write, budget);
  f.pathSuffix = ".ntx";
  IoFaults dying({f});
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
      ASSERT_TRUE(ws.current().createIndex(dir.file("data.ntx"), "KEY", wbtest::charKey(ws, "KEY")));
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
    ASSERT_TRUE(ws.current().openOrBuildIndex(dir.file("data.ntx"), "KEY", {}, false));
    std::vector<std::string> lost;
    for (const std::string& k : committed)
      if (!ws.current().seek(KeyValue::character(k))) lost.push_back(k);
    EXPECT_TRUE(lost.empty()) << "dying after " << budget << " page writes lost " << lost.size() << " of "
                              << committed.size() << " committed keys, first " << lost.front();
  }
}

}  // namespace
