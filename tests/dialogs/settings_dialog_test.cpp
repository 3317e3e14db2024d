/*
 * Tests VARSET and SettingsDialogController over a temp Installation. A FakeSettingsView edits the
 * SettingsEdit fields in place, as a user would. VARSET first takes the counter table. If that
 * fails because the table is held, missing or empty, it shows the "dead lock" alert and no dialog.
 * Otherwise it shows the view and then writes the variables, the counter and the settings file.
 * The checks of folder and auto-print text are static and need no installation. The last two tests
 * fork a real process as a second station and coordinate with it through pipes.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "dialog_fixtures.h"
#include "shell/ini.h"
#include "support/bounded_wait.h"

namespace wb {
namespace {

using dialogtest::FakeSettingsView;
using dialogtest::Installation;
using dialogtest::iniMap;
using dialogtest::readFile;

TEST(SettingsChecks, FoldersMustEndInASeparator) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"C:\\DATA\\", true},  {"C:\\DATA\\   ", true}, {"  .\\WORK\\ ", true}, {"/srv/data/", true},
      {"C:\\DATA", false},   {"", false},             {"      ", false},      {"\\ x", false},
  };
  for (auto& c : cases) EXPECT_EQ(SettingsDialogController::folderOk(c.text), c.ok) << c.text;
}

// The first and last characters must each be *, N or Y. A single "N" is both ends, and empty text
// has no ends at all.
TEST(SettingsChecks, AutoPrintTakesStarNOrYAtBothEnds) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"NY", true}, {"Y*", true}, {"**", true}, {"N", true}, {"NX", false}, {"AY", false}, {"", false}};
  for (auto& c : cases) EXPECT_EQ(SettingsDialogController::autoPrintOk(c.text), c.ok) << c.text;
}

TEST(Varset, EditsReachTheVariablesTheCounterAndTheSettingsFile) {
  Installation inst(41);
  // A Thai station: language 2 in the file and in memory.
  ASSERT_TRUE(IniFile(inst.iniPath).write("Main", "Language", "2"));
  inst.sink.setNumber("CLANG", 2, 0);
  const auto before = iniMap(inst.iniPath);
  FakeSettingsView view;
  view.edit = [&](SettingsEdit& e) {
    EXPECT_EQ(e.counter, "41");
    EXPECT_EQ(e.tableFolder.size(), 200u);  // padded so it can be lengthened
    EXPECT_EQ(e.language, 2);
    // Leading and trailing blanks are dropped before storing, as CDRV2 and path/exe show.
    e.programFolder = "  C:\\DATA\\" + std::string(150, ' ');
    e.backupFolder = "D:\\SAVE\\";
    e.counter = "500";
    e.port = "3";
    e.baud = "9600";
    e.lineFeed = "7    ";
    e.autoPrint = "Y*";
    e.language = 1;
    e.pageLength = "66   ";
    e.preview = "N";
    e.carry = "Y";
  };
  VARSET(inst.rt, inst.sink, view);
  EXPECT_EQ(view.shown, 1);
  EXPECT_TRUE(inst.messages.shown.empty());
  EXPECT_EQ(inst.storedCounter(), 500);
  EXPECT_EQ(inst.var("CDRV1"), inst.dir.folder());
  EXPECT_EQ(inst.var("CDRV2"), "C:\\DATA\\");
  // The line-feed entry lands in CPLENGHT, trimmed from "7    " to "7".
  EXPECT_EQ(inst.var("CPLENGHT"), "7");
  ASSERT_TRUE(inst.sink.number("CLANG"));
  EXPECT_EQ(inst.sink.number("CLANG")->value, 1);

  auto after = iniMap(inst.iniPath);
  std::map<std::string, std::string> changed{
      {"path/exe", "C:\\DATA\\"}, {"path/backup", "D:\\SAVE\\"}, {"comm/default", "3"}, {"comm/baudrate", "9600"},
      {"misc/feed", "7"},         {"misc/ticket", "Y*"},         {"main/language", "1"}, {"misc/pagel", "66"},
      {"misc/printer", "N"},      {"misc/carry", "Y"},
      // SAVEINI applies the report-font minimum that start-up left in memory only.
      {"font/height1", "-16"},    {"font/height2", "-16"},       {"font/height3", "-16"}};
  // Same key count, so no key was added or dropped. Every key not listed in changed must keep its
  // old value.
  ASSERT_EQ(after.size(), before.size());
  for (auto& [key, value] : after) {
    auto it = changed.find(key);
    EXPECT_EQ(value, it != changed.end() ? it->second : before.at(key)) << key;
  }
  // A ticket drawn after the dialog gets the number set there.
  inst.rt.tables().select(0);
  EXPECT_EQ(inst.rt.access().CONSEC(), "0000000500");
}

TEST(Varset, AFolderLongerThanItsEntryIsKeptWhole) {
  Installation inst(41);
  const std::string longFolder = "D:\\" + std::string(240, 'X') + "\\";
  inst.sink.setText("CDRV3", longFolder);
  FakeSettingsView view;
  // The 245-character folder is longer than the padded 200-character entry, yet it is shown and
  // stored whole.
  view.edit = [&](SettingsEdit& e) { EXPECT_EQ(e.backupFolder, longFolder); };
  VARSET(inst.rt, inst.sink, view);
  EXPECT_EQ(inst.var("CDRV3"), longFolder);
  EXPECT_EQ(iniMap(inst.iniPath)["path/backup"], longFolder);
}

TEST(Varset, AnUnchangedCounterLeavesNumbersOtherStationsDrew) {
  Installation inst(41);
  FakeSettingsView view;
  view.edit = [&](SettingsEdit&) {
    // Another station draws two tickets while the dialog is open.
    kit::FakeMessageService otherMessages;
    // A second runtime pointed at the same folder through CDRV1 draws 41 and 42, which leaves the
    // stored counter at 43.
    Runtime other(otherMessages);
    MemVarsSink(other.vars()).setText("CDRV1", inst.dir.folder());
    EXPECT_EQ(other.access().CONSEC(), "0000000041");
    EXPECT_EQ(other.access().CONSEC(), "0000000042");
  };
  VARSET(inst.rt, inst.sink, view);
  // The counter entry was left at "41", so VARSET writes no counter back and the other station's
  // 43 stays.
  EXPECT_EQ(inst.storedCounter(), 43);
  EXPECT_TRUE(inst.messages.shown.empty());
}

TEST(Varset, EscapeAndSaveAlikeKeepEverything) {
  // The view has no notion of how it was closed: whatever it leaves is saved.
  Installation inst(9);
  FakeSettingsView view;
  view.edit = [](SettingsEdit& e) { e.counter = "10"; };
  VARSET(inst.rt, inst.sink, view);
  EXPECT_EQ(inst.storedCounter(), 10);
}

TEST(Varset, ABlockedCounterTableShowsNoDialogAndChangesNothing) {
  Installation inst(41);
  const std::string fileBefore = readFile(inst.iniPath);
  dbf::Workspace otherStation;
  // An open workspace on consec holds the table, so VARSET cannot take it.
  ASSERT_TRUE(otherStation.open(inst.dir.folder() + "consec"));
  FakeSettingsView view;
  VARSET(inst.rt, inst.sink, view);
  EXPECT_EQ(view.shown, 0);
  ASSERT_EQ(inst.messages.shown.size(), 1u);
  EXPECT_EQ(inst.messages.shown[0].text, "CONSEC : Variable dead lock !");
  EXPECT_EQ(inst.messages.shown[0].title, "Access file error");
  EXPECT_EQ(readFile(inst.iniPath), fileBefore);
  otherStation.close();
  // Once the holder lets go, the counter still reads 41, so nothing was written.
  EXPECT_EQ(inst.storedCounter(), 41);
}

TEST(Varset, AMissingOrEmptyCounterTableShowsTheSameMessage) {
  {
    // Without a counter there is no consec.dbf at all. The second block creates the table with no
    // record in it.
    Installation inst(41, false);
    FakeSettingsView view;
    VARSET(inst.rt, inst.sink, view);
    EXPECT_EQ(view.shown, 0);
    ASSERT_EQ(inst.messages.shown.size(), 1u);
    EXPECT_EQ(inst.messages.shown[0].text, "CONSEC : Variable dead lock !");
  }
  {
    Installation inst(41, false);
    dbf::Workspace ws;
    ASSERT_TRUE(ws.createTable(inst.dir.folder() + "consec.dbf", {{"CSNO", 'N', 12, 0}}));
    FakeSettingsView view;
    VARSET(inst.rt, inst.sink, view);
    EXPECT_EQ(view.shown, 0);
    EXPECT_EQ(inst.messages.shown.size(), 1u);
  }
}

TEST(Varset, ANewTableFolderWithoutACounterKeepsTheFileButUsesTheFolder) {
  Installation inst(41);
  const std::string fileBefore = readFile(inst.iniPath);
  const std::string elsewhere = inst.dir.folder() + "other/";
  std::filesystem::create_directories(elsewhere);
  FakeSettingsView view;
  view.edit = [&](SettingsEdit& e) {
    e.tableFolder = elsewhere;
    e.counter = "77";
  };
  VARSET(inst.rt, inst.sink, view);
  ASSERT_EQ(inst.messages.shown.size(), 1u);
  EXPECT_EQ(inst.messages.shown[0].text, "CONSEC : Variable dead lock !");
  // The new folder has no counter table. The alert is shown and the settings file and the old
  // counter stay, but CDRV1 switches anyway.
  EXPECT_EQ(inst.var("CDRV1"), elsewhere);  // used for the rest of the run
  EXPECT_EQ(readFile(inst.iniPath), fileBefore);
  EXPECT_EQ(inst.storedCounter(), 41);
}

TEST(Varset, ANewTableFolderWithACounterGetsTheNumber) {
  Installation inst(41);
  const std::string elsewhere = inst.dir.folder() + "other/";
  std::filesystem::create_directories(elsewhere);
  inst.makeCounter(elsewhere, 5);
  FakeSettingsView view;
  view.edit = [&](SettingsEdit& e) {
    e.tableFolder = elsewhere;
    e.counter = "600";
  };
  VARSET(inst.rt, inst.sink, view);
  EXPECT_TRUE(inst.messages.shown.empty());
  // The 600 goes to the counter in the new folder and the old folder keeps its 41.
  EXPECT_EQ(inst.storedCounter(elsewhere), 600);
  EXPECT_EQ(inst.storedCounter(), 41);
  EXPECT_EQ(iniMap(inst.iniPath)["path/table"], elsewhere);
}

TEST(Varset, ACounterBlockedAfterTheDialogKeepsFileAndCounter) {
  Installation inst(41);
  const std::string fileBefore = readFile(inst.iniPath);
  dbf::Workspace otherStation;
  FakeSettingsView view;
  view.edit = [&](SettingsEdit& e) {
    e.counter = "900";
    e.carry = "Y";
    // Opening the table here takes it after the dialog has shown. The variables such as CCARRY are
    // still set, but the file and the counter are kept and the alert is shown.
    ASSERT_TRUE(otherStation.open(inst.dir.folder() + "consec"));
  };
  VARSET(inst.rt, inst.sink, view);
  ASSERT_EQ(inst.messages.shown.size(), 1u);
  EXPECT_EQ(inst.messages.shown[0].title, "Access file error");
  EXPECT_EQ(inst.var("CCARRY"), "Y");
  EXPECT_EQ(readFile(inst.iniPath), fileBefore);
  otherStation.close();
  EXPECT_EQ(inst.storedCounter(), 41);
}

}  // namespace
}  // namespace wb

namespace wb {
namespace {

// Another station as a real process: it holds the counter table open while
// this one runs the settings dialog.
TEST(VarsetStations, ACounterHeldByAnotherProcessIsADeadLock) {
  dialogtest::Installation inst(41);
  // The ready pipe tells the parent the child has opened the table, and the release pipe tells the
  // child to let go.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dbf::Workspace ws;
    // The child sends 'y' or 'n', so the parent can tell a failed open apart from a lock.
    char c = ws.open(inst.dir.folder() + "consec") ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    pollfd p{release[0], POLLIN, 0};
    // The poll is bounded at 60000 ms, so the child still exits if the parent fails before writing
    // to release.
    if (::poll(&p, 1, 60000) == 1) (void)!::read(release[0], &c, 1);  // never held for ever
    ::_exit(0);
  }
  char c = 0;
  // The wait is bounded, so a child that never writes fails the test instead of hanging it.
  ASSERT_TRUE(wbtest::readByteWithin(ready[0], c, "the other station to open the counter table"));
  ASSERT_EQ(c, 'y');
  dialogtest::FakeSettingsView view;
  VARSET(inst.rt, inst.sink, view);
  EXPECT_EQ(view.shown, 0);
  ASSERT_EQ(inst.messages.shown.size(), 1u);
  EXPECT_EQ(inst.messages.shown[0].text, "CONSEC : Variable dead lock !");
  (void)!::write(release[1], &c, 1);
  // Reaping the child first ensures its hold is gone before VARSET runs again.
  const int status = wbtest::waitForChild(pid, "the station holding the settings lock to end");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holding station ended with status " << status;
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  // Once the other station has let go, the dialog opens.
  VARSET(inst.rt, inst.sink, view);
  EXPECT_EQ(view.shown, 1);
}

// Another station as a real process draws tickets 41, 42 and 43 while the
// dialog shows 41. Typing 42 would hand 42 out a second time: the typed value
// is not written, the operator is told, and the next number stays 44. With
// no other station in between, the typed value is written.
TEST(VarsetStations, ACounterMovedByAnotherProcessIsKept) {
  // Both runs edit 41 to 42. Only the run in which another station drew meanwhile may keep its
  // drawn numbers and refuse the typed value.
  for (bool otherDraws : {true, false}) {
    SCOPED_TRACE(otherDraws ? "another station drew meanwhile" : "nobody drew meanwhile");
    dialogtest::Installation inst(41);
    int go[2], drawn[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(drawn), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      char c = 0;
      // The child waits for the go byte and exits with 2 if the pipe closes without one. On 'y' it
      // draws three numbers and reports them.
      if (::read(go[0], &c, 1) != 1) ::_exit(2);
      std::string numbers;
      if (c == 'y') {
        kit::FakeMessageService otherMessages;
        Runtime other(otherMessages);
        MemVarsSink(other.vars()).setText("CDRV1", inst.dir.folder());
        for (int i = 0; i < 3; ++i) numbers += other.access().CONSEC() + ";";
      }
      (void)!::write(drawn[1], numbers.data(), numbers.size());
      ::_exit(0);
    }
    ::close(drawn[1]);
    std::string numbers;
    dialogtest::FakeSettingsView view;
    view.edit = [&](SettingsEdit& e) {
      EXPECT_EQ(e.counter, "41");
      char c = otherDraws ? 'y' : 'n';
      (void)!::write(go[1], &c, 1);
      char buf[128];
      // The parent closed its own write end of drawn earlier, so this read sees end of file only
      // when the child exits. numbers is therefore complete before the counter is edited.
      for (ssize_t n; (n = ::read(drawn[0], buf, sizeof buf)) > 0;) numbers.append(buf, static_cast<std::size_t>(n));
      e.counter = "42";
    };
    VARSET(inst.rt, inst.sink, view);
    const int status = wbtest::waitForChild(pid, "the station drawing counter numbers to end");
    for (int fd : {go[0], go[1], drawn[0]}) ::close(fd);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (otherDraws) {
      EXPECT_EQ(numbers, "0000000041;0000000042;0000000043;");
      // Traced: the child drew 41, 42 and 43, so the next number is 44. The typed 42 is not
      // written, and the alert names 41 and 44.
      EXPECT_EQ(inst.storedCounter(), 44);
      ASSERT_EQ(inst.messages.shown.size(), 1u);
      EXPECT_EQ(inst.messages.shown[0].text, SettingsDialogController::counterMovedText(41, 44));
      EXPECT_NE(inst.messages.shown[0].text.find("44"), std::string::npos);
    } else {
      EXPECT_EQ(numbers, "");
      EXPECT_EQ(inst.storedCounter(), 42);
      EXPECT_TRUE(inst.messages.shown.empty());
    }
  }
}

}  // namespace
}  // namespace wb
