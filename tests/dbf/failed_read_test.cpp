// A read of an index file that fails (an I/O error of the disk or the
// network) says nothing of what the file holds: it is told once, as a read
// error naming the index, the call that met it is not taken for done, and the
// next use of the index reads the file again and finds it whole. No write is
// refused for it and no rebuild is asked for.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "data/dbf/io_faults.h"
#include "dbf/engine_fixture.h"

using namespace wb::dbf;

namespace {

constexpr long kRows = 1500;
constexpr int kKeyWidth = 100;  // 8 items to a page: an index of four levels and several blocks read ahead

std::string idOf(long n) {
  std::string id = "K" + std::to_string(100000 + n);
  id.resize(kKeyWidth, '.');
  return id;
}

struct FailedReadTest : wbtest::EngineTest {
  std::string pristine;

  FailedReadTest() {
    pristine = dir.file("pristine");
    std::filesystem::create_directory(pristine);
    EXPECT_TRUE(ws.createTable(pristine + "/t.dbf", {{"ID", 'C', kKeyWidth, 0}}));
    EXPECT_TRUE(ws.open(pristine + "/t"));
    Area& a = ws.current();
    for (long n = 0; n < kRows; ++n) EXPECT_TRUE(a.append() && a.putChar(0, idOf(n * 7 % kRows)));
    EXPECT_TRUE(a.orders().create(pristine + "/t.ntx", "ID", wbtest::charKey(ws, "ID")));
    ws.closeAll();
  }
  std::string table() const { return dir.file("t"); }
  std::string index() const { return dir.file("t.ntx"); }
  void freshCopy() {
    for (const char* f : {"t.dbf", "t.ntx"})
      std::filesystem::copy_file(pristine + "/" + f, dir.file(f), std::filesystem::copy_options::overwrite_existing);
  }
  bool openKeyed(Workspace& w) {
    return w.open(table()) && w.current().orders().openOrBuild(index(), "ID", wbtest::charKey(w, "ID"), false);
  }
  long walked() {
    Area& a = ws.current();
    long n = 0;
    for (a.goTop(); !a.eof(); a.skip(1)) ++n;
    return n;
  }
  bool appendKeyed(Workspace& w, const std::string& id) {
    Area& a = w.current();
    const bool ok = a.append() && a.putChar(0, id) && a.commit(false);
    w.unlockAll();
    return ok;
  }
};

struct ReadCase {
  const char* name;
  std::function<bool(FailedReadTest&)> act;  // true when the call did what it was asked
};

TEST_F(FailedReadTest, AnIndexReadThatFailsIsToldOnceAsAReadErrorAndTheNextUseReadsAgain) {
  const ReadCase cases[] = {
      {"a walk in key order", [](FailedReadTest& t) { return t.walked() == kRows + 1; }},
      {"a seek", [](FailedReadTest& t) { return t.ws.current().seek(KeyValue::character(idOf(kRows - 3))); }},
      {"an append", [](FailedReadTest& t) { return t.appendKeyed(t.ws, "NEW"); }},
  };
  for (const ReadCase& c : cases) {
    long k = 1;
    for (;; ++k) {
      SCOPED_TRACE(std::string(c.name) + ", index read " + std::to_string(k));
      freshCopy();
      bool done = true;
      long failed = 0;
      IoFault f = failAt(IoCall::Read, k, EIO);
      f.pathSuffix = ".ntx";
      {
        IoFault never = f;  // a plan by path: the paths of the files opened under it are known
        never.at = 1L << 40;
        IoFaults plan({never});
        ASSERT_TRUE(openKeyed(ws));
        {  // another station's change: every page is read again by the next call
          Workspace other;
          other.setFaultHandler(&handler);
          ASSERT_TRUE(openKeyed(other));
          ASSERT_TRUE(appendKeyed(other, "OTHER"));
          other.closeAll();
        }
        handler.faults.clear();
        plan.fileSystem().setPlans({f});
        done = c.act(*this);
        failed = plan.failed();
      }
      if (failed == 0) {  // the call makes fewer reads of the index
        EXPECT_TRUE(done);
        EXPECT_TRUE(handler.faults.empty()) << handler.faults.front().description;
        ws.closeAll();
        break;
      }
      EXPECT_FALSE(done) << "a call that met a failed read was taken for done";
      ASSERT_EQ(handler.faults.size(), 1u) << handler.faults.back().description;
      const wb::FaultRecord& told = handler.faults.front();
      EXPECT_EQ(told.genCode, wb::gencode::Read) << told.description;
      EXPECT_EQ(told.fileName, index());
      EXPECT_EQ(told.description.find("rebuild"), std::string::npos) << told.description;
      // The next use reads the file again: whole, and writable.
      handler.faults.clear();
      Area& a = ws.current();
      EXPECT_EQ(walked(), a.recCount());
      long entries = -1;
      EXPECT_EQ(a.orders().controllingIndex()->check(&entries), "");
      EXPECT_EQ(entries, a.recCount());
      EXPECT_TRUE(appendKeyed(ws, "LATER"));
      EXPECT_TRUE(a.seek(KeyValue::character("LATER")));
      EXPECT_TRUE(handler.faults.empty()) << handler.faults.front().description;
      ws.closeAll();
      if (HasFailure()) break;
    }
    EXPECT_GT(k, 1) << c.name << " reads nothing of the index";
    std::printf("%s: each of %ld index reads failed in turn\n", c.name, k - 1);
  }
}

}  // namespace
