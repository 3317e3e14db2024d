#pragma once
// A station of the I/O fault sweep over a copy of a small installation, with
// its own runtime, tables and scripted person and machine (weights, code
// editors, printer, serial port); and an independent look at the files the
// operations leave: every table's rows and what is wrong with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "codes/credentials.h"
#include "codes/editors.h"
#include "data/dbf/key.h"
#include "data/dbf/ntx.h"
#include "shell/memvars_sink.h"
#include "shell/settings_dialog.h"
#include "support/counting_prints.h"
#include "support/recorders.h"
#include "ticket/screen_output.h"
#include "weighing_screen/screen_fixture.h"

namespace wbtest {

struct NullPort : SerialPort {
  bool opened = false;
  bool open(std::string_view) override { return opened = true; }
  bool setLine(const LineSettings&) override { return opened; }
  std::string read(std::size_t) override { return {}; }
  bool write(std::string_view) override { return true; }
  void close() override { opened = false; }
  bool isOpen() const override { return opened; }
  std::string deviceName() const override { return opened ? "kept" : ""; }
};

// The code editors and the password dialog, scripted. An editor the script
// leaves open (a failed save keeps it open) is noted with its values.
struct ScriptedCodesUi : codes::CodesUi {
  std::function<void(codes::EditorController&)> editor;
  std::function<void(codes::PasswordController&)> password;
  void runPicker(codes::PickerController& p) override { p.opened(); }
  void runEditor(codes::EditorController& e) override {
    if (editor) editor(e);
  }
  void runPassword(codes::PasswordController& p) override {
    if (password) password(p);
  }
  void runPermission(codes::PermissionController&) override {}
  void showLegend() override {}
};

struct Station {
  explicit Station(const std::string& folder) : folder(folder) {
    rt.installFaultHandler(&faults);
    prepareRuntime(rt, folder);
    rt.vars().declarePublic("CDRV3", Value(folder));
    rt.vars().declarePublic("CDRV4", Value(folder));
    rt.vars().declarePublic("CBARCODE", Value("1,9600,N,8,1"));
    rt.vars().declarePublic("CPRINTER", Value("N"));
    services.makePort = [] { return std::make_unique<NullPort>(); };
    services.pause = [](double) {};
  }
  ~Station() { close(); }
  void close() {
    screen.reset();
    settings.reset();
    rt.tables().closeAll();
  }
  WeighingScreen& open() {
    screen = std::make_unique<WeighingScreen>(ScreenServices{rt, picker, weights, clock, &output}, 6);
    screen->ui = &searchUi;
    EXPECT_TRUE(screen->open());
    screen->TRDISP();
    return *screen;
  }
  void type(const char* f, const std::string& v) {
    screen->setText(f, v);
    EXPECT_TRUE(screen->leaveField(f)) << f;
  }
  // The messages the operator saw of a failure: boxes (not questions, not
  // the success message) and error dialogs.
  std::vector<std::string> told() const {
    std::vector<std::string> out;
    for (const auto& m : messages.shown)
      if (m.kind != "yesno" && m.text != kSuccess) out.push_back(m.text);
    for (const auto& f : faults.faults) out.push_back("error dialog: " + f.description);
    return out;
  }
  bool toldSuccess() const {
    for (const auto& m : messages.shown)
      if (m.text == kSuccess) return true;
    return false;
  }
  static constexpr const char* kSuccess = "Process Completed!";

  std::string folder;
  kit::FakeMessageService messages;
  Runtime rt{messages};
  DialogFaults faults;
  MemVarsSink sink{rt.vars()};
  kit::FakeBeeper beeper;
  ScriptedCodesUi codesUi;
  codes::Codes codes{rt, codesUi, beeper, HashCost::Minimal};
  CodesPicker picker{codes};
  FakeWeights weights;
  kit::FakeClock clock;
  CountingPrints prints;
  ticket::TicketServices services{prints, beeper};
  ticket::ScreenTicketOutput output{rt, services};
  FakeSearchUi searchUi;
  std::unique_ptr<WeighingScreen> screen;
  std::unique_ptr<SettingsDialogController> settings;
  // What the operation itself said of its end, where it says (a report built,
  // an editor that stayed open, the lines the report copied).
  bool completed = false;
  bool entryKept = false;
  long toldAtFailure = -1;  // messages when a code editor's save failed
  bool keptAfterRetry = false;
  long copied = -1;
};

// ---------------------------------------------------------------- the files

struct TableSpec {
  const char* name;
  const char* key;  // "" for a table without index
};
inline const TableSpec kSweptTables[] = {{"WData", "dtos(date)+time+ticket"},
                                         {"Detail", "indent"},
                                         {"Cartype", "code"},
                                         {"Userlist", "code"},
                                         {"consec", ""}};

struct Look {
  std::map<std::string, std::vector<std::string>> rows;  // table -> its rows, each "*"/" " + bytes
  std::vector<std::string> hashes;                       // Userlist's PASS_H, row by row
  std::string settings;                                  // the settings file's bytes
  std::vector<std::string> problems;
};

// An independent look at the files: its own runtime and opens.
inline Look lookAt(const std::string& folder) {
  Look look;
  kit::FakeMessageService quiet;
  Runtime rt(quiet);
  RecordingFaults faults;
  rt.installFaultHandler(&faults);
  auto problem = [&](const std::string& p) { look.problems.push_back(p); };
  std::set<std::string> ticketKeys;
  std::map<std::string, long> linesOf;
  for (const TableSpec& t : kSweptTables) {
    rt.tables().closeAll();
    const bool keyed = *t.key != '\0';
    const bool opened = keyed ? rt.access().OPEN(folder, t.name, t.key, false, t.name, t.name)
                              : rt.access().NET_USE(folder + t.name, false, 10, t.name);
    if (!opened) {
      problem(std::string(t.name) + " does not open");
      continue;
    }
    dbf::Area& a = rt.tables().current();
    const long n = a.recCount();
    std::vector<std::string>& rows = look.rows[t.name];
    for (long r = 1; r <= n; ++r) {
      a.goTo(r);
      std::string row = a.deleted() ? "*" : " ";
      const int hash = a.fieldIndex("PASS_H");
      for (int f = 0; f < static_cast<int>(a.fields().size()); ++f)
        if (f != hash) row += a.raw(f);
      rows.push_back(row);
      // A password's hash has a fresh salt each time: kept apart.
      if (hash >= 0) look.hashes.push_back(std::string(a.raw(hash)));
      if (std::string(t.name) == "WData") {
        const std::string key = ticketKeyOf(a);
        if (key.find_first_not_of(' ') == std::string::npos) problem("WData: a row with a blank key");
        if (!a.deleted()) ticketKeys.insert(key);
      } else if (std::string(t.name) == "Detail") {
        const std::string indent = a.getChar(a.fieldIndex("INDENT"));
        if (indent.find_first_not_of(' ') >= static_cast<std::size_t>(kTicketKeyWidth))
          problem("Detail: a row with a blank ticket key");
        if (!a.deleted()) ++linesOf[indent.substr(0, kTicketKeyWidth)];
      } else if (a.fieldIndex("CODE") >= 0 && trimBlanks(a.getChar(a.fieldIndex("CODE"))).empty()) {
        problem(std::string(t.name) + ": a row with a blank code");
      }
    }
    if (!keyed) continue;
    const dbf::KeyFn fn = rt.compileKey(t.key);
    std::vector<long> seen;
    std::string previous;
    for (a.goTop(); !a.eof(); a.skip(1)) {
      const std::string k = dbf::keyBytes(rt.tables().withCurrent(a, fn));
      if (k < previous) problem(std::string(t.name) + ": the index is out of key order");
      previous = k;
      seen.push_back(a.recNo());
    }
    std::sort(seen.begin(), seen.end());
    std::vector<long> all;
    for (long r = 1; r <= n; ++r) all.push_back(r);
    if (seen != all)
      problem(std::string(t.name) + ": the index walk gives " + std::to_string(seen.size()) + " rows of " +
              std::to_string(n));
    long entries = 0;
    if (const std::string c = a.orders().controllingIndex()->check(&entries); !c.empty())
      problem(std::string(t.name) + ": " + c);
  }
  for (const std::string& key : ticketKeys)
    if (linesOf[key] == 0) problem("ticket " + key + " has no line");
  for (const FaultRecord& f : faults.faults) problem("fault on looking: " + f.description);
  rt.tables().closeAll();
  std::ifstream in(folder + "KOVRA.INI", std::ios::binary);
  look.settings.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return look;
}

}  // namespace wbtest
