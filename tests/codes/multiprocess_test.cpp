// Two stations on one user table: a held row lock makes the permission save
// wait, and an editor's save keeps what the other station stored meanwhile.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "codes_fixture.h"

extern char** environ;

namespace wbtest {
namespace {

class Station {
 public:
  explicit Station(std::vector<std::string> args) {
    args.insert(args.begin(), WB_CODES_STATION);
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    out_ = ::fdopen(fds[0], "r");
  }
  ~Station() {
    kill();
    if (out_) std::fclose(out_);
  }
  std::string line() {
    char buf[256];
    if (!out_ || !std::fgets(buf, sizeof buf, out_)) return {};
    std::string l = buf;
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    return l;
  }
  int wait() {
    int st = -1;
    if (pid_ > 0) ::waitpid(pid_, &st, 0);
    pid_ = -1;
    return st;
  }
  void kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    wait();
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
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
  std::atomic<bool> done{false};
  std::thread saver([&] {
    p.finish();
    done = true;
  });
  // The save cannot finish while the other station holds the row.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done);
  other.kill();  // its lock goes with the process
  saver.join();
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
