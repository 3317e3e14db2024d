// The engine's file-system seam: every call of the engine is counted by kind,
// a chosen call fails with a chosen error or kills the process, and the
// WB_IO_FAULT switch does the same for a whole program.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "data/dbf/io_faults.h"
#include "dbf/engine_fixture.h"
#include "support/child_process.h"

using namespace wb::dbf;

namespace {

TEST(IoFaultPlans, ReadTheSwitchSyntax) {
  struct Case {
    const char* text;
    bool ok;
    IoCall call = IoCall::Write;
    long at = 0;
    IoFault::Action action = IoFault::Fail;
    int error = 0;
    bool onward = false;
    bool any = false;
    const char* suffix = "";
  };
  const Case cases[] = {
      {"write:3:ENOSPC", true, IoCall::Write, 3, IoFault::Fail, ENOSPC, false, false, ""},
      {"sync:1:EIO", true, IoCall::Sync, 1, IoFault::Fail, EIO, false, false, ""},
      {"open:2+:EACCES", true, IoCall::Open, 2, IoFault::Fail, EACCES, true, false, ""},
      {"rename:1:EROFS", true, IoCall::Rename, 1, IoFault::Fail, EROFS, false, false, ""},
      {"lock:4:11", true, IoCall::Lock, 4, IoFault::Fail, 11, false, false, ""},
      {"kill:sync:2", true, IoCall::Sync, 2, IoFault::Kill, 0, false, false, ""},
      {"kill-after:write:7@.ntx", true, IoCall::Write, 7, IoFault::KillAfter, 0, false, false, ".ntx"},
      {"kill:any:12", true, IoCall::Write, 12, IoFault::Kill, 0, false, true, ""},
      {"kill:change:3", true, IoCall::Write, 3, IoFault::Kill, 0, false, false, ""},
      {"write:0:EIO", false, IoCall::Write}, {"write:x:EIO", false, IoCall::Write}, {"wrote:1:EIO", false, IoCall::Write},
      {"write:1:ENOPE", false, IoCall::Write}, {"kill:write", false, IoCall::Write}, {"kill:write:2+", false, IoCall::Write},
      {"write:1", false, IoCall::Write}, {"kill:write:1:EIO", false, IoCall::Write},
  };
  for (const Case& c : cases) {
    std::vector<IoFault> plans;
    std::string error;
    const bool ok = parseIoFaults(c.text, plans, error);
    ASSERT_EQ(ok, c.ok) << c.text << ": " << error;
    if (!ok) {
      EXPECT_NE(error.find(c.text), std::string::npos) << error;
      continue;
    }
    ASSERT_EQ(plans.size(), 1u) << c.text;
    const IoFault& f = plans[0];
    if (!c.any) {
      EXPECT_EQ(f.call, c.call) << c.text;
    }
    EXPECT_EQ(f.anyCall, c.any) << c.text;
    EXPECT_EQ(f.changesOnly, std::string(c.text).find(":change:") != std::string::npos) << c.text;
    EXPECT_EQ(f.at, c.at) << c.text;
    EXPECT_EQ(f.action, c.action) << c.text;
    EXPECT_EQ(f.error, c.error) << c.text;
    EXPECT_EQ(f.onward, c.onward) << c.text;
    EXPECT_EQ(f.pathSuffix, c.suffix) << c.text;
  }
  std::vector<IoFault> two;
  std::string error;
  ASSERT_TRUE(parseIoFaults("write:1:EIO, kill:sync:2", two, error)) << error;
  EXPECT_EQ(two.size(), 2u);
}

struct IoSeamTest : wbtest::EngineTest {
  // ID C(8) with an index on it.
  void makeKeyed() {
    ASSERT_TRUE(ws.createTable(dir.file("t.dbf"), {{"ID", 'C', 8, 0}}));
    ASSERT_TRUE(ws.open(dir.file("t")));
    ASSERT_TRUE(ws.current().orders().create(dir.file("t.ntx"), "ID", wbtest::charKey(ws, "ID")));
  }
  bool appendKeyed(const std::string& id) {
    Area& a = ws.current();
    if (!a.append() || !a.putChar(0, id)) return false;
    a.commit(false);
    ws.unlockAll();
    return true;
  }
};

TEST_F(IoSeamTest, CountsEveryCallOfTheEngineByKind) {
  makeKeyed();
  IoFaults counting;
  ASSERT_TRUE(appendKeyed("A1"));
  // A committed append writes the record and an index page, under locks.
  EXPECT_GE(counting.count(IoCall::Write), 2) << counting.summary();
  EXPECT_GE(counting.count(IoCall::Lock), 2) << counting.summary();
  EXPECT_EQ(counting.failed(), 0);
  const long before = counting.total();
  ws.close();
  ASSERT_TRUE(ws.open(dir.file("t")));
  EXPECT_GE(counting.count(IoCall::Open), 1) << counting.summary();
  EXPECT_GT(counting.total(), before);
}

// What a shared append with its unlock costs in calls, once the open has
// settled: on a local disk one status call (the path still holds our file,
// and its size), the slot's lock, the blank record, the row, the unlock; with
// an index its lock, its page and its unlock besides, and no second look at
// the row this open appended and keyed before. A network folder keeps its
// safe path: the open file's status as well as the path's, and the header
// count read before and under the slot's lock and written with a call.
TEST_F(IoSeamTest, ASharedAppendMakesOnlyTheCallsItNeeds) {
  struct Case {
    const char* name;
    bool network, keyed;
    long stat, lock, write, read;
  };
  const Case cases[] = {
      {"local, no index", false, false, 1, 2, 2, 0},
      {"local, an index", false, true, 1, 4, 3, 0},
      {"network, no index", true, false, 2, 2, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("WB_NETWORK_SAFE", c.network ? "1" : "0", 1);
    const std::string t = dir.file(std::string("calls") + (c.network ? "n" : "l") + (c.keyed ? "k" : ""));
    ASSERT_TRUE(ws.createTable(t + ".dbf", {{"ID", 'C', 8, 0}}));
    ASSERT_TRUE(ws.open(t));
    if (c.keyed) ASSERT_TRUE(ws.current().orders().create(t + ".ntx", "ID", wbtest::charKey(ws, "ID")));
    ASSERT_EQ(ws.current().networkPath(), c.network);
    for (const char* id : {"A1", "A2"}) ASSERT_TRUE(appendKeyed(id));
    IoFaults counting;
    ASSERT_TRUE(appendKeyed("A3"));
    EXPECT_EQ(counting.count(IoCall::Stat), c.stat) << counting.summary();
    EXPECT_EQ(counting.count(IoCall::Lock), c.lock) << counting.summary();
    EXPECT_EQ(counting.count(IoCall::Write), c.write) << counting.summary();
    EXPECT_EQ(counting.count(IoCall::Read), c.read) << counting.summary();
    ws.closeAll();
    ::unsetenv("WB_NETWORK_SAFE");
  }
}

TEST_F(IoSeamTest, AFailedWriteFailsWithTheChosenErrorAndOnlyThatCall) {
  ASSERT_TRUE(ws.createTable(dir.file("t.dbf"), {{"ID", 'C', 8, 0}}));
  ASSERT_TRUE(ws.open(dir.file("t")));
  {
    IoFaults f({failAt(IoCall::Write, 1, ENOSPC)});
    Area& a = ws.current();
    EXPECT_FALSE(a.append() && a.putChar(0, "X") && a.commit(false)) << "the failed write went unseen";
    EXPECT_EQ(f.failed(), 1);
    ASSERT_FALSE(handler.faults.empty());
    EXPECT_EQ(handler.faults.front().osCode, osCodeFor(ENOSPC, true)) << handler.faults.front().description;
    ws.unlockAll();
  }
  // The seam is gone with its object: the next append works.
  handler.faults.clear();
  Area& a = ws.current();
  ASSERT_TRUE(a.append() && a.putChar(0, "Y") && a.commit(false));
  ws.unlockAll();
  EXPECT_TRUE(handler.faults.empty());
}

// The switch for whole programs: a station told to die at its fifth write
// dies there, by SIGKILL; one told to fail its writes meets the fault; a bad
// plan stops the program before it touches a file.
TEST_F(IoSeamTest, TheEnvironmentSwitchReachesAWholeProgram) {
  ASSERT_TRUE(ws.createTable(dir.file("data.dbf"), {{"KEY", 'C', 12, 0}, {"QTY", 'N', 10, 0}, {"NOTE", 'C', 60, 0}}));
  struct Run {
    const char* plan;
    bool killed;
    int exitCode;
  };
  for (const Run& r : {Run{"kill:write:5", true, 0}, Run{"write:1+:ENOSPC", false, 5}, Run{"write:nine", false, 2}}) {
    ::setenv("WB_IO_FAULT", r.plan, 1);
    wbtest::ChildProcess station({WB_STATION_EXE, "flood", dir.str(), "F", "40"});
    ::unsetenv("WB_IO_FAULT");
    station.rest();
    const int st = station.wait();
    if (r.killed) {
      EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << r.plan << ": status " << st;
    } else {
      EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == r.exitCode) << r.plan << ": status " << st;
    }
  }
}

}  // namespace
