#pragma once
// Shared helpers of the settings-dialog tests: a temp installation with a
// counter table and a settings file, the runtime over it, and the fakes.
#include <QApplication>

#include "support/qt_app.h"
#include "support/temp_folder.h"
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "data/runtime.h"
#include "kit/fakes.h"
#include "shell/memvars_sink.h"
#include "shell/settings.h"
#include "shell/settings_dialog.h"

namespace wb::dialogtest {

inline QApplication& qtApp() { return wbtest::qtApp(); }

using TempDir = wbtest::TempFolder;

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// section/key (lower case) -> value, for comparing settings files.
inline std::map<std::string, std::string> iniMap(const std::string& path) {
  std::map<std::string, std::string> out;
  std::istringstream in(readFile(path));
  std::string line, section;
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 1 && line.front() == '[') {
      section = lower(line.substr(1, line.find(']') - 1));
      continue;
    }
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    out[section + "/" + lower(line.substr(0, eq))] = line.substr(eq + 1);
  }
  return out;
}

// A runtime over a temp installation: CDRV1 is the temp folder, which holds
// the counter table (CSNO = `counter`) and the settings file read at start.
class Installation {
 public:
  explicit Installation(double counter = 41, bool withCounter = true) {
    iniPath = dir.path() + "/station.ini";
    // English labels, so captions are the English defaults.
    std::ofstream(iniPath) << "[Main]\r\nLanguage=1\r\n[Path]\r\nTable=" << dir.folder() << "\r\n";
    loadSettings(iniPath, sink);
    if (withCounter) makeCounter(dir.folder(), counter);
    rt.access().setClock([this] { return now += 0.5; });  // every look: half a second later
  }
  void makeCounter(const std::string& folder, double value) {
    dbf::Workspace ws;
    ASSERT_TRUE(ws.createTable(folder + "consec.dbf", {{"CSNO", 'N', 12, 0}}));
    ASSERT_TRUE(ws.open(folder + "consec", "", true));
    ASSERT_TRUE(ws.current().append());
    ASSERT_TRUE(ws.current().putNum(0, value));
    ws.current().commit(true);
    ws.close();
  }
  double storedCounter(const std::string& folder = "") const {
    dbf::Workspace ws;
    EXPECT_TRUE(ws.open((folder.empty() ? dir.folder() : folder) + "consec"));
    ws.current().goTo(1);
    return ws.current().getNum(0);
  }
  std::string var(const char* name) const { return sink.text(name).value_or("<none>"); }

  TempDir dir;
  std::string iniPath;
  kit::FakeMessageService messages;
  Runtime rt{messages};
  MemVarsSink sink{rt.vars()};
  double now = 0;
};

class FakeSettingsView : public SettingsView {
 public:
  void show(SettingsDialogController& c) override {
    ++shown;
    if (edit) edit(c.edit());
  }
  std::function<void(SettingsEdit&)> edit;
  int shown = 0;
};

}  // namespace wb::dialogtest
