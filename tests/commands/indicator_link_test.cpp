// The simulator's stable terminal path (--link): a station's settings name
// the link once and reach whichever pseudo-terminal the simulator has now.
// The simulator runs as a process; its frames are read through the link by
// the program's own serial port.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "kit/serial_port.h"
#include "run_command.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string sim() { return wbtest::builtCommand("tools/indicator_sim/indicator_sim"); }

// A simulator on a pseudo-terminal with a link. stop() ends it with SIGTERM,
// as an operator's Ctrl+C or a service manager would; a simulator left
// running by a failed check is killed when the test ends.
class Simulator {
 public:
  explicit Simulator(const std::string& link) {
    wbtest::coreApp();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    process_.setProcessEnvironment(env);
    process_.start(QString::fromStdString(sim()), {"--pty", "--link", QString::fromStdString(link), "--interval",
                                                   "20", "--repeat", "steady:12340:5"});
    process_.waitForStarted(10000);
  }
  ~Simulator() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  // The terminal path it prints first.
  std::string terminal() {
    for (int i = 0; i < 100 && !process_.canReadLine(); ++i) process_.waitForReadyRead(100);
    return process_.readLine().trimmed().toStdString();
  }
  // Its exit status after SIGTERM; -1 when it did not end.
  int stop() {
    process_.terminate();
    if (!process_.waitForFinished(10000)) return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }

 private:
  QProcess process_;
};

std::string linkTarget(const std::string& path) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return "";
  return fs::read_symlink(path, ec).string();
}

// Frames read through the path as the station reads its indicator.
bool weightArrivesThrough(const std::string& path) {
  auto port = wb::makePosixSerialPort();
  if (!port->open(path)) return false;
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.find("12340") == std::string::npos && std::chrono::steady_clock::now() < end) {
    got += port->read(4096);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  port->close();
  return got.find("12340") != std::string::npos;
}

TEST(IndicatorLink, TheLinkLeadsToTheTerminalWhileTheSimulatorRunsAndGoesWithIt) {
  wbtest::TempFolder dir;
  const std::string link = dir.path() + "/indicator";
  fs::create_symlink("/dev/pts/no-such-terminal", link);  // a dead simulator's leftover is replaced
  Simulator s(link);
  const std::string terminal = s.terminal();
  ASSERT_EQ(terminal.rfind("/dev/", 0), 0u) << terminal;
  EXPECT_EQ(linkTarget(link), terminal);
  EXPECT_TRUE(weightArrivesThrough(link));
  EXPECT_EQ(s.stop(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the link outlived the simulator";
}

TEST(IndicatorLink, ALaterSimulatorTakesTheLinkAndTheFirstLeavesItAlone) {
  wbtest::TempFolder dir;
  const std::string link = dir.path() + "/indicator";
  Simulator first(link);
  const std::string firstTerminal = first.terminal();
  ASSERT_FALSE(firstTerminal.empty());
  Simulator second(link);
  const std::string secondTerminal = second.terminal();
  ASSERT_FALSE(secondTerminal.empty());
  EXPECT_NE(firstTerminal, secondTerminal);
  EXPECT_EQ(linkTarget(link), secondTerminal);
  EXPECT_EQ(first.stop(), 0);
  EXPECT_EQ(linkTarget(link), secondTerminal) << "the first simulator removed the second one's link";
  EXPECT_TRUE(weightArrivesThrough(link));
  EXPECT_EQ(second.stop(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST(IndicatorLink, AFileThatIsNoLinkIsRefusedAndKept) {
  wbtest::coreApp();
  wbtest::TempFolder dir;
  for (const std::string& kind : {"file", "folder"}) {
    SCOPED_TRACE(kind);
    const std::string path = dir.path() + "/" + kind;
    if (kind == "file")
      std::ofstream(path) << "COM1 settings kept here\n";
    else
      fs::create_directory(path);
    const wbtest::CommandRun r = wbtest::runCommand(sim(), {"--pty", "--link", path, "--interval", "20", "steady:100:1"},
                                                    dir.path(), QProcessEnvironment::systemEnvironment(), 20000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("is not a symbolic link"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(path)));
    if (kind == "file") {
      std::ifstream in(path);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text, "COM1 settings kept here\n");
    } else {
      EXPECT_TRUE(fs::is_directory(path));
    }
  }
}

}  // namespace
