// A replacement of files (an index rebuilt, a table packed with its index, a
// file copied over another) renames the new file into place and then syncs
// the folder, without which a power loss may undo the rename. A folder sync
// that fails is a failed write: told once by a write fault naming the file,
// and the call is not taken for done. The files stay usable meanwhile (each
// index agrees with its table), and the same call made again once the fault
// is gone ends without a word.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "data/dbf/io_faults.h"
#include "dbf/engine_fixture.h"

using namespace wb::dbf;

namespace {

constexpr int kRows = 60;

struct FolderSyncTest : wbtest::EngineTest {
  std::string pristine;

  FolderSyncTest() {
    pristine = dir.file("pristine");
    std::filesystem::create_directory(pristine);
    EXPECT_TRUE(ws.createTable(pristine + "/t.dbf", {{"ID", 'C', 8, 0}}));
    EXPECT_TRUE(ws.open(pristine + "/t"));
    Area& a = ws.current();
    EXPECT_TRUE(a.orders().create(pristine + "/t.ntx", "ID", wbtest::charKey(ws, "ID")));
    for (int i = 0; i < kRows; ++i) {
      EXPECT_TRUE(a.append() && a.putChar(0, "K" + std::to_string(1000 + i * 7 % kRows)));
      if (i % 3 == 0) { EXPECT_TRUE(a.setDeleted(true)); }  // for the pack to leave out
      EXPECT_TRUE(a.commit(false));
      ws.unlockAll();
    }
    ws.closeAll();
  }
  void freshCopy() {
    for (const char* f : {"t.dbf", "t.ntx", "copy.dbf"}) std::filesystem::remove(dir.file(f));
    for (const char* f : {"t.dbf", "t.ntx"}) std::filesystem::copy_file(pristine + "/" + f, dir.file(f));
    std::filesystem::copy_file(pristine + "/t.dbf", dir.file("copy.dbf"));
  }
  bool openExclusive() { return ws.open(dir.file("t"), "", true); }
  // The table and its index as another station finds them: the index walks
  // every row of the table once.
  void expectAgreeing(const std::string& when) {
    Workspace other;
    wbtest::RecordingHandler seen(other);
    other.setFaultHandler(&seen);
    ASSERT_TRUE(other.open(dir.file("t")) &&
                other.current().orders().openOrBuild(dir.file("t.ntx"), "ID", wbtest::charKey(other, "ID"), false))
        << when;
    Area& a = other.current();
    long entries = -1;
    EXPECT_EQ(a.orders().controllingIndex()->check(&entries), "") << when;
    EXPECT_EQ(entries, a.recCount()) << when;
    long walked = 0;
    for (a.goTop(); !a.eof(); a.skip(1)) ++walked;
    EXPECT_EQ(walked, a.recCount()) << when;
    EXPECT_TRUE(a.recCount() == kRows || a.recCount() == kRows - kRows / 3) << when << ": " << a.recCount();
    EXPECT_TRUE(seen.faults.empty()) << when << ": " << seen.faults.front().description;
    other.closeAll();
  }
};

struct Replacement {
  const char* name;
  const char* file;  // the file the fault names
  std::function<bool(FolderSyncTest&)> act;
};

TEST_F(FolderSyncTest, AFolderThatCannotBeSyncedAfterARenameIsAFailedWriteToldOnce) {
  const Replacement cases[] = {
      {"an index rebuilt", "t.ntx",
       [](FolderSyncTest& t) {
         return t.openExclusive() &&
                t.ws.current().orders().create(t.dir.file("t.ntx"), "ID", wbtest::charKey(t.ws, "ID"));
       }},
      {"a table packed with its index", "t.dbf",
       [](FolderSyncTest& t) {
         return t.openExclusive() &&
                t.ws.current().bulk().packWithIndex(t.dir.file("t.ntx"), "ID", wbtest::charKey(t.ws, "ID"));
       }},
      {"a file copied over another", "copy.dbf",
       [](FolderSyncTest& t) { return t.ws.copyFile(t.dir.file("t.dbf"), t.dir.file("copy.dbf")); }},
  };
  const std::string folder = dir.str();
  for (const Replacement& c : cases) {
    long k = 1;
    for (;; ++k) {
      const std::string when = std::string(c.name) + ", folder sync " + std::to_string(k) + " failing";
      freshCopy();
      handler.faults.clear();
      bool done = false;
      long failed = 0;
      {
        IoFault f = failAt(IoCall::Sync, k, EIO);
        f.pathSuffix = folder;  // the folder itself, not the files in it
        IoFaults plan({f});
        done = c.act(*this);
        failed = plan.failed();
      }
      ws.closeAll();
      if (failed == 0) {
        EXPECT_TRUE(done) << when;
        EXPECT_TRUE(handler.faults.empty()) << when << ": " << handler.faults.front().description;
        break;
      }
      EXPECT_FALSE(done) << when << ": taken for done";
      ASSERT_EQ(handler.faults.size(), 1u) << when << ": " << handler.faults.back().description;
      const wb::FaultRecord& told = handler.faults.front();
      EXPECT_EQ(told.genCode, wb::gencode::Write) << when << ": " << told.description;
      const std::string named = told.fileName.empty() ? told.description : told.fileName;
      EXPECT_NE(named.find(c.file), std::string::npos) << when << ": " << named;
      expectAgreeing(when);
      handler.faults.clear();
      EXPECT_TRUE(c.act(*this)) << when << ", made again";
      ws.closeAll();
      EXPECT_TRUE(handler.faults.empty()) << when << ", made again: " << handler.faults.front().description;
      expectAgreeing(when + ", made again");
      if (HasFailure()) break;
    }
    EXPECT_GT(k, 1) << c.name << " syncs no folder";
    std::printf("%s: each of %ld folder syncs failed in turn\n", c.name, k - 1);
  }
}

}  // namespace
