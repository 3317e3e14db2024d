// The operations of the I/O fault sweep (see sweep_operations.h).
#include <gtest/gtest.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include "call_log.h"
#include "data/dbf/io_faults.h"
#include "reports/report_data.h"
#include "shell/settings_dialog.h"
#include "support/test_seed.h"
#include "sweep_station.h"
#include "weighing/ticket_writes_journal.h"
#include "sweep_operations.h"

namespace wbtest {
namespace {

namespace fs = std::filesystem;
using wb::dbf::IoCall;
using wb::weighing::TicketJournal;

// Presses Save on the station's open screen; the four ticket saves use it both as the act and as
// the retry, so the retry repeats the same press after the one-time fault is gone.
void save(Station& s) { s.screen->pressButton(kSave); }

// An entry counts as kept only when the screen is still open, in the given entry step, with Save
// enabled and the field's trimmed text equal to what was typed; for example, the edit checks step
// 2 and "edited" in CREMARK1.
std::function<bool(Station&)> inStep(int step, const char* field, const char* typed) {
  return [=](Station& s) {
    return s.screen && s.screen->step() == step && s.screen->buttonEnabled(kSave) &&
           trimBlanks(s.rt.vars().text(field)) == typed;
  };
}

// A code editor: types the values and saves; when the save does not close
// the editor, notes whether the values stayed and saves again at once (the
// fault, made once, is gone by then).
std::function<void(codes::EditorController&)> codeEditor(Station& s, std::map<std::string, std::string> values) {
  // The station is captured by reference and the values by copy, so the Station must outlive the
  // editor stored in its codesUi.
  return [&s, values](codes::EditorController& e) {
    for (const auto& [f, v] : values) e.setValue(f, v);
    // A save that returns no value closed the editor, so entryKept stays false and there is no
    // retry; a returned value means the editor stayed open after a failure.
    if (!e.save()) return;
    s.entryKept = true;
    for (const auto& [f, v] : values) s.entryKept = s.entryKept && trimBlanks(e.value(f)) == v;
    // Counts the failure messages seen when the first save failed, before the retry can add more.
    s.toldAtFailure = static_cast<long>(s.told().size());
    // True when the second save also reports a failure and the editor stays open.
    s.keptAfterRetry = e.save().has_value();
  };
}

// Opens the code table under its own name as alias, indexed on "code", and goes to its top row, so
// an edit or delete acts on the first code; a failed open returns from this helper only.
void openTable(Station& s, const char* t) {
  ASSERT_TRUE(s.rt.access().OPEN(s.folder, t, "code", false, t, t));
  s.rt.tables().current().goTop();
}

}  // namespace

// Opens the four code tables with their "code" index, Detail on indent and WData on its date, time
// and ticket key, then declares ranges wide enough for every fixture row: blank begins, high ends,
// the whole of 2017, and 00:00:00 to 24:00:00.
void openDailyReport(Runtime& rt, const std::string& folder) {
  auto& v = rt.vars();
  for (const char* t : {"Cartype", "Company", "Product", "Subcon"})
    ASSERT_TRUE(rt.access().OPEN(folder, t, "code", false, t, t, t));
  ASSERT_TRUE(rt.access().OPEN(folder, "Detail", "indent", false, "Detail", "Detail", "Detail"));
  ASSERT_TRUE(rt.access().OPEN(folder, "WData", "dtos(date)+time+ticket", false, "WData", "WData", "WData"));
  v.declarePublic("CFORM", Value("2"));
  v.declarePublic("CREPCODE", Value("DAILY"));
  v.declarePublic("CTICBEG", Value("0000000000"));
  v.declarePublic("CTICEND", Value("9999999999"));
  for (const char* n : {"CCARBEG", "CCOMBEG", "CPROBEG", "CSUBBEG"}) v.declarePublic(n, Value(std::string(40, ' ')));
  for (const char* n : {"CCAREND", "CCOMEND", "CPROEND", "CSUBEND"}) v.declarePublic(n, Value("ZZZZ"));
  v.declarePublic("CIDCBEG", Value(std::string(100, ' ')));
  v.declarePublic("CIDCEND", Value(std::string(60, '\xff')));
  v.declarePublic("CDAYBEG", Value(stod("20170101")));
  v.declarePublic("CDAYEND", Value(stod("20171231")));
  v.declarePublic("CTIMBEG", Value("00:00:00"));
  v.declarePublic("CTIMEND", Value("24:00:00"));
  v.declarePublic("CFCOND", Value(""));
  v.declarePublic("CINDEX", Value("INDENT"));
  v.declarePublic("CFILE", Value(""));
}

namespace {

// Fits openDailyReport to the prepare signature, using the station's runtime and folder.
void reportRanges(Station& s) { openDailyReport(s.rt, s.folder); }

}  // namespace

// none and noRetry are empty functions, given to every operation that is not a save, as Operation
// requires; the order of the returned list is the order the sweep runs.
std::vector<Operation> operations() {
  const std::function<bool(Station&)> none;
  const std::function<void(Station&)> noRetry;
  return {
      {"ticket save, new ticket",
       [](Station& s) {
         // Adds a ticket with its codes and two queued weights for Gross and Tare; it is kept when
         // the screen stays in step 1 with "SWEEP" still in CIDCODE.
         WeighingScreen& w = s.open();
         w.pressButton(kAdd);
         s.type("CIDCODE", "SWEEP");
         s.type("CCARTYPE", "PU");
         s.type("CCOMPANY", "ACME");
         s.type("CSUBCON", "SELF");
         s.type("CPRODUCT", "ROCK");
         s.weights.weights = {21000, 7000};
         w.pressButton(kGross);
         w.pressButton(kTare);
       },
       save, inStep(1, "CIDCODE", "SWEEP"), save},
      {"ticket save, edit",
       [](Station& s) {
         WeighingScreen& w = s.open();
         w.pressButton(kEdit);
         // The edit changes a header field and one weight, so its save touches both tables.
         s.type("CREMARK1", "edited");
         s.weights.weights = {16000};
         w.pressButton(kGross);
       },
       save, inStep(2, "CREMARK1", "edited"), save},
      {"ticket save, appended line",
       [](Station& s) {
         WeighingScreen& w = s.open();
         w.pressButton(kAppendLine);
         s.type("CPRODUCT", "SAND");
         s.weights.weights = {9000, 3000};
         w.pressButton(kGross);
         w.pressButton(kTare);
       },
       save, inStep(3, "CPRODUCT", "SAND"), save},
      {"ticket save, edited line",
       [](Station& s) {
         WeighingScreen& w = s.open();
         w.lineBrowse().goBottom();  // the shown ticket's second line
         // Tells the screen its current line moved, so Edit works on the bottom line rather than
         // the one shown first.
         w.lineRowChanged();
         w.pressButton(kEdit);
         s.type("CPRODUCT", "SAND");
         s.weights.weights = {8500};
         w.pressButton(kGross);
       },
       save, inStep(2, "CPRODUCT", "SAND"), save},
      {"delete a ticket",
       [](Station& s) {
         s.open();
         // The delete's confirmation is answered yes, so the act goes through to the file changes.
         s.messages.answers = {true};
       },
       [](Station& s) { s.screen->pressButton(kDelete); }, none, noRetry},
      {"recall a ticket",
       [](Station& s) {
         s.open().pressButton(kTop);  // the first ticket is deleted
         s.messages.answers = {true};
       },
       [](Station& s) { s.screen->pressButton(kDelete); }, none, noRetry},
      {"erase a line",
       [](Station& s) {
         s.open();
         s.messages.answers = {true};
       },
       [](Station& s) { s.screen->pressButton(kEraseLine); }, none, noRetry},
      {"recall a line",
       [](Station& s) {
         s.open().pressButton(kBack);  // the middle ticket: its first line is erased
         s.messages.answers = {true};
       },
       [](Station& s) { s.screen->pressButton(kEraseLine); }, none, noRetry},
      {"ticket print (counter)", [](Station& s) { s.open(); }, [](Station& s) { s.screen->pressButton(kPrint); },
       none, noRetry},
      {"serial output", [](Station& s) { s.open(); }, [](Station& s) { s.screen->lineActivated(); }, none, noRetry},
      {"the counter", [](Station&) {}, [](Station& s) { (void)s.rt.access().CONSEC(); }, none, noRetry},
      {"code add",
       [](Station& s) {
         openTable(s, "Cartype");
         // This operation's entryKept reads what the scripted editor recorded, not the screen.
         s.codesUi.editor = codeEditor(s, {{"CODE", "NEWCODE"}, {"NAME", "New vehicle"}});
       },
       [](Station& s) { s.codes.CEDIT(nullptr, true, 1); }, [](Station& s) { return s.entryKept; }, noRetry},
      {"code edit",
       [](Station& s) {
         openTable(s, "Cartype");
         s.codesUi.editor = codeEditor(s, {{"NAME", "Renamed"}});
       },
       [](Station& s) { s.codes.CEDIT(nullptr, false, 1); }, [](Station& s) { return s.entryKept; }, noRetry},
      {"code delete",
       [](Station& s) {
         openTable(s, "Cartype");
         s.messages.answers = {true};
       },
       [](Station& s) { s.codes.CDELETE(nullptr, 1, ""); }, none, noRetry},
      {"password change", [](Station& s) { openTable(s, "Userlist"); },
       [](Station& s) {
         codes::PasswordController p(s.codes);
         p.oldPassword = "SECRET";
         p.newPassword = "NEWPW1";
         p.confirm = "NEWPW1";
         ASSERT_FALSE(p.save().has_value());
         p.finish();
       },
       none, noRetry},
      {"settings save",
       [](Station& s) {
         // The settings file is placed in the station's folder, where lookAt reads it back as
         // bytes.
         s.rt.vars().declarePublic("VARFILE", Value(s.folder + "KOVRA.INI"));
         s.settings = std::make_unique<SettingsDialogController>(s.rt, s.sink);
         ASSERT_TRUE(s.settings->begin());
         s.settings->edit().counter = "500";
         s.settings->edit().baud = "4800";
       },
       [](Station& s) { s.completed = s.settings->finish(); }, none, noRetry},
      {"report build", reportRanges,
       [](Station& s) {
         // Records whether the build ended and how many lines it copied; Station otherwise leaves
         // these at false and -1.
         reports::ReportData data(s.rt);
         s.completed = data.build();
         s.copied = data.copied();
       },
       none, noRetry},
  };
}

}  // namespace wbtest
