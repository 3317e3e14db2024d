// Failures of single file-system calls met by the engine's own work: an index
// page that cannot be written, a copy whose read or write fails, and a close
// handed to a helper thread while a fault plan is in force. Each must be
// seen above (a fault naming the file, a failed call) and leave no file that
// looks like a finished one.
#include <dirent.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "data/dbf/file_system.h"
#include "data/dbf/io_faults.h"
#include "dbf/engine_fixture.h"

using namespace wb::dbf;
using namespace std::chrono_literals;

namespace {

struct FailedIoTest : wbtest::EngineTest {
  void makeKeyed(int rows) {
    ASSERT_TRUE(ws.createTable(dir.file("t.dbf"), {{"ID", 'C', 8, 0}, {"NOTE", 'C', 40, 0}}));
    ASSERT_TRUE(ws.open(dir.file("t")));
    ASSERT_TRUE(ws.current().orders().create(dir.file("t.ntx"), "ID", wbtest::charKey(ws, "ID")));
    Area& a = ws.current();
    for (int i = 0; i < rows; ++i) {
      ASSERT_TRUE(a.append() && a.putChar(0, "K" + std::to_string(1000 + i * 7 % rows)) && a.commit(false));
      ws.unlockAll();
    }
  }
  // One keyed append, committed; false when any step failed.
  bool appendKeyed(const std::string& id, bool durable) {
    Area& a = ws.current();
    const bool ok = a.append() && a.putChar(0, id) && a.commit(durable);
    ws.unlockAll();
    return ok;
  }
  bool sawFaultOn(const std::string& path) const {
    for (const auto& f : handler.faults)
      if (f.fileName == path && f.severity > 1) return true;
    return false;
  }
  std::vector<std::string> filesIn() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.str().c_str())) {
      while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
      ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Every page write of an append's index change fails in turn (a full disk at
// that moment): the append is never taken for done, and the fault names the
// index, not the table. The new row is taken back with whatever part of its
// key went in, so the table and the index agree and the next append stores
// its row.
TEST_F(FailedIoTest, AnIndexPageThatCannotBeWrittenFailsTheCallWithAFaultNamingTheIndex) {
  for (bool durable : {false, true}) {
    for (long k = 1; k <= 6; ++k) {
      SCOPED_TRACE("durable " + std::to_string(durable) + ", index write " + std::to_string(k));
      makeKeyed(200);  // three levels of pages, so an append may split a page
      handler.faults.clear();
      const std::string ntx = ws.current().orders().controllingIndex()->path();
      ws.close();
      IoFault f = failAt(IoCall::Write, k, ENOSPC);
      f.pathSuffix = ".ntx";
      bool allDone = true;
      long failed = 0;
      {
        IoFaults faults({f});  // knows the paths of the files opened under it
        ASSERT_TRUE(ws.open(dir.file("t")) && ws.current().orders().openOrBuild(ntx, "ID", wbtest::charKey(ws, "ID"), false));
        for (int i = 0; i < 40 && allDone; ++i) allDone = appendKeyed("N" + std::to_string(5000 + i), durable);
        failed = faults.failed();
      }
      ASSERT_EQ(failed, 1) << "the plan met no index write";
      EXPECT_FALSE(allDone) << "a failed index write looked like success";
      EXPECT_TRUE(sawFaultOn(ntx)) << (handler.faults.empty() ? "no fault" : handler.faults.front().fileName);
      EXPECT_EQ(handler.faults.size(), 1u) << handler.faults.back().description;
      Area& a = ws.current();
      long entries = -1;
      EXPECT_EQ(a.orders().controllingIndex()->check(&entries), "");
      EXPECT_EQ(entries, a.recCount());
      handler.faults.clear();
      EXPECT_TRUE(appendKeyed("LATER", durable));
      EXPECT_TRUE(a.seek(KeyValue::character("LATER")));
      EXPECT_EQ(a.orders().controllingIndex()->check(&entries), "");
      EXPECT_EQ(entries, a.recCount());
      EXPECT_TRUE(handler.faults.empty()) << handler.faults.front().description;
      ws.closeAll();
    }
  }
}

// The write of a new row's bytes fails (a full disk): the slot is given back,
// so no blank row stays behind for the next append to repair, and one fault
// tells it. When a row follows the new one already (another station appended
// meanwhile), the row cannot be taken back: a failed key write then leaves
// the indexes refusing writes, told once, and a failed row write leaves a
// blank row that the next append marks deleted and keys.
TEST_F(FailedIoTest, ANewRowThatCannotBeWrittenIsTakenBackWhileItIsTheLast) {
  for (const char* suffix : {".dbf", ".ntx"}) {
    for (bool followed : {false, true}) {
      SCOPED_TRACE(std::string(suffix) + (followed ? ", another row follows" : ", the last row"));
      makeKeyed(50);
      const std::string ntx = ws.current().orders().controllingIndex()->path();
      ws.close();
      handler.faults.clear();
      wb::dbf::Workspace other;
      other.setKeyCompiler([&other](const std::string&) { return wbtest::charKey(other, "ID"); });
      ASSERT_TRUE(other.open(dir.file("t")) && other.current().orders().openOrBuild(ntx, "ID", {}, false));
      // Only this workspace's calls count (it opens the files under the plan):
      // the table's second write (the blank row, then the row) or the
      // index's first.
      const bool keyFailed = std::string(suffix) == ".ntx";
      IoFault f = failAt(IoCall::Write, keyFailed ? 1 : 2, ENOSPC);
      f.pathSuffix = suffix;
      auto faults = std::make_unique<IoFaults>(std::vector<IoFault>{f});
      ASSERT_TRUE(ws.open(dir.file("t")) && ws.current().orders().openOrBuild(ntx, "ID", wbtest::charKey(ws, "ID"), false));
      Area& a = ws.current();
      const long rows = a.recCount();
      ASSERT_TRUE(a.append() && a.putChar(0, "NEW"));
      if (followed) {
        Area& b = other.current();
        ASSERT_TRUE(b.append() && b.putChar(0, "OTHER") && b.commit(false));
        other.unlockAll();
      }
      EXPECT_FALSE(a.commit(false)) << "a failed write looked like success";
      ASSERT_EQ(faults->failed(), 1);
      faults.reset();
      ws.unlockAll();
      ASSERT_EQ(handler.faults.size(), 1u);
      EXPECT_EQ(handler.faults.front().genCode, wb::gencode::Write);
      if (keyFailed) { EXPECT_EQ(handler.faults.front().fileName, ntx); }
      EXPECT_EQ(handler.faults.front().description.find("rebuild") != std::string::npos, keyFailed && followed)
          << handler.faults.front().description;
      EXPECT_EQ(a.recCount(), rows + (followed ? 2 : 0));
      EXPECT_FALSE(a.seek(KeyValue::character("NEW")));
      handler.faults.clear();
      if (keyFailed && followed) {
        EXPECT_FALSE(appendKeyed("LATER", false)) << "a damaged index took a write";
      } else {
        EXPECT_TRUE(appendKeyed("LATER", false));
        long entries = -1;
        EXPECT_EQ(a.orders().controllingIndex()->check(&entries), "");
        EXPECT_EQ(entries, a.recCount());
        // Taken back: nothing for the next append to repair.
        if (!followed) { EXPECT_TRUE(handler.faults.empty()) << handler.faults.front().description; }
      }
      ws.closeAll();
      other.closeAll();
    }
  }
}

// A copy whose k-th read (or write) fails leaves no target and no temporary
// file behind; one that succeeds holds every row.
TEST_F(FailedIoTest, ACopyWhoseReadOrWriteFailsLeavesNoFileBehind) {
  for (bool exclusive : {false, true}) {
    makeKeyed(0);
    ws.close();
    ASSERT_TRUE(ws.open(dir.file("t"), "", exclusive));
    {
      Area& a = ws.current();
      for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(a.append() && a.putChar(0, "R" + std::to_string(i)));
        ws.unlockAll();
      }
      ASSERT_TRUE(a.commit(false));
    }
    const auto before = filesIn();
    long reads = 0, writes = 0;
    {
      IoFaults counting;
      ASSERT_EQ(ws.current().bulk().copyTo(dir.file("copy"), {}), 300);
      reads = counting.count(IoCall::Read);
      writes = counting.count(IoCall::Write);
    }
    ASSERT_EQ(::unlink(dir.file("copy.dbf").c_str()), 0);
    ASSERT_GT(reads, 0);
    for (IoCall call : {IoCall::Read, IoCall::Write}) {
      const long n = call == IoCall::Read ? reads : writes;
      for (long k = 1; k <= n; k += std::max(1L, n / 25)) {
        SCOPED_TRACE(std::string(exclusive ? "exclusive" : "shared") + ", " + ioCallName(call) + " " +
                     std::to_string(k) + " of " + std::to_string(n));
        handler.faults.clear();
        long copied;
        {
          IoFaults f({failAt(call, k, EIO)});
          copied = ws.current().bulk().copyTo(dir.file("copy"), {});
        }
        if (copied == 300) {
          ::unlink(dir.file("copy.dbf").c_str());
          continue;  // the failed call was not one the copy needed
        }
        EXPECT_EQ(copied, -1);
        EXPECT_FALSE(handler.faults.empty()) << "the failure was not told";
        EXPECT_EQ(filesIn(), before) << "a partial copy was left behind";
      }
    }
    ws.closeAll();
  }
}

// A table's size that cannot be read (a failed fstat) is never taken for an
// empty table: an exclusive open and pack, and a copy of a whole file over
// another, each with the k-th status call failing, keep every row or fail
// with a fault, leaving the files as they were.
TEST_F(FailedIoTest, ASizeThatCannotBeReadIsNeverTakenForAnEmptyTable) {
  ASSERT_TRUE(ws.createTable(dir.file("s.dbf"), {{"ID", 'C', 8, 0}}));
  ASSERT_TRUE(ws.open(dir.file("s")));
  for (int i = 0; i < 50; ++i) {
    Area& a = ws.current();
    ASSERT_TRUE(a.append() && a.putChar(0, std::to_string(i)) && a.commit(false));
    ws.unlockAll();
  }
  ws.closeAll();
  const std::string table = wbtest::readBytes(dir.file("s.dbf"));
  wbtest::writeBytes(dir.file("old.dbf"), wbtest::readBytes(dir.file("s.dbf")).substr(0, 200));
  const std::string old = wbtest::readBytes(dir.file("old.dbf"));
  struct Op {
    const char* name;
    std::function<bool()> run;
    std::string file;
    std::string before;
  };
  const Op ops[] = {
      {"open and pack", [&] { return ws.open(dir.file("s"), "", true) && ws.current().bulk().pack(); }, dir.file("s.dbf"), table},
      {"copy a file", [&] { return ws.copyFile(dir.file("s.dbf"), dir.file("old.dbf")); }, dir.file("old.dbf"), old},
  };
  for (const Op& op : ops) {
    long n = 0;
    {
      IoFaults counting;
      ASSERT_TRUE(op.run()) << op.name;
      n = counting.count(IoCall::Stat);
    }
    ws.closeAll();
    const std::string after = wbtest::readBytes(op.file);
    wbtest::writeBytes(op.file, op.before);
    for (long k = 1; k <= n; ++k) {
      SCOPED_TRACE(std::string(op.name) + ", status call " + std::to_string(k) + " of " + std::to_string(n));
      handler.faults.clear();
      bool ok;
      {
        IoFaults f({failAt(IoCall::Stat, k, EIO)});
        ok = op.run();
      }
      ws.closeAll();
      const std::string now = wbtest::readBytes(op.file);
      if (ok) {
        EXPECT_EQ(now.size(), after.size()) << "done, but the file is not as after";
      } else {
        EXPECT_FALSE(handler.faults.empty()) << "the failure was not told";
        EXPECT_EQ(now, op.before) << "a failed " << op.name << " changed the file";
      }
      wbtest::writeBytes(op.file, op.before);
    }
  }
}

// A file system whose closes on other threads take a while, and that notes a
// close still running after it stopped being the one in force.
class SlowHelperCloses : public FaultingFileSystem {
 public:
  SlowHelperCloses() : FaultingFileSystem(realFileSystem()) {}
  int close(int fd) override {
    if (std::this_thread::get_id() != main_) {
      ++fromHelpers;
      std::this_thread::sleep_for(150ms);
      if (!inForce) ++afterSwap;
    }
    return FaultingFileSystem::close(fd);
  }
  std::atomic<bool> inForce{false};
  std::atomic<int> fromHelpers{0}, afterSwap{0};

 private:
  std::thread::id main_ = std::this_thread::get_id();
};

// A pack closes the old table on a helper thread; a fault plan taken away
// meanwhile (and destroyed, as a test's plan is at the end of its scope) must
// not be used by that close any more.
TEST_F(FailedIoTest, APackLetsGoOfTheOldFileBeforeItsFileSystemIsSwapped) {
  ASSERT_TRUE(ws.createTable(dir.file("p.dbf"), {{"ID", 'C', 8, 0}}));
  ASSERT_TRUE(ws.open(dir.file("p"), "", true));
  Area& a = ws.current();
  for (int i = 0; i < 500; ++i) {
    ASSERT_TRUE(a.append() && a.putChar(0, std::to_string(i)) && a.setDeleted(i % 3 == 0));
  }
  ASSERT_TRUE(a.commit(false));
  static SlowHelperCloses* fs = new SlowHelperCloses;  // kept for the process: the old engine used it late
  FileSystem* previous = installFileSystem(fs);
  fs->inForce = true;
  ASSERT_TRUE(a.bulk().pack());
  std::this_thread::sleep_for(30ms);  // the helper is inside its close now
  installFileSystem(previous);
  fs->inForce = false;
  std::this_thread::sleep_for(300ms);
  EXPECT_GE(fs->fromHelpers.load(), 1) << "the old file was not closed on a helper";
  EXPECT_EQ(fs->afterSwap.load(), 0) << "a close ran on a file system no longer in force";
  EXPECT_EQ(a.recCount(), 333);
}

}  // namespace
