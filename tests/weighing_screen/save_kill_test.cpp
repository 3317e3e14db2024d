// Ticket saves killed (SIGKILL) at random moments while two other stations
// save tickets at the same time. Every station is this test program started
// again in station mode, working the weighing screen's controller on the
// shared tables: new tickets, further lines and edits, in a loop. Afterwards
// every ticket is stored once and has its lines, every line that any reader
// can reach is under its ticket, the stations that lived saved all they said
// they saved and saw no fault, and the only rows without a ticket are lines
// of the killed station's last new ticket (invisible: no reader reaches a
// line but through its ticket).
//
// The moments come from a seed, printed; WB_KILL_SEED replays a run.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "data/dbf/key.h"
#include "screen_fixture.h"
#include "support/bounded_wait.h"
#include "support/recorders.h"
#include "support/self_station.h"


namespace wbtest {
namespace {

constexpr int kKills = 24;
constexpr const char* kVictim = "VICTIM";

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Station mode: saves tickets through the screen until the stop file exists
// (or, for the victim, until it is killed), then writes how many it saved.
TEST(SavingStation, SavesTicketsUntilStopped) {
  const char* folderEnv = std::getenv("WB_SAVE_STATION");
  if (!folderEnv) GTEST_SKIP() << "runs only as a station of KillTest";
  const std::string folder = folderEnv;
  const std::string id = std::getenv("WB_SAVE_STATION_ID");
  kit::FakeMessageService messages;
  Runtime rt(messages);
  DialogFaults faults;
  rt.installFaultHandler(&faults);
  prepareRuntime(rt, folder);
  rt.vars().set("CPROCESS", Value("123456"));
  kit::FakeBeeper beeper;
  PickerUi ui;
  codes::Codes codes(rt, ui, beeper, HashCost::Minimal);
  CodesPicker picker(codes);
  FakeWeights weights;
  kit::FakeClock clock;
  clock.date = {2021, 3, 4};
  long saved = 0, lines = 0;
  // What the station was told, for a save that stayed on the screen.
  auto told = [&] {
    std::string t;
    for (auto& m : messages.shown) t += m.text + " | ";
    for (auto& f : faults.faults) t += "fault " + f.description + " " + f.fileName + " | ";
    return t;
  };
  {
    WeighingScreen s(ScreenServices{rt, picker, weights, clock, nullptr}, 6);
    ASSERT_TRUE(s.open());
    s.TRDISP();
    std::ofstream(folder + id + ".ready") << "ready";
    auto type = [&](const char* f, const std::string& v) {
      s.setText(f, v);
      ASSERT_TRUE(s.leaveField(f)) << f;
    };
    for (int i = 0; !exists(folder + "stop"); ++i) {
      clock.time = {8 + (i / 3600) % 12, (i / 60) % 60, i % 60};
      s.pressButton(kAdd);
      type("CIDCODE", id);
      type("CCARTYPE", "PU");
      type("CCOMPANY", "ACME");
      type("CSUBCON", "SELF");
      type("CPRODUCT", "SAND");
      type("CREMARK3", id);
      weights.weights = {1000.0 + i, 100.0};
      s.pressButton(kGross);
      s.pressButton(kTare);
      s.pressButton(kSave);
      ASSERT_EQ(s.step(), 0) << id << ": " << told();
      ++saved;
      ++lines;
      if (i % 3 == 1) {  // a further line of the ticket just saved
        s.pressButton(kAppendLine);
        type("CPRODUCT", "ROCK");
        type("CREMARK3", id);
        weights.weights = {2000.0 + i, 200.0};
        s.pressButton(kGross);
        s.pressButton(kTare);
        s.pressButton(kSave);
        ASSERT_EQ(s.step(), 0) << id << ": " << told();
        ++lines;
      }
      if (i % 4 == 2) {  // an edit of its current line and header
        s.pressButton(kEdit);
        type("CREMARK1", "edited");
        weights.weights = {3000.0 + i};
        s.pressButton(kGross);
        s.pressButton(kSave);
        ASSERT_EQ(s.step(), 0) << id << ": " << told();
      }
    }
  }
  rt.tables().closeAll();
  std::ofstream(folder + id + ".saved") << saved << " " << lines;
  for (auto& m : messages.shown) ADD_FAILURE() << id << ": " << m.title << ": " << m.text;
  // A repair of what the dead station left is a warning, logged and gone on from.
  for (auto& f : faults.faults)
    if (f.severity > 1) ADD_FAILURE() << id << ": fault " << f.genCode << " " << f.description << " " << f.fileName;
}

pid_t startStation(const std::string& folder, const std::string& id) {
  return startSelf("SavingStation.SavesTicketsUntilStopped",
                   {"WB_SAVE_STATION=" + folder, "WB_SAVE_STATION_ID=" + id});
}

bool waitFor(const std::string& path, std::chrono::seconds limit) {
  return waitUntil([&] { return exists(path); }, path, limit);
}

class KillTest : public ScreenTest {
 protected:
  // The rows at the table's end that the index does not reach: only the row
  // the last killed station appended and never keyed, when no living
  // station appended after it (readers pass it by; the next append keys
  // it). A row without its key anywhere before the end fails the test.
  // `stationField` names the station that wrote a row.
  long unkeyedTail(dbf::Area& a, const std::set<long>& reached, const char* stationField) {
    long n = 0;
    for (long r = a.recCount(); r >= 1 && !reached.count(r); --r, ++n) {
      a.goTo(r);
      const std::string who = trimBlanks(field(a, stationField));
      EXPECT_TRUE(who.empty() || who == kVictim) << "row " << r << " of " << who << " is not reached by the index";
    }
    EXPECT_LE(n, 1) << "rows at the end of " << a.alias() << " without their keys";
    return n;
  }
};

// A station killed at any moment of a ticket save, while two others save,
// leaves every ticket whole or invisible, and the living stations go on
// without a fault (what the dead one left is repaired by the next append).
TEST_F(KillTest, TicketSavesKilledWhileTwoStationsSaveAreWholeOrInvisible) {
  unsigned seed = static_cast<unsigned>(std::random_device{}());
  if (const char* s = std::getenv("WB_KILL_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  std::printf("KillTest seed %u (WB_KILL_SEED=%u replays it)\n", seed, seed);
  SCOPED_TRACE("WB_KILL_SEED=" + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delayUs(0, 60000);

  const pid_t a = startStation(folder, "LIVE-A");
  const pid_t b = startStation(folder, "LIVE-B");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_TRUE(waitFor(folder + "LIVE-A.ready", std::chrono::seconds(60)));
  ASSERT_TRUE(waitFor(folder + "LIVE-B.ready", std::chrono::seconds(60)));
  int killed = 0;
  for (int k = 0; k < kKills; ++k) {
    std::filesystem::remove(folder + std::string(kVictim) + ".ready");
    const pid_t v = startStation(folder, kVictim);
    ASSERT_GT(v, 0);
    ASSERT_TRUE(waitFor(folder + kVictim + ".ready", std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
    ::kill(v, SIGKILL);
    const int status = waitForChild(v, "the killed station to end");
    killed += status != -1 && WIFSIGNALED(status) ? 1 : 0;
  }
  std::ofstream(folder + "stop") << "stop";
  const int statusA = waitForChild(a, "station A to stop", std::chrono::minutes(3));
  const int statusB = waitForChild(b, "station B to stop", std::chrono::minutes(3));
  EXPECT_EQ(killed, kKills);
  EXPECT_TRUE(WIFEXITED(statusA) && WEXITSTATUS(statusA) == 0) << "station A saw a fault or a message";
  EXPECT_TRUE(WIFEXITED(statusB) && WEXITSTATUS(statusB) == 0) << "station B saw a fault or a message";

  // What the stations left, read as another station finds it.
  open();
  dbf::Area& w = wdata();
  dbf::Area& d = detail();
  std::map<std::string, int> tickets;            // ticket key -> rows
  std::map<std::string, int> perStation;         // IDCODE -> tickets
  std::map<std::string, long> linesPerStation;   // IDCODE -> lines under its tickets
  long repaired = 0;  // blank rows a dead station left, marked deleted by the repair
  std::set<long> walkedW, walkedD;  // the rows each index walk reaches
  for (w.goTop(); !w.eof(); w.skip(1)) {
    walkedW.insert(w.recNo());
    if (w.deleted()) {
      EXPECT_EQ(trimBlanks(ticketKeyOf(w)), "") << "only a repaired blank row is marked";
      ++repaired;
      continue;
    }
    const std::string key = ticketKeyOf(w);
    ++tickets[key];
    const std::string station = trimBlanks(field(w, "IDCODE"));
    ++perStation[station];
    // The ticket's lines: at least one, numbered from 1 without a gap once shown.
    long n = 0;
    for (d.seekBytes(key); !d.eof() && lineBelongsTo(field(d, "INDENT"), key); d.skip(1)) {
      ++n;
      EXPECT_EQ(trimBlanks(field(d, "REMARK3")), station) << "a line of another station's ticket";
    }
    EXPECT_GE(n, 1) << "ticket " << key << " of " << station << " has no line";
    linesPerStation[station] += n;
  }
  for (const auto& [key, rows] : tickets) EXPECT_EQ(rows, 1) << "ticket " << key << " stored " << rows << " times";
  EXPECT_EQ(static_cast<long>(tickets.size()) + repaired + unkeyedTail(w, walkedW, "IDCODE"), w.recCount())
      << "rows of WData that the index does not reach";

  // Every line reaches a ticket, except lines of the victim's new ticket
  // whose header it never wrote (at most one per kill).
  long orphans = 0, reached = 0;
  for (d.goTop(); !d.eof(); d.skip(1)) {
    walkedD.insert(d.recNo());
    const std::string indent = field(d, "INDENT");
    if (d.deleted() && indent.find_first_not_of(' ') == std::string::npos) {
      ++reached;  // a blank row the repair marked
      continue;
    }
    ASSERT_NE(indent.find_first_not_of(' '), std::string::npos) << "a line with a blank key is reached";
    const long rec = d.recNo();
    rt.tables().select(w.number());
    const bool hasTicket = w.seekBytes(indent.substr(0, kTicketKeyWidth)) && w.found();
    if (hasTicket) {
      ++reached;
    } else {
      ++orphans;
      EXPECT_EQ(trimBlanks(field(d, "REMARK3")), kVictim) << "a line without its ticket: " << indent;
      EXPECT_EQ(lineNumberOf(indent), 1) << "only a new ticket's first line goes before its ticket";
    }
    rt.tables().select(d.number());
    d.goTo(rec);
  }
  EXPECT_LE(orphans, kKills);
  EXPECT_EQ(reached + orphans + unkeyedTail(d, walkedD, "REMARK3"), d.recCount())
      << "rows of Detail that the index does not reach";

  // The living stations saved all they say they saved.
  for (const char* id : {"LIVE-A", "LIVE-B"}) {
    long saved = -1, lines = -1;
    std::ifstream(folder + id + ".saved") >> saved >> lines;
    EXPECT_GT(saved, 0) << id;
    EXPECT_EQ(perStation[id], saved) << id;
    EXPECT_EQ(linesPerStation[id], lines) << id;
  }
  std::printf("KillTest: %d kills, %zu tickets (%d of the victim), %ld orphan lines\n", killed, tickets.size(),
              perStation[kVictim], orphans);
}

}  // namespace
}  // namespace wbtest
