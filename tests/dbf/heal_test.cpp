// What a dead station leaves at the end of a table (a counted row without its
// keys, whole or still blank) is repaired by the next station that appends,
// so that rows appended after it never make the index disagree with the
// table; damage that cannot be repaired refuses writes for good.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "data/dbf/ntx.h"
#include "dbf/engine_fixture.h"
#include "support/child_process.h"

using namespace wb::dbf;

namespace {

struct HealTest : wbtest::EngineTest {
  // KEY C(12), QTY N(10), NOTE C(60), indexed on KEY, with rows A1, A2, ...
  void makeData(int rows = 3) {
    ::unlink(dir.file("data.ntx").c_str());  // a fresh table gets a fresh index
    ASSERT_TRUE(ws.createTable(dir.file("data.dbf"), {{"KEY", 'C', 12, 0}, {"QTY", 'N', 10, 0}, {"NOTE", 'C', 60, 0}}));
    ws.setKeyCompiler([this](const std::string&) { return wbtest::charKey(ws, "KEY"); });
    openData();
    std::vector<std::string> keys;
    for (int i = 1; i <= rows; ++i) keys.push_back("A" + std::to_string(i));
    addCodes(keys);
    ws.close();
  }
  void openData() {
    ASSERT_TRUE(ws.open(dir.file("data")));
    ASSERT_TRUE(ws.current().orders().openOrBuild(dir.file("data.ntx"), "KEY", {}, false));
  }
  void addCodes(const std::vector<std::string>& keys) {
    Area& a = ws.current();
    for (const auto& k : keys) {
      ASSERT_TRUE(a.append());
      ASSERT_TRUE(a.putChar(0, k));
      ASSERT_TRUE(a.commit(false));
      ws.unlockAll();
    }
  }
  // What a station killed between writing a row and its keys leaves: the row
  // at the next slot and the header count raised, no index entry.
  void leaveUnkeyedRow(const std::string& key) {
    const std::string path = dir.file("data.dbf");
    int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    unsigned char h[12];
    ASSERT_EQ(::pread(fd, h, 12, 0), 12);
    std::uint32_t count;
    std::memcpy(&count, h + 4, 4);
    const int headerLen = h[8] | (h[9] << 8), recLen = h[10] | (h[11] << 8);
    std::string rec(static_cast<std::size_t>(recLen), ' ');
    rec.replace(1, key.size(), key);
    rec += '\x1A';
    ASSERT_EQ(::pwrite(fd, rec.data(), rec.size(), headerLen + static_cast<off_t>(count) * recLen),
              static_cast<ssize_t>(rec.size()));
    ++count;
    ASSERT_EQ(::pwrite(fd, &count, 4, 4), 4);
    ::close(fd);
  }
  // Walks the whole order and seeks every row's key; no fault allowed.
  void expectWholeAndFound(const std::string& when) {
    Area& a = ws.current();
    long walked = 0;
    for (a.goTop(); !a.eof(); a.skip(1)) ++walked;
    EXPECT_EQ(walked, a.recCount()) << when;
    for (long r = 1; r <= a.recCount(); ++r) {
      a.goTo(r);
      const std::string k = a.getChar(0);
      ASSERT_TRUE(a.seek(KeyValue::character(k))) << when << ": row " << r << " '" << k << "'";
      EXPECT_EQ(a.recNo(), r) << when;
    }
    long entries = -1;
    EXPECT_EQ(a.orders().controllingIndex()->check(&entries), "") << when;
    EXPECT_EQ(entries, a.recCount()) << when;
    for (const auto& f : handler.faults) ADD_FAILURE() << when << ": fault " << f.genCode << " " << f.description;
  }
};

// The station that appends after a dead station's row keys it first (or,
// when the row is blank, marks it deleted and keys it): every station's
// walks and seeks then go on without a fault.
TEST_F(HealTest, RowsAppendedByAnotherProcessAfterAnUnkeyedRowLeaveTheTableWhole) {
  for (const std::string dead : {"DEAD", ""}) {
    const std::string when = dead.empty() ? "a blank row" : "a whole row";
    makeData();
    leaveUnkeyedRow(dead);
    wbtest::ChildProcess station({WB_STATION_EXE, "writer", dir.str(), "W", "2"});
    station.rest();
    const int st = station.wait();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << when << ": station status " << st;
    openData();
    Area& a = ws.current();
    EXPECT_EQ(a.recCount(), 6) << when;
    expectWholeAndFound(when);
    a.goTo(4);
    EXPECT_EQ(a.deleted(), dead.empty()) << when << ": only a blank row is marked deleted";
    ws.close();
    handler.faults.clear();
  }
}

// A row another station still held when this station looked (appended, its
// keys not yet written) is looked at again however many rows come after it:
// once that station dies, the next append repairs the row, as it would the
// last one.
TEST_F(HealTest, ARowHeldWhileManyRowsCameAfterItIsRepairedOnceItsStationDies) {
  makeData();
  wbtest::ChildProcess station({WB_STATION_EXE, "appendheld", dir.str(), "HELD"});
  ASSERT_EQ(station.line(), "appended 4");
  openData();
  std::vector<std::string> later;
  for (int i = 1; i <= 12; ++i) later.push_back("B" + std::to_string(i));
  addCodes(later);  // every look finds row 4 held by a living station
  station.kill();
  addCodes({"C1"});
  ASSERT_EQ(handler.faults.size(), 1u) << "one repair, said once";
  EXPECT_NE(handler.faults.front().description.find("record 4 "), std::string::npos)
      << handler.faults.front().description;
  handler.faults.clear();
  EXPECT_EQ(ws.current().recCount(), 17);
  expectWholeAndFound("after the held row's station died");
  ws.current().goTo(4);
  EXPECT_TRUE(ws.current().deleted()) << "the blank row it left is marked deleted";
}

// An area opened again on a table that has shrunk meanwhile (a deletion by
// range, a restore of an older copy) still repairs a dead station's row:
// what it knew of the rows in its earlier open does not hold for the file.
TEST_F(HealTest, AnAreaOpenedAgainOnAShrunkTableStillRepairsTheDeadStationsRow) {
  makeData();
  const std::string copy = dir.file("small");
  std::filesystem::create_directories(copy);
  for (const char* f : {"data.dbf", "data.ntx"}) std::filesystem::copy_file(dir.file(f), copy + "/" + f);
  openData();
  addCodes({"B1", "B2", "B3", "B4"});  // this area now knows rows up to 7 keyed
  ws.close();
  for (const char* f : {"data.dbf", "data.ntx"})
    std::filesystem::copy_file(copy + "/" + f, dir.file(f), std::filesystem::copy_options::overwrite_existing);
  leaveUnkeyedRow("DEAD");  // row 4 of the shrunk table
  openData();
  addCodes({"C1"});
  handler.faults.erase(std::remove_if(handler.faults.begin(), handler.faults.end(),
                                      [](const wb::FaultRecord& f) { return f.severity <= 1; }),
                       handler.faults.end());
  EXPECT_EQ(ws.current().recCount(), 5);
  expectWholeAndFound("after reopening a shrunk table");
}

// The repair is said once, as a warning naming the file; the next append
// finds nothing to repair.
TEST_F(HealTest, TheRepairIsAWarningNamingTheFileOnce) {
  makeData();
  leaveUnkeyedRow("DEAD");
  openData();
  addCodes({"B1", "B2"});
  ASSERT_EQ(handler.faults.size(), 1u);
  const auto& f = handler.faults.front();
  EXPECT_EQ(f.severity, 1);
  EXPECT_EQ(f.fileName, dir.file("data.dbf"));
  EXPECT_NE(f.description.find("record 4"), std::string::npos) << f.description;
  handler.faults.clear();
  expectWholeAndFound("after the repair");
}

// A row in the middle without its key cannot be told from damage: the index
// is damaged, and a station that found so refuses every write through it,
// even after another station wrote to the index meanwhile.
TEST_F(HealTest, DamageThatCannotBeRepairedRefusesWritesForGood) {
  makeData(20);
  {
    NtxIndex x;
    std::string err;
    ASSERT_TRUE(x.open(dir.file("data.ntx"), false, err)) << err;
    ASSERT_TRUE(x.remove(std::string("A2") + std::string(10, ' '), 2));
  }
  openData();
  Area& a = ws.current();
  for (a.goTop(); !a.eof(); a.skip(1)) {
  }
  ASSERT_TRUE(handler.saw(wb::gencode::Corruption));
  handler.faults.clear();
  // Another station appends through the index (it has not walked the table).
  wbtest::ChildProcess station({WB_STATION_EXE, "writer", dir.str(), "W", "1"});
  station.rest();
  station.wait();
  EXPECT_FALSE(a.append()) << "an append went through an index found damaged";
  EXPECT_TRUE(handler.saw(wb::gencode::Corruption));
}

}  // namespace
