// Two stations adding tickets to the same tables at the same moment: every
// ticket gets its own number and every ticket and line is saved. Each station
// is this test program started again in station mode.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "screen_fixture.h"
#include "support/bounded_wait.h"
#include "support/self_station.h"


namespace wbtest {
namespace {

constexpr int kTicketsPerStation = 6;

// Station mode: adds tickets through the screen once the start file exists.
TEST(StationProcess, AddsTickets) {
  const char* folderEnv = std::getenv("WB_SCREEN_STATION");
  if (!folderEnv) GTEST_SKIP() << "runs only as a station of StationsTest";
  const std::string folder = folderEnv;
  const std::string id = std::getenv("WB_SCREEN_STATION_ID");
  kit::FakeMessageService messages;
  Runtime rt(messages);
  prepareRuntime(rt, folder);
  kit::FakeBeeper beeper;
  PickerUi ui;
  codes::Codes codes(rt, ui, beeper, HashCost::Minimal);
  CodesPicker picker(codes);
  FakeWeights weights;
  kit::FakeClock clock;
  clock.date = {2020, 1, 2};
  clock.time = {9, 0, 0};
  {
    WeighingScreen s(ScreenServices{rt, picker, weights, clock, nullptr}, 6);
    ASSERT_TRUE(s.open());
    s.TRDISP();
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(folder + "go"); }, "the start file \"go\""));
    for (int i = 0; i < kTicketsPerStation; ++i) {
      s.pressButton(kAdd);
      for (auto [f, v] : {std::pair{"CIDCODE", id}, {"CCARTYPE", std::string("PU")},
                          {"CCOMPANY", std::string("ACME")}, {"CSUBCON", std::string("SELF")},
                          {"CPRODUCT", std::string("SAND")}}) {
        s.setText(f, v);
        ASSERT_TRUE(s.leaveField(f));
      }
      weights.weights = {1000.0 + i, 100.0};
      s.pressButton(kGross);
      s.pressButton(kTare);
      s.pressButton(kSave);
      ASSERT_EQ(s.step(), 0);
    }
  }
  rt.tables().closeAll();
  for (auto& m : messages.shown) ADD_FAILURE() << m.title << ": " << m.text;
}

pid_t startStation(const std::string& folder, const std::string& id) {
  return startSelf("StationProcess.AddsTickets", {"WB_SCREEN_STATION=" + folder, "WB_SCREEN_STATION_ID=" + id});
}

class StationsTest : public ScreenTest {};

TEST_F(StationsTest, TwoStationsAddingAtOnceGetDistinctNumbersAndBothAreSaved) {
  const pid_t a = startStation(folder, "STATION-A");
  const pid_t b = startStation(folder, "STATION-B");
  std::ofstream(folder + "go") << "go";  // before any check, so a started station never waits in vain
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  const int statusA = waitForChild(a, "station A to add its tickets", std::chrono::minutes(3));
  const int statusB = waitForChild(b, "station B to add its tickets", std::chrono::minutes(3));
  EXPECT_TRUE(WIFEXITED(statusA) && WEXITSTATUS(statusA) == 0) << statusA;
  EXPECT_TRUE(WIFEXITED(statusB) && WEXITSTATUS(statusB) == 0) << statusB;

  open();
  dbf::Area& w = wdata();
  EXPECT_EQ(w.recCount(), 2 * kTicketsPerStation);
  std::set<std::string> numbers;
  std::map<std::string, int> perStation;
  for (w.goTop(); !w.eof(); w.skip(1)) {
    numbers.insert(field(w, "TICKET"));
    ++perStation[trimBlanks(field(w, "IDCODE"))];
    // Each ticket has its one line, and its stored sums are those of the line.
    EXPECT_EQ(linesOfShownTicket(), std::vector<std::string>{"0001"});
  }
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(2 * kTicketsPerStation));
  EXPECT_EQ(perStation["STATION-A"], kTicketsPerStation);
  EXPECT_EQ(perStation["STATION-B"], kTicketsPerStation);
  EXPECT_EQ(detail().recCount(), 2 * kTicketsPerStation);
  EXPECT_EQ(*numbers.begin(), "0000000001");
  EXPECT_EQ(*numbers.rbegin(), "0000000012");
}

}  // namespace
}  // namespace wbtest
