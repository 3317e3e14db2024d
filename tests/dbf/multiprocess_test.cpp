// Several real processes on one folder of tables. Every test runs twice: on
// the local path (header counts through a shared mapping, lock-free index
// reads) and with the network-safe path forced (WB_NETWORK_SAFE=1), as on an
// NFS or SMB folder. The stations inherit the switch.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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
  // WB_STATION_EXE in the environment names another copy of the station
  // program (for long stress runs from copied binaries).
  static std::vector<std::string> withProgram(std::vector<std::string> args) {
    const char* exe = std::getenv("WB_STATION_EXE");
    args.insert(args.begin(), exe && *exe ? exe : WB_STATION_EXE);
    return args;
  }
};

struct StationTest : wbtest::EngineTest, ::testing::WithParamInterface<bool> {
  StationTest() {
    const char* old = std::getenv("WB_NETWORK_SAFE");
    saved_ = old ? old : "";
    hadSaved_ = old != nullptr;
    ::setenv("WB_NETWORK_SAFE", GetParam() ? "1" : "0", 1);
  }
  ~StationTest() override {
    if (hadSaved_)
      ::setenv("WB_NETWORK_SAFE", saved_.c_str(), 1);
    else
      ::unsetenv("WB_NETWORK_SAFE");
  }
  std::string saved_;
  bool hadSaved_ = false;

  void makeData() {
    ASSERT_TRUE(ws.createTable(dir.file("data.dbf"), {{"KEY", 'C', 12, 0}, {"QTY", 'N', 10, 0}, {"NOTE", 'C', 60, 0}}));
  }
  // Opens the data table here with its index (building it when asked).
  void openData(bool exclusive) {
    ws.setKeyCompiler([this](const std::string&) { return wbtest::charKey(ws, "KEY"); });
    ASSERT_TRUE(ws.open(dir.file("data"), "", exclusive));
    ASSERT_TRUE(ws.current().orders().openOrBuild(dir.file("data.ntx"), "KEY", {}, false));
  }
  // Header count, file size, index and rows agree; every row is found once by
  // its key. `afterKill`: the header may count one record less when that
  // last record is blank (a station died between writing it and raising the
  // count; the next append uses the slot again).
  void expectConsistent(std::set<std::string>* keys = nullptr, bool afterKill = false) {
    Area& a = ws.current();
    std::string bytes = wbtest::readBytes(dir.file("data.dbf"));
    std::uint32_t header = 0;
    std::memcpy(&header, &bytes[4], 4);
    if (afterKill && static_cast<long>(header) + 1 == a.recCount()) {
      std::size_t recLen = static_cast<unsigned char>(bytes[10]) | (static_cast<unsigned char>(bytes[11]) << 8);
      std::size_t last = bytes.size() - 1 - recLen;  // the last record, before the end-of-file byte
      EXPECT_EQ(bytes.substr(last, recLen), std::string(recLen, ' ')) << "an uncounted record that is not blank";
    } else {
      EXPECT_EQ(static_cast<long>(header), a.recCount());
    }
    long entries = -1;
    EXPECT_EQ(a.orders().controllingIndex()->check(&entries), "");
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

INSTANTIATE_TEST_SUITE_P(Paths, StationTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Network" : "Local"; });

TEST_P(StationTest, TheSwitchChoosesTheSharingPath) {
  makeData();
  Station s({"path", dir.str()});
  std::string l;
  ASSERT_TRUE(s.line(l));
  EXPECT_EQ(l, GetParam() ? "network" : "local");
  EXPECT_EQ(s.wait(), 0);
  ASSERT_TRUE(ws.open(dir.file("data")));
  EXPECT_EQ(ws.current().networkPath(), GetParam());
}

// Six stations append as fast as they can. A station that read the header
// count, lost the processor and then got the next slot's lock after another
// station had filled that slot must notice under the lock that the count has
// moved (and never take the file's record count alone as the truth, which
// would report sound tables as damaged).
TEST_P(StationTest, ConcurrentAppendsEachGetTheirOwnSlot) {
  makeData();
  for (int round = 0; round < 6; ++round) {
    ws.closeAll();
    ASSERT_TRUE(ws.createTable(dir.file("data.dbf"), {{"KEY", 'C', 12, 0}, {"QTY", 'N', 10, 0}, {"NOTE", 'C', 60, 0}}));
    std::vector<std::unique_ptr<Station>> st;
    for (int i = 0; i < 6; ++i)
      st.push_back(std::make_unique<Station>(std::vector<std::string>{"flood", dir.str(), "F" + std::to_string(i), "400"}));
    for (auto& s : st) {
      s->rest();
      EXPECT_EQ(s->wait(), 0);
    }
    ASSERT_TRUE(ws.open(dir.file("data")));
    Area& a = ws.current();
    ASSERT_EQ(a.recCount(), 2400);
    std::string bytes = wbtest::readBytes(dir.file("data.dbf"));
    std::uint32_t header = 0;
    std::memcpy(&header, &bytes[4], 4);
    EXPECT_EQ(header, 2400u);
    std::set<std::string> keys;
    for (long r = 1; r <= a.recCount(); ++r) {
      a.goTo(r);
      std::string k = a.getChar(0);
      EXPECT_TRUE(keys.insert(k).second) << "record " << r << " " << k;
    }
    EXPECT_EQ(keys.size(), 2400u);
  }
}

TEST_P(StationTest, EightStationsDrawSixteenHundredDistinctConsecutiveNumbers) {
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

TEST_P(StationTest, FourWritersAndTwoReadersLeaveAConsistentTable) {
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

TEST_P(StationTest, SharedOpenAgainstAnotherStationsExclusiveOpenIsBusySilently) {
  makeData();
  Station s({"exclusive", dir.str()});
  std::string l;
  ASSERT_TRUE(s.line(l));
  ASSERT_EQ(l, "open");
  EXPECT_EQ(ws.openTable(dir.file("data")), Outcome::Busy);
  ASSERT_EQ(handler.faults.size(), 1u);
  EXPECT_TRUE(isSilentNetFault(handler.faults[0]));
  EXPECT_EQ(handler.faults[0].osCode, wb::oscode::SharingViolation);
  s.kill();
  EXPECT_EQ(ws.openTable(dir.file("data")), Outcome::Done);
}

TEST_P(StationTest, LockOfAKilledStationIsFreeAtOnce) {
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

TEST_P(StationTest, KilledDuringAppendsEveryCommittedRecordIsThere) {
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
  ASSERT_TRUE(a.orders().create(dir.file("data.ntx"), "KEY", wbtest::charKey(ws, "KEY")));
  std::set<std::string> keys;
  ws.close();
  openData(false);
  expectConsistent(&keys, true);
  for (auto& k : committed) EXPECT_EQ(keys.count(k), 1u) << k;
}

TEST_P(StationTest, KilledDuringPackEveryCommittedRecordIsThere) {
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
    ASSERT_TRUE(ws.current().orders().create(dir.file("data.ntx"), "KEY", wbtest::charKey(ws, "KEY")));
    std::set<std::string> keys;
    expectConsistent(&keys);
    for (auto& k : kept) ASSERT_EQ(keys.count(k), 1u) << k;
    ws.closeAll();
  }
}
