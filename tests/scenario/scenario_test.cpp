// The whole program as an operator uses it, on a virtual display of its own,
// driven with xdotool: a new demo installation made by the set-up tool, the
// indicator simulator on a pseudo-terminal, login, two weigh-ins (exact
// codes and a code prefix that opens the picker, Gross from the indicator,
// a tare typed over the 0 that a click selected, a gross only), a tare
// corrected on the first ticket (Edit, Gross, the new tare typed over the
// selected old one, Tab, Save), and the stored rows read back with Debian's
// independent DBF reader (python3-dbfread).
//
// A step that does not come within its time fails the test; the screens seen
// are then kept as PNG files in the build folder (tests/scenario/screens/).
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <tuple>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/ini.h"
#include "shell/settings.h"
#include "support/child_process.h"
#include "support/qt_app.h"
#include "support/temp_folder.h"
#include "support/xdisplay.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string binPath(const std::string& rel) {
  const char* bin = std::getenv("WB_BIN_DIR");
  return std::string(bin ? bin : ".") + "/" + rel;
}

// The weighing screen's controls, as the program lays them out: control
// units of two pixels from the screen's top left corner (row, column), so a
// control's centre lies at 2 * (column + width / 2), 2 * (row + height / 2).
struct At {
  int x, y;
};
constexpr At control(int row, int column, int width, int height) { return {2 * column + width, 2 * row + height}; }
constexpr At kTop = control(316, 89, 41, 17);
constexpr At kAdd = control(316, 173, 41, 17);
constexpr At kEdit = control(316, 215, 41, 17);
constexpr At kSave = control(316, 341, 41, 17);
constexpr At kGross = control(195, 460, 41, 17);
constexpr At kProduct = control(162, 25, 59, 13);
constexpr At kTare = control(162, 365, 59, 13);
constexpr At kWeightOk = control(60, 72, 50, 15);  // in the weight dialog
// The tool bar's first button (Weigh) in the main window, below the menu bar.
constexpr At kWeighButton = {57, 66};

class WholeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    wbtest::qtApp();
    shots_ = binPath("tests/scenario/screens");
    std::filesystem::remove_all(shots_ + "/" + name());
  }

  void TearDown() override {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished(5000);
    }
    if (HasFailure()) {
      // Keep what the operator saw, and what the program said.
      std::filesystem::create_directories(shots_ + "/" + name());
      shot("at-failure");
      for (const auto& [step, image] : seen_)
        image.save(QString::fromStdString(shots_ + "/" + name() + "/" + step + ".png"));
      std::ofstream(shots_ + "/" + name() + "/program.log") << programLog_ << program_.readAll().toStdString();
      ADD_FAILURE() << "screens kept in " << shots_ << "/" << name();
    }
  }

  static std::string name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  // Remembers the screen after a step (all of them are kept on failure).
  void shot(const std::string& step) {
    if (!display_) return;
    char n[8];
    std::snprintf(n, sizeof n, "%02zu-", seen_.size() + 1);
    seen_.emplace_back(n + step, display_->screenshot());
  }

  // ---- the operator's hands ----
  void xdo(const std::vector<std::string>& args) {
    auto r = display_->xdo(args);
    EXPECT_TRUE(r.finished && r.exitCode == 0) << "xdotool " << ::testing::PrintToString(args);
  }
  void focus(const std::string& window) { xdo({"windowfocus", "--sync", window}); }
  void type(const std::string& text) { xdo({"type", "--delay", "40", text}); }
  void key(const std::string& k) { xdo({"key", "--delay", "40", k}); }
  void click(const std::string& window, At at) {
    xdo({"mousemove", "--window", window, std::to_string(at.x), std::to_string(at.y), "click", "1"});
  }
  std::string waitWindow(const std::string& pattern, const std::string& step, int limitMs = 30000) {
    const std::string w = display_->waitWindow(pattern, limitMs);
    shot(step);
    EXPECT_FALSE(w.empty()) << "no window " << pattern << " after " << step;
    return w;
  }
  void waitGone(const std::string& pattern, const std::string& step, int limitMs = 30000) {
    const bool gone = display_->waitGone(pattern, limitMs);
    shot(step);
    EXPECT_TRUE(gone) << "the window " << pattern << " stayed after " << step;
  }

  // Gross from the indicator: the weight dialog opens; the operator presses
  // OK until the reading is stable and the dialog closes.
  void readGross(const std::string& screen, const std::string& step) {
    click(screen, kGross);
    const std::string dialog = waitWindow("^Read Weight$", step + "-weight");
    ASSERT_FALSE(dialog.empty());
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!display_->xdo({"search", "--onlyvisible", "--name", "^Read Weight$"}).out.empty()) {
      ASSERT_LT(Clock::now(), end) << "the weight never became stable";
      // OK is refused until the reading is stable; the dialog may close
      // between the search and the click, so a failed click is no fault.
      display_->xdo({"mousemove", "--window", dialog, std::to_string(kWeightOk.x), std::to_string(kWeightOk.y),
                     "click", "1"});
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    shot(step + "-read");
  }

  // Waits until a table's header counts the rows: the save has landed, so
  // the next click cannot meet the screen in the middle of it.
  void waitRows(const std::string& file, std::uint32_t rows, const std::string& step) {
    const auto end = Clock::now() + std::chrono::seconds(30);
    std::uint32_t count = 0;
    do {
      std::ifstream f(file, std::ios::binary);
      unsigned char header[8] = {};
      if (f.read(reinterpret_cast<char*>(header), sizeof header))
        count = header[4] | header[5] << 8 | header[6] << 16 | static_cast<std::uint32_t>(header[7]) << 24;
      if (count >= rows) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < end);
    shot(step);
    ASSERT_GE(count, rows) << "the save did not land after " << step;
  }

  // Rows of a table as the independent reader sees them: one line per row,
  // "FIELD=value" separated by tabs, deleted rows skipped.
  std::vector<std::map<std::string, std::string>> readTable(const std::string& file) {
    QProcess py;
    py.start("/usr/bin/python3",
             {"-c",
              "import sys, dbfread\n"
              "for r in dbfread.DBF(sys.argv[1], encoding='utf-8', char_decode_errors='strict'):\n"
              "    print('\\t'.join('%s=%s' % (k, str(v).strip()) for k, v in r.items()))\n",
              QString::fromStdString(file)});
    EXPECT_TRUE(py.waitForFinished(30000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    std::vector<std::map<std::string, std::string>> rows;
    std::istringstream lines(py.readAllStandardOutput().toStdString());
    for (std::string line; std::getline(lines, line);) {
      std::map<std::string, std::string> row;
      std::istringstream cells(line);
      for (std::string cell; std::getline(cells, cell, '\t');)
        if (auto eq = cell.find('='); eq != std::string::npos) row[cell.substr(0, eq)] = cell.substr(eq + 1);
      rows.push_back(row);
    }
    return rows;
  }

  std::string shots_;
  std::vector<std::pair<std::string, QImage>> seen_;
  std::unique_ptr<wbtest::VirtualDisplay> display_;
  QProcess program_;
  std::string programLog_;
};

TEST_F(WholeProgram, TwoWeighInsAndATareCorrectionOnAVirtualDisplayAreStoredAsTyped) {
  const auto started = Clock::now();
  ASSERT_EQ(std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null"), 0)
      << "python3-dbfread is missing (scripts/deps.sh installs it)";
  wbtest::TempFolder dir;
  display_ = std::make_unique<wbtest::VirtualDisplay>(dir.path() + "/screen");
  ASSERT_TRUE(display_->ok()) << "no virtual display: Xvfb and xdotool come with scripts/deps.sh";

  // A demo installation, its indicator the simulator on a pseudo-terminal.
  const std::string site = dir.path() + "/site";
  QProcess setup;
  setup.start(QString::fromStdString(binPath("tools/setup/wb-setup")),
              {QString::fromStdString(site), "--password", "PW1", "--demo"});
  ASSERT_TRUE(setup.waitForFinished(60000));
  ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
  wbtest::ChildProcess indicator({"/bin/sh", "-c", "\"$0\" \"$@\" & p=$!; read _; kill $p; wait",
                                  binPath("tools/indicator_sim/indicator_sim"), "--pty", "--interval", "20",
                                  "--repeat", "steady:12340:50"});
  struct Finish {
    wbtest::ChildProcess& child;
    ~Finish() { child.finish(); }
  } stopIndicator{indicator};
  const std::string pty = indicator.line();
  ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;
  wb::IniFile ini(wb::settingsFileHostPath(site + "/KOVRA.INI"));
  for (auto [section, key, value] : {std::tuple{"Main", "Language", "1"}, {"Main", "Name", "Test Quarry"},
                                     {"Misc", "Round", "0"}, {"Comm", "Timer", "50"}, {"Comm", "BarCode", ""}})
    ASSERT_TRUE(ini.write(section, key, value));
  ASSERT_TRUE(ini.write("Comm", "Default", pty));

  QProcessEnvironment env = display_->environment();
  env.insert("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
  program_.setProcessEnvironment(env);
  program_.setWorkingDirectory(QString::fromStdString(site));
  program_.setProcessChannelMode(QProcess::MergedChannels);
  program_.start(QString::fromStdString(binPath("app/weighbridge/weighbridge")), {"KOVRA.INI"});
  ASSERT_TRUE(program_.waitForStarted(10000));

  // Login.
  const std::string login = waitWindow("^KOVRA SOFTWARE$", "login");
  ASSERT_FALSE(login.empty());
  focus(login);
  type("admin");
  key("Tab");
  type("pw1");
  key("Return");  // no default button: on to OK
  key("Return");
  const std::string main = waitWindow("^KOVRA SOFTWARE : Test Quarry$", "main-window");
  ASSERT_FALSE(main.empty());

  // The weighing screen from the tool bar.
  focus(main);
  click(main, kWeighButton);
  const std::string screen = waitWindow("^Weighing Process : Test Quarry$", "weighing-screen");
  ASSERT_FALSE(screen.empty());

  // First weigh-in: exact codes, the transport by a prefix (the picker opens
  // and Enter takes its first match), Gross from the indicator, a typed tare.
  focus(screen);
  click(screen, kAdd);
  type("ab-1234");
  key("Tab");
  type("pu");
  key("Tab");
  type("c001");
  key("Tab");
  type("s");
  key("Tab");
  const std::string picker = waitWindow("^Transport Code$", "transport-picker", 15000);
  ASSERT_FALSE(picker.empty()) << "a code prefix did not open the picker";
  focus(picker);
  key("Return");
  waitGone("^Transport Code$", "transport-picked");
  focus(screen);
  click(screen, kProduct);
  type("p01");
  readGross(screen, "first-gross");
  focus(screen);
  click(screen, kTare);  // the click selects the 0 shown: typing replaces it
  type("3000");
  click(screen, kSave);
  waitRows(site + "/Detail.dbf", 1, "first-saved");

  // Second weigh-in, saved with a gross only.
  click(screen, kAdd);
  type("ab-5678");
  key("Tab");
  type("10w");
  key("Tab");
  type("c002");
  key("Tab");
  type("s02");
  key("Tab");
  click(screen, kProduct);
  type("p02");
  readGross(screen, "second-gross");
  focus(screen);
  click(screen, kSave);
  waitRows(site + "/Detail.dbf", 2, "second-saved");
  {
    const auto before = readTable(site + "/Detail.dbf");
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0].at("TARE"), "3000.0");
  }

  // The first ticket's tare corrected: Edit, Gross from the indicator (the
  // focus goes to the tare, its text selected), 20 typed, Tab, Save.
  click(screen, kTop);
  click(screen, kEdit);
  readGross(screen, "correction-gross");
  focus(screen);
  type("20");
  key("Tab");
  shot("correction-typed");
  click(screen, kSave);

  // Leave: Esc ends the screen, Exit in the menu bar, OK.
  focus(screen);
  key("Escape");
  waitGone("^Weighing Process", "screen-closed");
  focus(main);
  key("alt");
  key("Left");
  key("Return");
  const std::string bye = waitWindow("^Exit From Program$", "exit-dialog");
  ASSERT_FALSE(bye.empty());
  focus(bye);
  key("Return");
  ASSERT_TRUE(program_.waitForFinished(30000)) << "the program did not end";
  programLog_ = program_.readAll().toStdString();
  EXPECT_EQ(program_.exitCode(), 0) << programLog_;

  // What the tables hold, read by the independent reader.
  const auto tickets = readTable(site + "/WData.dbf");
  const auto lines = readTable(site + "/Detail.dbf");
  ASSERT_EQ(tickets.size(), 2u);
  ASSERT_EQ(lines.size(), 2u);
  const std::map<std::string, std::string> first = tickets[0], second = tickets[1];
  EXPECT_EQ(first.at("TICKET"), "0000000001");
  EXPECT_EQ(first.at("IDCODE"), "AB-1234");
  EXPECT_EQ(first.at("CARTYPE"), "PU");
  EXPECT_EQ(first.at("COMPANY"), "C001");
  EXPECT_EQ(first.at("SUBCON"), "S01");
  EXPECT_EQ(second.at("TICKET"), "0000000002");
  EXPECT_EQ(second.at("IDCODE"), "AB-5678");
  EXPECT_EQ(second.at("CARTYPE"), "10W");
  EXPECT_EQ(second.at("COMPANY"), "C002");
  EXPECT_EQ(second.at("SUBCON"), "S02");
  EXPECT_EQ(lines[0].at("INDENT").substr(16), "00000000010001");
  EXPECT_EQ(lines[0].at("PRODUCT"), "P01");
  EXPECT_EQ(lines[0].at("GROSS"), "12340.0");
  EXPECT_EQ(lines[0].at("TARE"), "20.0");
  EXPECT_EQ(lines[1].at("INDENT").substr(16), "00000000020001");
  EXPECT_EQ(lines[1].at("PRODUCT"), "P02");
  EXPECT_EQ(lines[1].at("GROSS"), "12340.0");
  EXPECT_EQ(lines[1].at("TARE"), "0.0");
  EXPECT_EQ(first.at("GROSS"), "12340.0");
  EXPECT_EQ(first.at("TARE"), "20.0");
  EXPECT_EQ(second.at("TARE"), "0.0");
  std::printf("the scenario took %.1f s\n", std::chrono::duration<double>(Clock::now() - started).count());
}

}  // namespace
