// The whole program on the offscreen platform, driven as an operator drives
// it: log in, open the weighing screen from the tool bar, start a ticket and
// leave the identification field, whose vehicle-type formula cannot be
// worked out. The error dialog is a stand-in that answers Default; the error
// log is the real file the program writes into its current folder.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "../../tools/setup/installation.h"
#include "program.h"
#include "shell/ini.h"
#include "shell/login_dialogs.h"
#include "shell/main_window.h"
#include "shell/settings.h"
#include "support/qt_app.h"
#include "support/temp_folder.h"
#include "weighing/weighing_dialog.h"

namespace {

struct RecordingDialog : wb::ErrorDialogService {
  wb::DialogChoice show(const wb::ErrorDialogModel& m) override {
    models.push_back(m);
    return wb::DialogChoice::Default;
  }
  std::vector<wb::ErrorDialogModel> models;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of one section of the log, heading and underline left out.
std::vector<std::string> section(const std::string& log, const std::string& heading) {
  std::vector<std::string> out;
  std::size_t at = log.find(heading + "\r\n");
  if (at == std::string::npos) return out;
  at = log.find("\r\n", log.find("\r\n", at) + 2) + 2;
  for (std::size_t end; (end = log.find("\r\n", at)) != std::string::npos && end != at; at = end + 2)
    out.push_back(log.substr(at, end - at));
  return out;
}

// The main window, once it is shown with no dialog over it.
wb::MainWindow* shownMainWindow(QWidget* modal) {
  if (modal) return nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* main = dynamic_cast<wb::MainWindow*>(w); main && main->isVisible()) return main;
  return nullptr;
}

class Cwd {
 public:
  explicit Cwd(const std::string& to) : was_(std::filesystem::current_path()) { std::filesystem::current_path(to); }
  ~Cwd() { std::filesystem::current_path(was_); }

 private:
  std::filesystem::path was_;
};

TEST(ErrorLogOfTheProgram, AFormulaErrorOnTheWeighingScreenLogsTheCallsDownToTheScreensEntry) {
  wbtest::qtApp();
  wbtest::TempFolder dir;
  wb::setup::InstallOptions o;
  o.folder = dir.path();
  o.password = "pw";
  o.company = "ACME Quarry";
  ASSERT_TRUE(wb::setup::createInstallation(o).ok);
  wb::IniFile ini(wb::settingsFileHostPath(dir.path() + "/KOVRA.INI"));
  ASSERT_TRUE(ini.write("Main", "Language", "1"));
  // The vehicle-type formula adds a number to the identification text.
  ASSERT_TRUE(ini.write("Cond", "CarType", "CIDCODE + 1"));
  // A shared installation: the log another station wrote is open to the
  // installation's group, as every file of the folder is.
  const gid_t group = ::geteuid() == 0 ? 4242 : ::getegid();
  {
    std::ofstream(dir.path() + "/error.log") << "an older fault";
  }
  ASSERT_EQ(::chown((dir.path() + "/error.log").c_str(), static_cast<uid_t>(-1), group), 0);
  ASSERT_EQ(::chmod((dir.path() + "/error.log").c_str(), 0660), 0);
  Cwd cwd(dir.path());

  auto dialog = std::make_shared<RecordingDialog>();
  int exits = 0;
  wb::app::Program program({dialog, [&exits](int) { ++exits; }});

  // The operator's steps, each taken once the window it needs is up. An
  // action that opens a modal dialog runs from the event loop, since this
  // timer does not tick while its own handler waits in that dialog.
  enum Step { Login, OpenScreen, Weigh, CloseScreen, Leave, Confirm, Done } step = Login;
  QTimer driver;
  int ticks = 0;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (++ticks > 600) {  // 30 seconds: give up, closing whatever is open
      ADD_FAILURE() << "stuck at step " << step;
      for (QWidget* w : QApplication::topLevelWidgets()) w->close();
      return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    switch (step) {
      case Login:
        if (auto* login = qobject_cast<wb::kit::FormDialog*>(modal); login && dynamic_cast<wb::LoginDialog*>(login)) {
          auto* l = dynamic_cast<wb::LoginDialog*>(login);
          QTest::keyClicks(l->codeEdit(), "admin");
          QTest::keyClicks(l->passwordEdit(), "pw");
          QTest::mouseClick(l->okButton(), Qt::LeftButton);
          step = OpenScreen;
        }
        break;
      case OpenScreen:
        if (wb::MainWindow* main = shownMainWindow(modal)) {
          step = Weigh;
          QToolButton* weigh = main->toolButtons().at(0);  // Weigh: the weighing screen
          QTimer::singleShot(0, weigh, [weigh] { QTest::mouseClick(weigh, Qt::LeftButton); });
        }
        break;
      case Weigh:
        if (auto* screen = dynamic_cast<wb::weighing::WeighingDialog*>(modal)) {
          // Focus moves, and so fields are left, only in the active window.
          if (QApplication::activeWindow() != screen) {
            screen->activateWindow();
            break;
          }
          QTest::mouseClick(screen->button(wb::weighing::kAdd), Qt::LeftButton);
          QLineEdit* id = screen->field("CIDCODE");
          id->setFocus();
          QTest::keyClicks(id, "AB-1234");
          screen->field("CCARTYPE")->setFocus();  // leaving the field works out the formulas
          QApplication::processEvents();
          step = CloseScreen;
        }
        break;
      case CloseScreen:
        if (auto* screen = dynamic_cast<wb::weighing::WeighingDialog*>(modal)) {
          QTest::keyClick(screen, Qt::Key_Escape);
          step = Leave;
        }
        break;
      case Leave:
        if (wb::MainWindow* main = shownMainWindow(modal)) {
          step = Confirm;
          QTimer::singleShot(0, main, [main] { main->close(); });  // asks the exit dialog
        }
        break;
      case Confirm:
        if (auto* finish = dynamic_cast<wb::FinishDialog*>(modal)) {
          step = Done;
          QTest::mouseClick(finish->okButton(), Qt::LeftButton);
        }
        break;
      case Done:
        break;
    }
  });
  driver.start(50);
  EXPECT_EQ(program.run(dir.path() + "/KOVRA.INI"), 0);
  driver.stop();
  EXPECT_EQ(step, Done);
  EXPECT_EQ(exits, 0);

  ASSERT_EQ(dialog->models.size(), 1u);
  const std::string log = readFile(dir.path() + "/error.log");
  ASSERT_FALSE(log.empty());
  const std::vector<std::string> stack = section(log, "Stack Calls");
  // From the formula's function out to the program's entry, each in its source.
  ASSERT_EQ(stack.size(), 3u) << log;
  EXPECT_EQ(stack[0].rfind("   Called from: calc.cpp => TRPROCSAY( ", 0), 0u) << stack[0];
  EXPECT_EQ(stack[1].rfind("   Called from: entry_registry.cpp => TRPROC( ", 0), 0u) << stack[1];
  EXPECT_EQ(stack[2].rfind("   Called from: startup.cpp => MAIN( ", 0), 0u) << stack[2];
  EXPECT_EQ(dialog->models[0].stackLines, stack);

  // Each call with its parameters and its own variables: the position left,
  // the formula setting, its text and the variable it fills; the screen's
  // entry with the level of the user.
  const std::vector<std::string> vars = section(log, "Variables in use");
  const std::vector<std::string> expected = {
      "   Procedure     Type   Value",
      "   ==========================",
      "   TRPROCSAY",
      "     Param   1:    N    0",
      "     Local   1:    C    \"TYPCOND\"",
      "     Local   2:    C    \"CIDCODE + 1\"",
      "     Local   3:    C    \"CCARTYPE\"",
      "   TRPROC",
      "     Param   1:    N    1",
      "     Param   2:    N    6",
      "   MAIN",
      "     Param   1:    C    \"" + dir.path() + "/KOVRA.INI\"",
  };
  EXPECT_EQ(vars, expected) << log;
  EXPECT_NE(log.find("   Error description: Error BASE/"), std::string::npos);
  // The new log keeps the installation's rights: the group's stations and
  // the supervisor read it.
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() + "/error.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(st.st_gid, group);

  // The classes of the objects in use and the number of variables.
  const std::vector<std::string> classes = section(log, "Classes in use:");
  ASSERT_GE(classes.size(), 2u) << log;
  EXPECT_EQ(classes[0].substr(0, 7), "     1 ") << classes[0];
  EXPECT_NE(std::find_if(classes.begin(), classes.end(), [](const std::string& l) { return l.ends_with(" TWINDOW"); }),
            classes.end());
  const std::vector<std::string> memory = section(log, "Memory Analysis");
  ASSERT_FALSE(memory.empty()) << log;
  EXPECT_TRUE(memory[0].ends_with(" Static variables"));
  EXPECT_GT(std::stol(memory[0]), 100) << memory[0];  // the settings, the labels, the screen's
}

}  // namespace
