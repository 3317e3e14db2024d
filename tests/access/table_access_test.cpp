// OPEN, NET_USE, the lock and append retries, E_SEEK and CONSEC over real files.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "data/counter.h"
#include "data/dbf/io.h"
#include "data/table_access.h"
#include "dbf/engine_fixture.h"
#include "support/bounded_wait.h"

using namespace wb;
using wb::dbf::KeyValue;

namespace {

struct Message {
  std::string text, title;
};

class FakeMessages : public MessageService {
 public:
  void info(const std::string& text, const std::string& title) override { shown.push_back({text, title}); }
  void alert(const std::string& text, const std::string& title) override { shown.push_back({text, title}); }
  bool yesNo(const std::string&, const std::string&) override { return false; }
  std::vector<Message> shown;
};

class EnglishLabels : public LabelSource {
 public:
  std::string label(std::string_view, std::string_view english) const override { return std::string(english); }
};

struct AccessTest : wbtest::EngineTest {
  FakeMessages messages;
  EnglishLabels labels;
  double now = 1000;
  TableAccess access{ws, messages, labels,
                     [this](const std::string& text) { return wbtest::charKey(ws, text); }, dir.str() + "/"};
  AccessTest() {
    access.setClock([this] { return now += 0.5; });  // every look at the clock: half a second later
  }
  std::string folder() { return dir.str() + "/"; }
};

}  // namespace

TEST_F(AccessTest, OpenBuildsAMissingIndexAndMakesTheAreaCurrent) {
  makeItems("Stock");
  ws.select(1);
  ASSERT_TRUE(ws.open(dir.file("Stock"), "other"));  // area 1 is taken
  ASSERT_TRUE(access.OPEN(folder(), "Stock", "CODE", false, "Stock", "StockIx"));
  EXPECT_EQ(ws.selected(), 2);
  EXPECT_EQ(ws.current().alias(), "Stock");
  // A new file: the base name as the program spells it, the extension in lower case.
  EXPECT_TRUE(std::filesystem::exists(dir.file("StockIx.ntx")));
  ASSERT_NE(ws.current().orders().controllingIndex(), nullptr);
  EXPECT_EQ(ws.current().orders().controllingIndex()->keyText(), "CODE");
  EXPECT_TRUE(messages.shown.empty());
  // The same alias again: the old area is closed first and the first free area is used.
  ASSERT_TRUE(access.OPEN(folder(), "Stock", "CODE", false, "Stock", "StockIx"));
  EXPECT_EQ(ws.selected(), 2);
}

TEST_F(AccessTest, ExclusiveOpenAlwaysRebuildsTheIndex) {
  makeItems("Stock");
  wbtest::writeBytes(dir.file("StockIx.NTX"), std::string(2048, 'x'));  // damaged
  ASSERT_TRUE(access.OPEN(folder(), "Stock", "CODE", true, "Stock", "StockIx"));
  addCodes({"B", "A"});
  EXPECT_EQ(codesInOrder(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(AccessTest, MissingTableShowsNotFound) {
  EXPECT_FALSE(access.OPEN(folder(), "Nothing", "CODE", false, "Vehicle", "Nothing"));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "Vehicle : File Not Found");
  EXPECT_EQ(messages.shown[0].title, "File Section");
}

TEST_F(AccessTest, BlockedTableIsRetriedUntilTheTimeOutThenReported) {
  std::string p = makeItems("Stock");
  dbf::Workspace other;
  ASSERT_TRUE(other.open(p, "", true));
  ws.setFaultHandler(nullptr);  // the default handler: silent
  EXPECT_FALSE(access.OPEN(folder(), "Stock", "CODE", false, "Stock", "StockIx"));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "Stock : File Open Error");
  EXPECT_EQ(ws.openTable(p), dbf::Outcome::Busy);  // what the wait met each time
  EXPECT_FALSE(ws.current().isOpen());
  other.close();
  EXPECT_TRUE(access.NET_USE(dir.file("Stock"), false, 10));
}

// A wait for another station longer than half a second shows the busy sign;
// it is gone again before the message that ends the wait, which names the
// table. A quick open shows nothing.
TEST_F(AccessTest, ALongWaitShowsTheBusySignUntilItEnds) {
  struct Sign : BusySign {
    FakeMessages* messages = nullptr;
    std::vector<std::string> seen;
    void show() override { seen.push_back("show after " + std::to_string(messages->shown.size())); }
    void hide() override { seen.push_back("hide after " + std::to_string(messages->shown.size())); }
  } sign;
  sign.messages = &messages;
  access.setBusySign(&sign);
  access.setClock([this] { return now += 0.1; });
  std::string p = makeItems("Stock");
  ASSERT_TRUE(access.OPEN(folder(), "Stock", "CODE", false, "Stock", "StockIx"));
  EXPECT_TRUE(sign.seen.empty());
  ws.closeAll();

  dbf::Workspace other;
  ASSERT_TRUE(other.open(p, "", true));
  ws.setFaultHandler(nullptr);  // the default handler: silent flag
  EXPECT_FALSE(access.OPEN(folder(), "Stock", "CODE", false, "Stock", "StockIx"));
  EXPECT_EQ(sign.seen, (std::vector<std::string>{"show after 0", "hide after 0"}));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "Stock : File Open Error");

  // A lock waited for without end: the sign from half a second on, until the lock comes.
  other.close();
  ASSERT_TRUE(access.NET_USE(p, false, 10));
  ASSERT_TRUE(other.open(p));
  ASSERT_TRUE(other.current().lockFile());
  sign.seen.clear();
  int pauses = 0;
  access.setPause([&] {
    if (++pauses == 10) {
      EXPECT_EQ(sign.seen, std::vector<std::string>{"show after 1"});
      other.current().unlock();
    }
  });
  ws.current().goTo(1);
  EXPECT_TRUE(access.ADD_REC(0));
  EXPECT_EQ(sign.seen, (std::vector<std::string>{"show after 1", "hide after 1"}));
  access.setBusySign(nullptr);
}

TEST_F(AccessTest, NetUseReportsSuccessOnlyWhenReallyOpen) {
  makeItems("Stock");
  // A fault answered Default that is not a blocked table: no endless retry, no false success.
  EXPECT_FALSE(access.NET_USE(dir.file("Absent"), false, 0));
  EXPECT_EQ(access.openWaiting(dir.file("Absent"), false, 0), dbf::Outcome::Failed);
  EXPECT_TRUE(handler.saw(gencode::Open));
  // A negative time-out makes no try at all.
  EXPECT_FALSE(access.NET_USE(dir.file("Stock"), false, -1));
  EXPECT_FALSE(ws.current().isOpen());
  EXPECT_TRUE(access.NET_USE(dir.file("Stock"), false, 10, "st"));
  EXPECT_EQ(ws.current().alias(), "st");
}

TEST_F(AccessTest, LockAndAppendRetries) {
  std::string p = makeItems("Stock");
  ASSERT_TRUE(access.NET_USE(p, false, 10));
  addCodes({"A"});
  dbf::Workspace other;
  ASSERT_TRUE(other.open(p));
  ASSERT_TRUE(other.current().lockFile());
  ws.current().goTo(1);
  // Negative time-out: exactly one try; a timed wait gives up.
  EXPECT_FALSE(access.REC_LOCK(-1));
  EXPECT_FALSE(access.FIL_LOCK(-1));
  EXPECT_FALSE(access.ADD_REC(-1));
  EXPECT_EQ(ws.current().append(), dbf::Outcome::Busy);
  EXPECT_FALSE(access.REC_LOCK(3));
  // Without end: waits until the other station lets go.
  int pauses = 0;
  access.setPause([&] {
    if (++pauses == 3) other.current().unlock();
  });
  EXPECT_TRUE(access.ADD_REC(0));
  EXPECT_EQ(pauses, 3);
  EXPECT_EQ(ws.current().recNo(), 2);
  EXPECT_TRUE(ws.current().isRecordLocked(2));
  EXPECT_TRUE(access.REC_LOCK(0));
  EXPECT_TRUE(access.FIL_LOCK(0));
}

TEST_F(AccessTest, ESeekLandsPastEveryKeyWithThePrefix) {
  makeItems("Stock");
  ASSERT_TRUE(access.OPEN(folder(), "Stock", "CODE", false, "Stock", "StockIx"));
  addCodes({"AC1", "AA1", "AB2", "AB1"});
  struct Case { const char* text; const char* at; } cases[] = {
      {"AB", "AC1"}, {"AA", "AB1"}, {"AC", nullptr}, {"", nullptr}, {"A", nullptr}, {"0", "AA1"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(access.E_SEEK(c.text));
    if (c.at) {
      ASSERT_FALSE(ws.current().eof());
      EXPECT_EQ(ws.current().getChar(0).substr(0, 3), c.at);
    } else {
      EXPECT_TRUE(ws.current().eof());
    }
  }
}

TEST(CounterText, WholePartZeroFilledRightmostDigits) {
  struct Case { double v; int w; const char* want; } cases[] = {
      {41, 10, "0000000041"}, {7, 4, "0007"}, {12345, 4, "2345"}, {3.9, 2, "03"},
      {12345678901.0, 10, "2345678901"}, {-5, 4, "00-5"}, {0, 3, "000"},
  };
  for (auto& c : cases) EXPECT_EQ(counterText(c.v, c.w), c.want) << c.v;
}

struct ConsecTest : AccessTest {
  void makeCounter(double csno, int width = 12) {
    ASSERT_TRUE(ws.createTable(dir.file("consec.dbf"), {{"CSNO", 'N', width, 0}}));
    ws.select(0);
    ASSERT_TRUE(ws.open(dir.file("consec"), "", true));
    ASSERT_TRUE(ws.current().append());
    ASSERT_TRUE(ws.current().putNum(0, csno));
    ws.close();
  }
  double stored() {
    dbf::Workspace w;
    EXPECT_TRUE(w.open(dir.file("consec")));
    w.current().goTo(1);
    return w.current().getNum(0);
  }
};

TEST_F(ConsecTest, HandsOutConsecutiveNumbersAndReturnsToWData) {
  makeCounter(41);
  makeItems("WData");
  ws.select(3);
  ASSERT_TRUE(ws.open(dir.file("WData")));
  EXPECT_EQ(access.CONSEC(), "0000000041");
  EXPECT_EQ(stored(), 42);
  EXPECT_EQ(ws.selected(), 3);
  EXPECT_EQ(access.CONSEC(), "0000000042");
  EXPECT_EQ(stored(), 43);
  EXPECT_EQ(ws.area("consec"), nullptr);
  EXPECT_TRUE(messages.shown.empty());
}

// The raised counter reaches the disk before its number is handed out: a
// power cut right after can never give the same number twice. The counter
// table is the one file synced; the other tables are written out unsynced.
TEST_F(ConsecTest, TheRaisedCounterIsSyncedBeforeTheNumberIsGiven) {
  makeCounter(41);
  makeItems("WData");
  ws.select(3);
  ASSERT_TRUE(ws.open(dir.file("WData")));
  ASSERT_TRUE(ws.current().append());
  ASSERT_TRUE(ws.current().putChar(0, "T1"));
  for (const char* want : {"0000000041", "0000000042"}) {
    const long before = wb::dbf::filesSynced();
    EXPECT_EQ(access.CONSEC(), want);
    EXPECT_EQ(wb::dbf::filesSynced() - before, 1) << "consec.dbf synced, WData not";
  }
  EXPECT_EQ(stored(), 43);
  // A counter that could not be raised syncs nothing and gives nothing.
  ws.select(0);
  ASSERT_TRUE(ws.createTable(dir.file("consec.dbf"), {{"CSNO", 'N', 12, 0}}));
  const long before = wb::dbf::filesSynced();
  EXPECT_EQ(access.CONSEC(), "0000000000");
  EXPECT_EQ(wb::dbf::filesSynced(), before);
}

TEST_F(ConsecTest, BlockedCounterGivesZerosAndLeavesTheCounter) {
  makeCounter(7);
  dbf::Workspace other;
  ASSERT_TRUE(other.open(dir.file("consec")));
  ws.setFaultHandler(nullptr);
  EXPECT_EQ(access.CONSEC(), "0000000000");
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "CONSEC : File Open Error");
  EXPECT_EQ(messages.shown[0].title, "Weighing Process");
  other.close();
  EXPECT_EQ(stored(), 7);
}

TEST_F(ConsecTest, ACounterThatCannotBeRaisedHandsOutNothing) {
  makeCounter(99, 2);  // 100 does not fit the field
  EXPECT_EQ(access.CONSEC(), "0000000000");
  EXPECT_EQ(stored(), 99);
  ASSERT_EQ(messages.shown.size(), 1u);
  // An empty counter table has no record 1.
  ASSERT_TRUE(ws.createTable(dir.file("consec.dbf"), {{"CSNO", 'N', 12, 0}}));
  EXPECT_EQ(access.CONSEC(), "0000000000");
  EXPECT_EQ(messages.shown.size(), 2u);
}

// Only a lock that another station holds is waited for; anything a retry
// cannot cure faults once and ends the wait at once.
TEST_F(AccessTest, WaitsWithoutEndFaultOnceWhenNothingCanCureThem) {
  int pauses = 0;
  access.setPause([&] {
    if (++pauses > 1000) FAIL() << "an endless wait";
  });
  // No table in the current area.
  ws.select(7);
  struct Case {
    const char* name;
    std::function<bool()> call;
  } cases[] = {
      {"REC_LOCK", [&] { return access.REC_LOCK(0); }},
      {"FIL_LOCK", [&] { return access.FIL_LOCK(0); }},
      {"ADD_REC", [&] { return access.ADD_REC(0); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    handler.faults.clear();
    EXPECT_FALSE(c.call());
    ASSERT_EQ(handler.faults.size(), 1u);
    EXPECT_EQ(handler.faults[0].genCode, gencode::NoTable);
  }
  // A table whose header counts more records than the file holds.
  std::string p = makeItems("Stock");
  ASSERT_TRUE(access.NET_USE(p, false, 10));
  addCodes({"A"});
  ws.close();
  std::string b = wbtest::readBytes(p);
  b[4] = 9;
  wbtest::writeBytes(p, b);
  ASSERT_TRUE(access.NET_USE(p, false, 10));
  handler.faults.clear();
  EXPECT_FALSE(access.ADD_REC(0));
  EXPECT_EQ(handler.faults.size(), 1u);
  EXPECT_EQ(pauses, 0);
}

// A full disk: the write error is reported once and the append gives up.
TEST_F(AccessTest, AFullDiskEndsTheAppendWithOneWriteFault) {
  std::string p = makeItems("Stock");
  ASSERT_TRUE(access.NET_USE(p, false, 10));
  addCodes({"A"});
  long size = static_cast<long>(std::filesystem::file_size(p));
  ws.closeAll();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The file may not grow: the next append's write fails as on a full disk.
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {static_cast<rlim_t>(size), static_cast<rlim_t>(size)};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    int pauses = 0;
    access.setPause([&] { ++pauses; });
    if (!access.NET_USE(p, false, 10)) ::_exit(2);
    handler.faults.clear();
    bool added = access.ADD_REC(0);
    bool oneWriteFault = handler.faults.size() == 1 && handler.faults[0].genCode == gencode::Write &&
                         handler.faults[0].osCode == oscode::DiskFull;
    ::_exit(!added && oneWriteFault && pauses == 0 ? 0 : 3);
  }
  const int status = wbtest::waitForChild(pid, "the appending child to end");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// REC_LOCK locks the current record only: another station may lock another
// record and append meanwhile; a station holding the whole table stops both.
TEST_F(AccessTest, RecLockLocksTheCurrentRecordOnly) {
  std::string p = makeItems("Stock");
  ASSERT_TRUE(access.NET_USE(p, false, 10));
  addCodes({"A", "B"});
  dbf::Workspace otherWs;
  wbtest::RecordingHandler otherHandler(otherWs);
  otherWs.setFaultHandler(&otherHandler);
  TableAccess other(otherWs, messages, labels, {}, dir.str() + "/");
  ASSERT_TRUE(other.NET_USE(p, false, 10));
  ws.current().goTo(1);
  ASSERT_TRUE(access.REC_LOCK(-1));
  EXPECT_FALSE(ws.current().fileLocked());
  EXPECT_TRUE(ws.current().isRecordLocked(1));
  otherWs.current().goTo(1);
  EXPECT_FALSE(other.REC_LOCK(-1));
  otherWs.current().goTo(2);
  EXPECT_TRUE(other.REC_LOCK(-1));
  EXPECT_TRUE(other.ADD_REC(-1));
  EXPECT_EQ(otherWs.current().recNo(), 3);
  otherWs.unlockAll();
  ASSERT_TRUE(access.FIL_LOCK(-1));
  otherWs.current().goTo(2);
  EXPECT_FALSE(other.REC_LOCK(-1));
  EXPECT_FALSE(other.ADD_REC(-1));
  EXPECT_EQ(otherWs.current().append(), dbf::Outcome::Busy);
}

TEST_F(AccessTest, AnOpenWhoseIndexCannotBeBuiltClosesItsTable) {
  makeItems("Stock");
  TableAccess noKeys(ws, messages, labels, [](const std::string&) { return dbf::KeyFn{}; }, dir.str() + "/");
  ws.setKeyCompiler({});
  EXPECT_FALSE(noKeys.OPEN(folder(), "Stock", "NOSUCH(", false, "Stock", "StockIx"));
  EXPECT_TRUE(handler.saw(gencode::Arg));
  EXPECT_EQ(ws.area("Stock"), nullptr);
  EXPECT_FALSE(ws.current().isOpen());
}
