// A station killed at any file change of an append with its key, on either
// sharing path: the next station finds the table and its index usable (it
// repairs what the dead one left), every row committed before is found, and
// the rows it appends itself are found too.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "data/dbf/io_faults.h"
#include "dbf/engine_fixture.h"
#include "support/bounded_wait.h"

using namespace wb::dbf;

namespace {

// Sets the sharing-path switch for one pass of the sweep and removes it when the pass ends; the
// forked station inherits the environment, so it runs on the same path as the parent.
struct PathSwitch {
  explicit PathSwitch(bool network) { ::setenv("WB_NETWORK_SAFE", network ? "1" : "0", 1); }
  ~PathSwitch() { ::unsetenv("WB_NETWORK_SAFE"); }
};

void openData(Workspace& ws, const wbtest::TempDir& dir) {
  ws.setKeyCompiler([&ws](const std::string&) { return wbtest::charKey(ws, "KEY"); });
  ASSERT_TRUE(ws.open(dir.file("data")));
  ASSERT_TRUE(ws.current().orders().openOrBuild(dir.file("data.ntx"), "KEY", {}, false));
}

// Appends one row with the key in field 0 and commits it; unlockAll runs even when a step fails,
// so no later station waits on this one's locks.
bool appendKey(Workspace& ws, const std::string& key) {
  Area& a = ws.current();
  bool ok = a.append() && a.putChar(0, key) && a.commit(true);
  ws.unlockAll();
  return ok;
}

TEST(EngineKillSweep, AnAppendKilledAtAnyChangeLeavesATableTheNextStationUses) {
  for (bool network : {false, true}) {
    PathSwitch path(network);
    const char* where = network ? "network path" : "local path";
    bool completed = false;
    // k is declared outside the loop so the printout can use it: if the append completes at k=4,
    // the loop's ++k makes k 5, and k-2 gives the 3 changes that were killed.
    long k = 1;
    for (; !completed && k < 300; ++k) {
      const std::string when = std::string(where) + ", killed before change " + std::to_string(k);
      wbtest::TempDir dir;
      {
        Workspace ws;
        ASSERT_TRUE(ws.createTable(dir.file("data.dbf"), {{"KEY", 'C', 12, 0}, {"NOTE", 'C', 30, 0}}));
        openData(ws, dir);
        for (const char* key : {"K1", "K2", "K3", "K4", "K5"}) ASSERT_TRUE(appendKey(ws, key));
      }
      pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        Workspace ws;
        ws.setKeyCompiler([&ws](const std::string&) { return wbtest::charKey(ws, "KEY"); });
        if (!ws.open(dir.file("data")) || !ws.current().orders().openOrBuild(dir.file("data.ntx"), "KEY", {}, false))
          ::_exit(2);
        // From here the k-th file change kills the child, so changes before it land and the k-th
        // never does; exit 0 means the append finished before the fault fired.
        IoFaults dying({killAtAnyChange(k)});
        ::_exit(appendKey(ws, "NEW") ? 0 : 3);
      }
      const int status = wbtest::waitForChild(pid, when + ": the appending station to end");
      ASSERT_NE(status, -1) << when;
      // A normal exit must be status 0 and ends the sweep; any other end must be the SIGKILL from
      // the fault.
      if (WIFEXITED(status)) {
        ASSERT_EQ(WEXITSTATUS(status), 0) << when;
        completed = true;
      } else {
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << when;
      }
      // The next station appends two rows, walks the order and seeks every row.
      Workspace ws;
      wbtest::RecordingHandler handler(ws);
      ws.setFaultHandler(&handler);
      openData(ws, dir);
      ASSERT_TRUE(appendKey(ws, "P1")) << when;
      ASSERT_TRUE(appendKey(ws, "P2")) << when;
      Area& a = ws.current();
      long walked = 0;
      for (a.goTop(); !a.eof(); a.skip(1)) ++walked;
      // Walking the order must visit each row once, so the walk's length equals the record count.
      EXPECT_EQ(walked, a.recCount()) << when;
      std::set<std::string> found;
      for (long r = 1; r <= a.recCount(); ++r) {
        a.goTo(r);
        std::string key = a.getChar(0);
        ASSERT_TRUE(a.seek(KeyValue::character(key))) << when << ": row " << r;
        // Keys are distinct, so seeking a row's key must land on that very row.
        EXPECT_EQ(a.recNo(), r) << when;
        found.insert(key.substr(0, key.find_last_not_of(' ') + 1));
      }
      for (const char* key : {"K1", "K2", "K3", "K4", "K5", "P1", "P2"}) EXPECT_TRUE(found.count(key)) << when << ": " << key;
      // NEW is required only when the append completed; a killed append may or may not have left
      // it.
      if (completed) { EXPECT_TRUE(found.count("NEW")) << when; }
      long entries = -1;
      EXPECT_EQ(a.orders().controllingIndex()->check(&entries), "") << when;
      EXPECT_EQ(entries, a.recCount()) << when;
      // Faults of severity 1 or lower are allowed, such as the repairs of what the dead station
      // left; anything higher fails the pass.
      for (const auto& f : handler.faults)
        if (f.severity > 1) ADD_FAILURE() << when << ": fault " << f.genCode << " " << f.description;
    }
    EXPECT_TRUE(completed) << where;
    std::printf("%s: append killed at each of %ld changes\n", where, k - 2);
  }
}

}  // namespace
