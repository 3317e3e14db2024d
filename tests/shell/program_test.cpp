// The whole program on a virtual 1024 x 768 display: a new installation,
// the login dialog, the main window, Exit with Cancel and then OK.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <chrono>
#include <thread>

#include "process_helpers.h"
#include "shell/ini.h"
#include "shell/settings.h"
#include "shell_fixtures.h"

namespace wb {
namespace {

using shelltest::runProgram;

// Each test gets its own Xvfb server and drives the real program with xdotool key strokes; it is
// skipped when the programs or the tools are missing.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shelltest::qtApp();
    setup = shelltest::binPath("tools/setup/wb-setup");
    program = shelltest::binPath("app/weighbridge/weighbridge");
    xvfb = QStandardPaths::findExecutable("Xvfb").toStdString();
    xdotool = QStandardPaths::findExecutable("xdotool").toStdString();
    if (!shelltest::executable(setup) || !shelltest::executable(program)) GTEST_SKIP() << "programs not built";
    if (xvfb.empty() || xdotool.empty()) GTEST_SKIP() << "Xvfb or xdotool missing";
    // A display of our own: Xvfb picks a free number and tells it.
    server.start(QString::fromStdString(xvfb),
                 {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"});
    ASSERT_TRUE(server.waitForStarted(10000));
    std::string number;
    // With -displayfd 1 Xvfb writes its display number and a newline to standard output; up to 100
    // reads of 200 ms wait for that line, so "7\n" gives ":7".
    for (int i = 0; i < 100 && number.find('\n') == std::string::npos; ++i) {
      server.waitForReadyRead(200);
      number += server.readAllStandardOutput().toStdString();
    }
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb gave no display";
    display = ":" + number.substr(0, number.find('\n'));
    env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(display));
    // Forcing xcb and dropping WAYLAND_DISPLAY keeps the program's windows on the virtual X
    // display that xdotool searches.
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("WAYLAND_DISPLAY");
  }
  // The program is killed before the display server goes, and the server gets 5 s to end on
  // terminate before it is killed.
  void TearDown() override {
    if (app.state() != QProcess::NotRunning) {
      app.kill();
      app.waitForFinished(5000);
    }
    if (server.state() != QProcess::NotRunning) {
      server.terminate();
      if (!server.waitForFinished(5000)) server.kill();
    }
  }
  // Every xdotool call runs with the environment that names the test's own display.
  shelltest::RunResult xdo(const std::vector<std::string>& args) { return runProgram(xdotool, args, "", "", env); }
  // The id of a visible window whose title matches `pattern`, waiting for it.
  std::string waitWindow(const std::string& pattern, bool present = true) {
    // Polls up to 300 times at 100 ms, about 30 s; returns the first window id, "gone" once an
    // awaited absence is seen, and "" when the wait runs out either way.
    for (int i = 0; i < 300; ++i) {
      auto r = xdo({"search", "--onlyvisible", "--name", pattern});
      // Only a zero exit code with some output counts as a window found.
      const bool found = r.exitCode == 0 && !r.out.empty();
      if (found == present) return found ? r.out.substr(0, r.out.find('\n')) : "gone";
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
  }
  void focus(const std::string& window) { xdo({"windowfocus", "--sync", window}); }
  void keys(const std::vector<std::string>& k) {
    // A 60 ms delay between keys gives the program time to handle each one.
    std::vector<std::string> args = {"key", "--delay", "60"};
    args.insert(args.end(), k.begin(), k.end());
    xdo(args);
  }
  void type(const std::string& text) { xdo({"type", "--delay", "60", text}); }
  // Alt activates the menu bar, and Left then Return picks the entry that opens the exit dialog in
  // this program's menu layout.
  void exitViaMenu() {
    keys({"alt"});
    keys({"Left", "Return"});
  }

  std::string setup, program, xvfb, xdotool, display;
  QProcessEnvironment env;
  QProcess server, app;
  shelltest::TempDir dir;
};

TEST_F(ProgramTest, FromLoginToTheMainWindowAndOut) {
  const std::string site = dir.path() + "/site";
  // The set-up tool makes a fresh installation in the temporary folder with the administrator
  // password "secret".
  ASSERT_EQ(runProgram(setup, {site, "--password", "secret"}).exitCode, 0);
  // Language is set to 1 before start so the window titles match the English patterns below.
  IniFile(settingsFileHostPath(site + "/KOVRA.INI")).write("Main", "Language", "1");

  QProcessEnvironment appEnv = env;
  appEnv.insert("ASAN_OPTIONS", "detect_leaks=0");
  app.setProcessEnvironment(appEnv);
  app.setWorkingDirectory(QString::fromStdString(site));
  app.start(QString::fromStdString(program), {"KOVRA.INI"});
  ASSERT_TRUE(app.waitForStarted(10000));

  const std::string login = waitWindow("^KOVRA SOFTWARE$");
  ASSERT_FALSE(login.empty()) << "no login dialog";
  focus(login);
  type("admin");
  // Return on the code field moves to the password field instead of pressing a button.
  keys({"Return"});  // no default button: Enter moves on
  type("secret");
  keys({"Return", "Return"});  // on to OK, then OK

  // The title ends in ": " with nothing after it because the installation has no company name.
  const std::string main = waitWindow("^KOVRA SOFTWARE : $");
  ASSERT_FALSE(main.empty()) << "no main window";
  auto geometry = xdo({"getwindowgeometry", main});
  // A width of 1024 means the main window fills the width of the virtual screen.
  EXPECT_NE(geometry.out.find("Geometry: 1024x"), std::string::npos) << geometry.out;

  // Exit, then Cancel: the main window stays.
  focus(main);
  exitViaMenu();
  std::string bye = waitWindow("^Exit From Program$");
  ASSERT_FALSE(bye.empty()) << "no exit dialog";
  focus(bye);
  keys({"Escape"});
  // With present false the wait ends once no visible window has this title.
  EXPECT_EQ(waitWindow("^Exit From Program$", false), "gone");
  EXPECT_EQ(app.state(), QProcess::Running);
  EXPECT_FALSE(waitWindow("^KOVRA SOFTWARE : $").empty());

  // Exit, then OK: the program ends.
  focus(main);
  exitViaMenu();
  bye = waitWindow("^Exit From Program$");
  ASSERT_FALSE(bye.empty());
  focus(bye);
  keys({"Return"});  // the focus starts on OK
  ASSERT_TRUE(app.waitForFinished(30000));
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
}

// Escape on the login dialog must end the program with exit code 0, before any main window
// appears.
TEST_F(ProgramTest, CancelledLoginEndsTheProgram) {
  const std::string site = dir.path() + "/site";
  ASSERT_EQ(runProgram(setup, {site, "--password", "secret"}).exitCode, 0);
  IniFile(settingsFileHostPath(site + "/KOVRA.INI")).write("Main", "Language", "1");
  QProcessEnvironment appEnv = env;
  appEnv.insert("ASAN_OPTIONS", "detect_leaks=0");
  app.setProcessEnvironment(appEnv);
  app.setWorkingDirectory(QString::fromStdString(site));
  app.start(QString::fromStdString(program), {"KOVRA.INI"});
  ASSERT_TRUE(app.waitForStarted(10000));
  const std::string login = waitWindow("^KOVRA SOFTWARE$");
  ASSERT_FALSE(login.empty());
  focus(login);
  keys({"Escape"});
  ASSERT_TRUE(app.waitForFinished(30000));
  EXPECT_EQ(app.exitCode(), 0);
}

}  // namespace
}  // namespace wb
