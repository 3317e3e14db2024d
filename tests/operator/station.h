#pragma once
// A weighbridge station for operator-level tests: a new installation made by
// the set-up tool (with its demo code rows) in a temp folder, the indicator
// simulator on a pseudo-terminal as the station's indicator, and the whole
// program (the same wiring as the executable) run in this process on the
// offscreen platform, on a 1024 x 768 screen. The operator logs in, works
// through the real dialogs, and leaves the program; the test then reads the
// tables the program wrote.
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../tools/setup/installation.h"
#include "data/runtime.h"
#include "kit/fakes.h"
#include "operator.h"
#include "program.h"
#include "shell/ini.h"
#include "shell/settings.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace optest {

// The one QApplication of the test program, on a 1024 x 768 offscreen screen.
inline QApplication& stationApp() {
  static QApplication* app = [] {
    static const std::string config =
        std::filesystem::temp_directory_path().string() + "/wb_operator_screen_" + std::to_string(::getpid()) + ".json";
    QFile f(QString::fromStdString(config));
    if (f.open(QIODevice::WriteOnly))
      f.write(R"({"screens":[{"name":"station","x":0,"y":0,"width":1024,"height":768,"logicalDpi":96}]})");
    f.close();
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    static int argc = 1;
    static char name[] = "weighbridge-operator-test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

// One row of a table as field name -> trimmed text.
using Row = std::map<std::string, std::string>;

struct StationOptions {
  int language = 1;             // Main/Language: 1 English, 2 Thai
  double weight = 12340;        // what the indicator shows
  bool indicator = true;        // Misc/Round "0": the indicator, not demo mode
  std::map<std::string, std::map<std::string, std::string>> settings;  // further keys by section
};

class Station : public ::testing::Test {
 protected:
  static constexpr const char* kAdmin = "ADMIN";
  static constexpr const char* kPassword = "PW1";

  Station() { stationApp(); }
  ~Station() override {
    if (sim_) sim_->finish();
    sim_.reset();
    std::error_code ec;
    if (!previousFolder_.empty()) std::filesystem::current_path(previousFolder_, ec);
  }

  // Makes the installation and starts the indicator.
  void install(StationOptions o = {}) {
    options_ = o;
    wb::setup::InstallOptions io;
    io.folder = folder_.path();
    io.password = kPassword;
    io.demo = true;
    const wb::setup::InstallReport r = wb::setup::createInstallation(io);
    ASSERT_TRUE(r.ok) << ::testing::PrintToString(r.lines);
    wb::IniFile ini(wb::settingsFileHostPath(folder_.path() + "/KOVRA.INI"));
    ini.write("Main", "Language", std::to_string(o.language));
    ini.write("Main", "Name", "Test Quarry");
    ini.write("Comm", "Timer", "40");
    // No serial ticket port: the tests never write to a real serial line.
    ini.write("Comm", "BarCode", "");
    if (o.indicator) {
      // The simulator ends with this process however it ends: a shell holds
      // it and stops it when its input, held by this process, closes.
      const char* bin = std::getenv("WB_BIN_DIR");
      sim_ = std::make_unique<wbtest::ChildProcess>(std::vector<std::string>{
          "/bin/sh", "-c", "\"$0\" \"$@\" & p=$!; read _; kill $p; wait",
          std::string(bin ? bin : ".") + "/tools/indicator_sim/indicator_sim", "--pty", "--interval", "15",
          "--repeat", "steady:" + std::to_string(static_cast<long>(o.weight)) + ":50"});
      const std::string pty = sim_->line();
      ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << "the simulator gave no terminal: " << pty;
      ini.write("Comm", "Default", pty);
      ini.write("Misc", "Round", "0");
    }
    for (const auto& [section, keys] : o.settings)
      for (const auto& [key, value] : keys) ini.write(section, key, value);
    previousFolder_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
  }

  // Runs the whole program with the operator's script; the script begins at
  // the login dialog.
  void run(const std::function<void(Operator&)>& script, std::chrono::seconds limit = std::chrono::seconds(150)) {
    wb::app::Program program;
    program_ = &program;
    runWithOperator([&] { program.run("KOVRA.INI"); }, script, limit);
    program_ = nullptr;
  }

  // The login as the operator does it, up to the main window.
  QPointer<QWidget> logIn(Operator& op) {
    QPointer<QWidget> login = op.window("^KOVRA SOFTWARE$|^.+$");
    op.type(kAdmin);
    op.key(Qt::Key_Tab);
    op.type(kPassword);
    op.key(Qt::Key_Return);  // no default button: on to OK
    op.key(Qt::Key_Return);  // OK
    op.gone(login);
    QPointer<QWidget> main;
    op.waitUntil(
        [&] {
          for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QMainWindow") && w->isVisible()) main = w;
          return !main.isNull();
        },
        "the main window");
    op.settle();
    return main;
  }

  // Chooses a menu entry as the operator does: a click on the menu bar's
  // title, then on each entry down the path.
  void menu(Operator& op, const QPointer<QWidget>& main, const std::vector<std::string>& path) {
    QPointer<QWidget> bar = op.look([&] { return QPointer<QWidget>(main ? main->findChild<QMenuBar*>() : nullptr); });
    QPoint at = op.look([&] {
      auto* b = qobject_cast<QMenuBar*>(bar.data());
      for (QAction* a : b ? b->actions() : QList<QAction*>())
        if (str(a->text()) == path.front()) return b->actionGeometry(a).center();
      return QPoint();
    });
    if (at.isNull()) throw LostTheWay("no menu " + path.front());
    op.click(bar, Qt::LeftButton, at);
    for (std::size_t i = 1; i < path.size(); ++i) {
      // The open menu (or submenu) that holds the entry.
      QPointer<QWidget> popup;
      op.waitUntil(
          [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
              auto* m = qobject_cast<QMenu*>(w);
              if (!m || !m->isVisible()) continue;
              for (QAction* a : m->actions())
                if (str(a->text()) == path[i]) popup = m;
            }
            return !popup.isNull();
          },
          "the menu entry " + path[i]);
      at = op.look([&] {
        auto* m = qobject_cast<QMenu*>(popup.data());
        for (QAction* a : m ? m->actions() : QList<QAction*>())
          if (str(a->text()) == path[i]) return m->actionGeometry(a).center();
        return QPoint();
      });
      op.click(popup, Qt::LeftButton, at);
    }
  }

  // Leaves the program: Exit on the tool bar, then OK in the exit dialog.
  void leave(Operator& op, const QPointer<QWidget>& main) {
    op.act([main] {
      if (main) main->close();
    });
    QPointer<QWidget> bye = op.window(".");
    op.press(bye, label("MBUTT_OK", "OK"));
    op.gone(main);
  }

  // A label as the running program shows it (its language).
  std::string label(const char* name, const char* english) const {
    if (options_.language == 1 || !program_) return english;
    return program_->runtime().labels().label(name, english);
  }

  wb::app::Program* program() { return program_; }

  // Every row of a table of the installation, read after the program ended.
  std::vector<Row> rows(const std::string& table, bool withDeleted = true) {
    wb::kit::FakeMessageService quiet;
    wb::Runtime rt(quiet);
    std::vector<Row> out;
    rt.tables().select(0);
    if (!rt.tables().open(folder_.path() + "/" + table, table, false)) {
      ADD_FAILURE() << "cannot open " << table;
      return out;
    }
    wb::dbf::Area& a = rt.tables().current();
    for (long r = 1; r <= a.recCount(); ++r) {
      a.goTo(r);
      if (a.deleted() && !withDeleted) continue;
      Row row;
      for (std::size_t f = 0; f < a.fields().size(); ++f) {
        const auto& def = a.fields()[f];
        std::string v;
        if (def.type == 'N') {
          char b[64];
          std::snprintf(b, sizeof b, "%g", a.getNum(static_cast<int>(f)));
          v = b;
        } else {
          v = a.getChar(static_cast<int>(f));
          while (!v.empty() && v.back() == ' ') v.pop_back();
        }
        row[def.name] = v;
      }
      row["*"] = a.deleted() ? "*" : "";
      out.push_back(row);
    }
    rt.tables().closeAll();
    return out;
  }

  // Rows the installation already holds before the operator starts, as
  // another station's editors would have written them.
  void addCodes(const std::string& table, const std::vector<std::pair<std::string, std::string>>& codes) {
    wb::kit::FakeMessageService quiet;
    wb::Runtime rt(quiet);
    rt.tables().select(0);
    ASSERT_TRUE(rt.access().OPEN(folder_.path() + "/", table, "code", false, table, table)) << table;
    wb::dbf::Area& a = rt.tables().current();
    for (const auto& [code, name] : codes) {
      ASSERT_TRUE(rt.access().ADD_REC(0));
      a.putChar(a.fieldIndex("CODE"), code);
      a.putChar(a.fieldIndex("NAME"), name);
      a.commit();
      a.unlock();
    }
    rt.tables().closeAll();
  }

  const std::string& folder() const { return folder_.path(); }
  double weight() const { return options_.weight; }

 private:
  wbtest::TempFolder folder_;
  std::filesystem::path previousFolder_;
  StationOptions options_;
  std::unique_ptr<wbtest::ChildProcess> sim_;
  wb::app::Program* program_ = nullptr;
};

}  // namespace optest
