// Several real processes on one folder of tables.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "data/counter.h"
#include "data/table_access.h"
#include "dbf/engine_fixture.h"
#include "support/child_process.h"

using namespace wb::dbf;

namespace {

// A station process with its output on a pipe.
struct Station : wbtest::ChildProcess {
  explicit Station(std::vector<std::string> args) : ChildProcess(withProgram(std::move(args))) {}
  static std::vector<std::string> withProgram(std::vector<std::string> args) {
    args.insert(args.begin(), WB_STATION_EXE);
    return args;
  }
};

struct StationTest : wbtest::EngineTest {
  void makeData() {
    ASSERT_TRUE(ws.createTable(dir.file("data.dbf"), {{"KEY", 'C', 12, 0}, {"QTY", 'N', 10, 0}, {"NOTE", 'C', 60, 0}}));
  }
  // Opens the data table here with its index (building it when asked).
  void openData(bool exclusive) {
    ws.setKeyCompiler([this](const std::string&) { return wbtest::charKey(ws, "KEY"); });
    ASSERT_TRUE(ws.open(dir.file("data"), "", exclusive));
    ASSERT_TRUE(ws.current().openOrBuildIndex(dir.file("data.ntx"), "KEY", {}, false));
  }
  // Header count, file size, index and rows agree; every row is found once by its key.
  void expectConsistent(std::set<std::string>* keys = nullptr) {
    Area& a = ws.current();
    std::string bytes = wbtest::readBytes(dir.file("data.dbf"));
    std::uint32_t header = 0;
    std::memcpy(&header, &bytes[4], 4);
    EXPECT_EQ(static_cast<long>(header), a.recCount());
    long entries = -1;
    EXPECT_EQ(a.controllingIndex()->check(&entries), "");
    EXPECT_EQ(entries, a.recCount());
    std::set<long> recs;
    for (a.goTop(); !a.eof(); a.skip(1)) EXPECT_TRUE(recs.insert(a.recNo()).second);
    EXPECT_EQ(static_cast<long>(recs.size()), a.recCount());
    for (long r = 1; r <= a.recCount(); ++r) {
      a.goTo(r);
      std::string key = a.getChar(0);
      if (keys) keys->insert(key.substr(0, key.find_last_not_of(' ') + 1));
      ASSERT_TRUE(a.seek(KeyValue::character(key))) << key;
      EXPECT_EQ(a.recNo(), r) << key;
    }
  }
};

}  // namespace

TEST_F(StationTest, EightStationsDrawSixteenHundredDistinctConsecutiveNumbers) {
  ASSERT_TRUE(ws.createTable(dir.file("consec.dbf"), {{"CSNO", 'N', 12, 0}}));
  ASSERT_TRUE(ws.open(dir.file("consec"), "", true));
  ASSERT_TRUE(ws.current().append());
  ASSERT_TRUE(ws.current().putNum(0, 1));
  ws.closeAll();
  std::vector<std::unique_ptr<Station>> st;
  for (int i = 0; i < 8; ++i) st.push_back(std::make_unique<Station>(std::vector<std::string>{"consec", dir.str(), "200"}));
  std::vector<std::string> all;
  for (auto& s : st) {
    auto got = s->rest();
    EXPECT_EQ(s->wait(), 0);
    EXPECT_EQ(got.size(), 200u);
    all.insert(all.end(), got.begin(), got.end());
  }
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), 1600u);
  for (int i = 0; i < 1600; ++i) EXPECT_EQ(all[static_cast<std::size_t>(i)], wb::counterText(i + 1, 10));
  ASSERT_TRUE(ws.open(dir.file("consec")));
  ws.current().goTo(1);
  EXPECT_EQ(ws.current().getNum(0), 1601);
}

TEST_F(StationTest, FourWritersAndTwoReadersLeaveAConsistentTable) {
  makeData();
  std::vector<std::unique_ptr<Station>> st;
  for (int i = 0; i < 4; ++i)
    st.push_back(std::make_unique<Station>(std::vector<std::string>{"writer", dir.str(), "W" + std::to_string(i), "250"}));
  for (int i = 0; i < 2; ++i) st.push_back(std::make_unique<Station>(std::vector<std::string>{"reader", dir.str(), "300"}));
  for (auto& s : st) {
    s->rest();
    EXPECT_EQ(s->wait(), 0);
  }
  openData(false);
  EXPECT_EQ(ws.current().recCount(), 1000);
  std::set<std::string> keys;
  expectConsistent(&keys);
  EXPECT_EQ(keys.size(), 1000u);
  // Every update landed: each writer added 1 per row and 1 per update.
  double sum = 0;
  Area& a = ws.current();
  for (a.goTop(); !a.eof(); a.skip(1)) sum += a.getNum(1);
  EXPECT_EQ(sum, 2000);
}

TEST_F(StationTest, SharedOpenAgainstAnotherStationsExclusiveOpenSetsTheFlagSilently) {
  makeData();
  Station s({"exclusive", dir.str()});
  std::string l;
  ASSERT_TRUE(s.line(l));
  ASSERT_EQ(l, "open");
  EXPECT_FALSE(ws.open(dir.file("data")));
  EXPECT_TRUE(ws.netErr());
  ASSERT_EQ(handler.faults.size(), 1u);
  EXPECT_TRUE(isSilentNetFault(handler.faults[0]));
  EXPECT_EQ(handler.faults[0].osCode, wb::oscode::SharingViolation);
  s.kill();
  EXPECT_TRUE(ws.open(dir.file("data")));
  EXPECT_FALSE(ws.netErr());
}

TEST_F(StationTest, LockOfAKilledStationIsFreeAtOnce) {
  makeData();
  openData(false);
  ASSERT_TRUE(ws.current().append());
  ASSERT_TRUE(ws.current().putChar(0, "K1"));
  ws.unlockAll();
  Station s({"hold", dir.str()});
  std::string l;
  ASSERT_TRUE(s.line(l));
  ASSERT_EQ(l, "locked");
  ws.current().goTo(1);
  EXPECT_FALSE(ws.current().lockRecord());
  s.kill();
  EXPECT_TRUE(ws.current().lockRecord());
}

TEST_F(StationTest, KilledDuringAppendsEveryCommittedRecordIsThere) {
  makeData();
  std::vector<std::string> committed;
  {
    Station s({"appender", dir.str()});
    for (std::string l; committed.size() < 300 && s.line(l);) committed.push_back(l);
    s.kill();
  }
  ASSERT_EQ(committed.size(), 300u);
  openData(false);  // the index as the killed station left it
  Area& a = ws.current();
  EXPECT_GE(a.recCount(), 300);
  for (auto& k : committed) EXPECT_TRUE(a.seek(KeyValue::character(k))) << k;
  // A rebuilt index agrees with every row that is there.
  ASSERT_TRUE(a.createIndex(dir.file("data.ntx"), "KEY", wbtest::charKey(ws, "KEY")));
  std::set<std::string> keys;
  ws.close();
  openData(false);
  expectConsistent(&keys);
  for (auto& k : committed) EXPECT_EQ(keys.count(k), 1u) << k;
}

TEST_F(StationTest, KilledDuringPackEveryCommittedRecordIsThere) {
  makeData();
  openData(true);
  Area& a = ws.current();
  std::set<std::string> kept;
  for (int i = 0; i < 20000; ++i) {
    ASSERT_TRUE(a.append());
    std::string k = "P" + std::to_string(100000 + i);
    a.putChar(0, k);
    if (i % 3 == 0)
      a.setDeleted(true);
    else
      kept.insert(k);
  }
  ws.closeAll();
  for (int round = 0; round < 4; ++round) {
    Station s({"pack", dir.str()});
    std::string l;
    for (int i = 0; i <= round; ++i) ASSERT_TRUE(s.line(l));
    ::usleep(static_cast<useconds_t>(2000 * round));
    s.kill();
    ASSERT_TRUE(ws.open(dir.file("data"), "", true));
    ASSERT_TRUE(ws.current().createIndex(dir.file("data.ntx"), "KEY", wbtest::charKey(ws, "KEY")));
    std::set<std::string> keys;
    expectConsistent(&keys);
    for (auto& k : kept) ASSERT_EQ(keys.count(k), 1u) << k;
    ws.closeAll();
  }
}
