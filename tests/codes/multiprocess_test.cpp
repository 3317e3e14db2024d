// Two stations on one user table: a held row lock makes the permission save
// wait, and an editor's save keeps what the other station stored meanwhile.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "codes_fixture.h"
#include "support/bounded_wait.h"
#include "support/child_process.h"


namespace wbtest {
namespace {

struct Station : wbtest::ChildProcess {
  explicit Station(std::vector<std::string> args) : ChildProcess(withProgram(std::move(args))) {}
  static std::vector<std::string> withProgram(std::vector<std::string> args) {
    args.insert(args.begin(), WB_CODES_STATION);
    return args;
  }
};

class TwoStations : public CodesTest {
 protected:
  void SetUp() override {
    dbf::Area& u = open(5);
    ASSERT_TRUE(rt.access().ADD_REC(0));
    u.putChar(u.fieldIndex("CODE"), "ANN");
    u.putChar(u.fieldIndex("NAME"), "Ann");
    u.putChar(u.fieldIndex("TRUSTEE"), std::string(42, '1'));
    u.commit();
    u.unlock();
    ASSERT_TRUE(u.seekBytes(pad("ANN", 10)));
  }
  dbf::Area& users() { return *rt.tables().area("Userlist"); }
};

TEST_F(TwoStations, HeldRowLockMakesThePermissionSaveWait) {
  Station other({"hold", folder, "ANN"});
  ASSERT_EQ(other.line(), "locked");

  PermissionController p(codes);
  p.setDigit(1, '3');
  ASSERT_FALSE(p.save().has_value());
  // Each pause is one more try that found the row locked by the other station.
  std::atomic<int> refused{0};
  rt.access().setPause([&refused] {
    ++refused;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  std::atomic<bool> done{false};
  std::thread saver([&] {
    p.finish();
    done = true;
  });
  // The save is seen waiting: it has tried the row and been refused several
  // times, and has not finished. Had it not waited, it would have finished
  // without a single refused try.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (refused < 3 && !done && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(refused, 3) << "the save never waited for the row the other station holds";
  EXPECT_FALSE(done);
  other.kill();  // its lock goes with the process
  joinWithin(saver, "the permission save to finish once the other station was gone");
  EXPECT_TRUE(done);
  users().goTo(users().recNo());
  EXPECT_EQ(field(users(), "TRUSTEE"), "3" + std::string(41, '1'));
}

TEST_F(TwoStations, EditorSaveKeepsWhatTheOtherStationStored) {
  ui.editor = [&](EditorController& e) {
    // While this editor is open, the other station changes the permissions.
    Station other({"trustee", folder, "ANN", std::string(42, '5')});
    EXPECT_EQ(other.line(), "done");
    EXPECT_EQ(other.wait(), 0);
    e.setValue("NAME", "Ann Smith");
    EXPECT_FALSE(e.save().has_value());
  };
  codes.CEDIT(nullptr, false, 5);
  EXPECT_EQ(trimBlanks(field(users(), "NAME")), "Ann Smith");
  EXPECT_EQ(field(users(), "TRUSTEE"), std::string(42, '5'));
}

}  // namespace
}  // namespace wbtest
