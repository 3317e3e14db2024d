// Two opens of one table, as two stations have it: locks between them, shared
// against exclusive opens, changes and rebuilt indexes of the other open seen
// on the next move, key positions in a shared open, and what a durable commit
// syncs.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "dbf/engine_fixture.h"

using namespace wb::dbf;
using wbtest::EngineTest;

TEST_F(EngineTest, LocksBetweenTwoOpensOfOneTable) {
  makeItems();
  ASSERT_TRUE(ws.open(dir.file("items")));
  addCodes({"A", "B"});
  Workspace other;
  wbtest::RecordingHandler otherHandler(other);
  other.setFaultHandler(&otherHandler);
  ASSERT_TRUE(other.open(dir.file("items")));
  Area& a = ws.current();
  Area& b = other.current();
  a.goTo(1);
  ASSERT_TRUE(a.lockRecord());
  b.goTo(1);
  EXPECT_FALSE(b.lockRecord());
  EXPECT_FALSE(b.lockFile());
  EXPECT_FALSE(b.putChar(0, "Z"));  // no lock: refused
  EXPECT_TRUE(otherHandler.saw(wb::gencode::Unlocked));
  EXPECT_TRUE(b.lockRecord(2));
  ASSERT_TRUE(a.putChar(0, "Q"));
  a.unlock();  // written before the lock goes
  EXPECT_TRUE(b.lockRecord());  // releases record 2
  EXPECT_EQ(b.getChar(0), "Q     ");  // reread under the lock
  EXPECT_TRUE(a.lockRecord(2));
  b.unlock();
  EXPECT_TRUE(a.lockFile());
  // An append while another open holds the file lock: busy, no dialog.
  EXPECT_EQ(b.append(), Outcome::Busy);
  ASSERT_FALSE(otherHandler.faults.empty());
  EXPECT_EQ(otherHandler.faults.back().genCode, wb::gencode::AppendLock);
  a.unlock();
  EXPECT_EQ(b.append(), Outcome::Done);
  EXPECT_EQ(b.recNo(), 3);
  EXPECT_EQ(a.recCount(), 3);
  b.unlock();
}

TEST_F(EngineTest, SharedAgainstExclusiveIsBusySilently) {
  std::string p = makeItems();
  Workspace other;  // its default handler: silent cases show nothing
  ASSERT_TRUE(ws.open(p, "", true));
  EXPECT_EQ(other.openTable(p), Outcome::Busy);
  EXPECT_FALSE(other.current().isOpen());
  ws.close();
  ASSERT_TRUE(ws.open(p));
  EXPECT_EQ(other.openTable(p, "", true), Outcome::Busy);
  EXPECT_EQ(other.openTable(p), Outcome::Done);
  // Creating over a table open elsewhere is refused the same way.
  handler.faults.clear();
  EXPECT_EQ(ws.makeTable(p, {{"X", 'C', 1, 0}}), Outcome::Busy);
  ASSERT_FALSE(handler.faults.empty());
  EXPECT_EQ(handler.faults.back().osCode, wb::oscode::SharingViolation);
}

TEST_F(EngineTest, ChangesOfAnotherOpenAreSeenOnTheNextMove) {
  makeItems();
  ASSERT_TRUE(ws.open(dir.file("items")));
  ASSERT_TRUE(ws.current().orders().create(dir.file("items"), "CODE", wbtest::charKey(ws, "CODE")));
  addCodes({"B", "D"});
  Workspace other;
  ASSERT_TRUE(other.open(dir.file("items")));
  ASSERT_TRUE(other.current().orders().openOrBuild(dir.file("items"), "CODE", wbtest::charKey(other, "CODE"), false));
  ws.current().goTop();
  EXPECT_EQ(codesInOrder(), (std::vector<std::string>{"B", "D"}));
  Area& b = other.current();
  ASSERT_TRUE(b.append());
  b.putChar(0, "A");
  b.unlock();
  ASSERT_TRUE(b.seek(KeyValue::character("D")));
  ASSERT_TRUE(b.lockRecord());
  b.putChar(0, "C");
  b.unlock();
  EXPECT_EQ(codesInOrder(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(ws.current().recCount(), 3);
}

TEST_F(EngineTest, AnIndexRebuiltByAnotherOpenIsFollowed) {
  makeItems();
  ASSERT_TRUE(ws.open(dir.file("items")));
  ASSERT_TRUE(ws.current().orders().create(dir.file("items"), "CODE", wbtest::charKey(ws, "CODE")));
  addCodes({"B", "D"});
  Workspace other;
  ASSERT_TRUE(other.open(dir.file("items")));
  ASSERT_TRUE(other.current().orders().openOrBuild(dir.file("items"), "CODE", wbtest::charKey(other, "CODE"), false));
  ASSERT_TRUE(other.current().seek(KeyValue::character("B")));
  // This open rebuilds the index file; the other open must write into the new one.
  ASSERT_TRUE(ws.current().orders().create(dir.file("items"), "CODE", wbtest::charKey(ws, "CODE")));
  Area& b = other.current();
  ASSERT_TRUE(b.append());
  b.putChar(0, "A");
  b.unlock();
  EXPECT_EQ(codesInOrder(), (std::vector<std::string>{"A", "B", "D"}));
  long entries = 0;
  EXPECT_EQ(ws.current().orders().controllingIndex()->check(&entries), "");
  EXPECT_EQ(entries, 3);
}

TEST_F(EngineTest, TablesOfOtherVersionsAreReadAsTheyAre) {
  std::string p = makeItems();
  ASSERT_TRUE(ws.open(p, "", true));
  addCodes({"A1", "B2"});
  ws.close();
  std::string bytes = wbtest::readBytes(p);
  for (unsigned char version : {0x03, 0x83, 0x30, 0xF5, 0x8B}) {
    SCOPED_TRACE(static_cast<int>(version));
    bytes[0] = static_cast<char>(version);
    wbtest::writeBytes(p, bytes);
    ASSERT_TRUE(ws.open(p));
    EXPECT_EQ(codesInOrder(), (std::vector<std::string>{"A1", "B2"}));
    ws.close();
  }
}

TEST_F(EngineTest, KeyPositionInASharedOpenCountsEveryPage) {
  makeItems();
  ASSERT_TRUE(ws.open(dir.file("items"), "", true));
  Area& a = ws.current();
  const int n = 1500;  // 20-byte keys: three levels of pages
  for (int i = 0; i < n; ++i) {
    ASSERT_TRUE(a.append());
    a.putChar(a.fieldIndex("NAME"), std::to_string(100000 + i));
  }
  ASSERT_TRUE(a.orders().create(dir.file("items"), "NAME", wbtest::charKey(ws, "NAME")));
  ws.close();
  ws.setKeyCompiler([this](const std::string& text) { return wbtest::charKey(ws, text); });
  ASSERT_TRUE(ws.open(dir.file("items")));
  ASSERT_TRUE(ws.current().orders().open({dir.file("items.ntx")}));
  Area& b = ws.current();
  for (int i : {1499, 0, 750, 1100, 20}) {
    ASSERT_TRUE(b.seek(KeyValue::character(std::to_string(100000 + i))));
    EXPECT_EQ(b.keyPosition(), i + 1);
  }
  EXPECT_EQ(b.orders().controllingIndex()->count(), n);
}

// A durable commit syncs the files written since their last sync, and no
// other: committing every table after a change to one syncs that table and
// its index, a change that leaves the key alone syncs the table only, and a
// commit with nothing written syncs nothing. What was committed is in the
// files for another open to read.
TEST_F(EngineTest, ADurableCommitSyncsWhatWasWrittenAndNothingElse) {
  for (int i = 1; i <= 3; ++i) {
    const std::string p = makeItems("items" + std::to_string(i));
    ws.select(i);
    ASSERT_TRUE(ws.open(p));
    ASSERT_TRUE(ws.current().orders().create(dir.file("items" + std::to_string(i) + ".ntx"), "CODE", wbtest::charKey(ws, "CODE")));
  }
  ws.commitAll();
  const long start = wb::dbf::filesSynced();
  ws.commitAll();
  EXPECT_EQ(wb::dbf::filesSynced(), start);

  ws.select(2);
  Area& a = ws.current();
  ASSERT_TRUE(a.append());
  ASSERT_TRUE(a.putChar(a.fieldIndex("CODE"), "B1"));
  ws.commitAll();
  EXPECT_EQ(wb::dbf::filesSynced(), start + 2);  // items2.dbf and items2.ntx
  ASSERT_TRUE(a.putChar(a.fieldIndex("NAME"), "second thoughts"));
  ws.commitAll();
  EXPECT_EQ(wb::dbf::filesSynced(), start + 3);  // the table only: the key stayed
  ws.unlockAll();
  ws.commitAll();
  EXPECT_EQ(wb::dbf::filesSynced(), start + 3);

  Workspace other;
  other.setKeyCompiler([&other](const std::string&) { return wbtest::charKey(other, "CODE"); });
  ASSERT_TRUE(other.open(dir.file("items2.dbf")));
  ASSERT_TRUE(other.current().orders().open({dir.file("items2.ntx")}));
  ASSERT_TRUE(other.current().seekBytes("B1"));
  EXPECT_EQ(other.current().getChar(other.current().fieldIndex("NAME")).substr(0, 15), "second thoughts");
  EXPECT_TRUE(handler.faults.empty());
}

// An exclusive open of a small table reads its records once and then moves
// without reading: every change it makes (a field, a deleted mark, an
// appended row, a pack) is what its next moves show, and what the file holds.
TEST_F(EngineTest, AnExclusiveOpenShowsItsOwnChangesOnEveryMove) {
  const std::string p = makeItems();
  ASSERT_TRUE(ws.open(p, "", true));
  Area& a = ws.current();
  for (const char* c : {"A", "B", "C", "D"}) {
    ASSERT_TRUE(a.append());
    ASSERT_TRUE(a.putChar(a.fieldIndex("CODE"), c));
  }
  auto codes = [&] {
    std::string out;
    for (a.goTop(); !a.eof(); a.skip(1)) out += a.getChar(a.fieldIndex("CODE")).substr(0, 1) + (a.deleted() ? "*" : "");
    return out;
  };
  EXPECT_EQ(codes(), "ABCD");
  a.goTo(2);
  ASSERT_TRUE(a.putChar(a.fieldIndex("CODE"), "b"));
  a.goTo(3);
  ASSERT_TRUE(a.setDeleted(true));
  a.goTo(1);
  EXPECT_EQ(codes(), "AbC*D");
  ASSERT_TRUE(a.append());
  ASSERT_TRUE(a.putChar(a.fieldIndex("CODE"), "E"));
  a.goTo(2);
  EXPECT_EQ(a.getChar(a.fieldIndex("CODE")).substr(0, 1), "b");
  EXPECT_EQ(codes(), "AbC*DE");
  ASSERT_TRUE(a.bulk().pack());
  EXPECT_EQ(codes(), "AbDE");
  a.goTo(3);
  EXPECT_EQ(a.getChar(a.fieldIndex("CODE")).substr(0, 1), "D");
  // The packed file took the old one's place under the same open: an append
  // goes into it (it is the file at the path now, not a replaced one).
  ASSERT_TRUE(a.append());
  ASSERT_TRUE(a.putChar(a.fieldIndex("CODE"), "F"));
  EXPECT_EQ(codes(), "AbDEF");
  ws.close();
  ASSERT_TRUE(ws.open(p));
  EXPECT_EQ(codes(), "AbDEF");
  EXPECT_TRUE(handler.faults.empty());
}
