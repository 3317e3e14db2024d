#include "shell/settings_dialog.h"

#include <cmath>
#include <filesystem>

#include "data/dbf/paths.h"
#include "data/failure_notice.h"
#include "data/runtime.h"
#include "shell/settings.h"

namespace wb {

namespace {

std::string trimmed(std::string_view s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

std::string trimmedRight(std::string_view s) {
  std::size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string padded(std::string s, std::size_t n) {
  if (s.size() < n) s.append(n - s.size(), ' ');
  return s;
}

std::string wholeText(double v) {
  if (!std::isfinite(v)) return "0";
  return std::to_string(static_cast<long long>(std::trunc(v)));
}

}  // namespace

SettingsDialogController::SettingsDialogController(Runtime& rt, VarSink& vars) : rt_(rt), vars_(vars) {}

std::string SettingsDialogController::label(std::string_view name, std::string_view english) const {
  return rt_.labels().label(name, english);
}

std::string SettingsDialogController::text(std::string_view name) const {
  if (auto t = vars_.text(name)) return *t;
  if (auto n = vars_.number(name)) return wholeText(n->value);
  return {};
}

void SettingsDialogController::closeRefused(std::string_view caption) const {
  rt_.messages().info(std::string(caption) + " : " + label("MDIAL_INCOMP", "Incompleted Data Entry!"),
                      label("MSUB1_VARIABLE", "Variable Setting"));
}

std::string SettingsDialogController::counterMovedText(double shown, double stored) {
  return "The ticket number moved from " + wholeText(shown) + " to " + wholeText(stored) +
         " while the dialog was open (another station drew tickets). It stays " + wholeText(stored) + ".";
}

// The counter table is named: the operator learns which table another
// station holds (or which one is missing).
void SettingsDialogController::deadLock() { rt_.messages().info(std::string("CONSEC : ") + kDeadLock, kDeadLockTitle); }

bool SettingsDialogController::openCounter(const std::string& folder) {
  // A missing table is told apart from a blocked one before the open, so it
  // brings the same plain message instead of an open fault.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(resolvePath(folder + "consec.dbf"), ec)) return false;
  auto& ws = rt_.tables();
  ws.select(0);
  if (!rt_.access().NET_USE(folder + "consec", true, 10, "consec")) {
    ws.close();
    return false;
  }
  return true;
}

bool SettingsDialogController::begin() {
  counterFolder_ = text("CDRV1");
  if (!openCounter(counterFolder_)) {
    deadLock();
    return false;
  }
  auto& ws = rt_.tables();
  dbf::Area& a = ws.current();
  const int f = a.fieldIndex("CSNO");
  a.goTo(1);
  const bool ok = f >= 0 && !a.eof();
  if (ok) {
    counterRead_ = a.getNum(f);
    counterWidth_ = std::max(1, a.fields()[static_cast<std::size_t>(f)].width);
  }
  ws.close();
  if (!ok) {  // no counter to edit: the table is damaged
    deadLock();
    return false;
  }

  edit_.tableFolder = padded(text("CDRV1"), kFolderLength);
  edit_.programFolder = padded(text("CDRV2"), kFolderLength);
  edit_.backupFolder = padded(text("CDRV3"), kFolderLength);
  edit_.workFolder = padded(text("CDRV4"), kFolderLength);
  edit_.counter = wholeText(counterRead_);
  edit_.port = text("CCPORT");
  edit_.baud = text("CBAUD");
  edit_.lineFeed = text("CPLENGHT");
  edit_.autoPrint = text("CTICPRN");
  if (auto n = vars_.number("CLANG"))
    edit_.language = n->value >= 1 && n->value <= 9 ? static_cast<int>(n->value) : 0;
  else
    edit_.language = static_cast<int>(numberOfText(text("CLANG")).value);
  edit_.pageLength = text("CPAGEL");
  edit_.preview = text("CPRINTER");
  edit_.carry = text("CCARRY");
  return true;
}

bool SettingsDialogController::finish() {
  edit_.tableFolder = trimmed(edit_.tableFolder);
  edit_.programFolder = trimmed(edit_.programFolder);
  edit_.backupFolder = trimmed(edit_.backupFolder);
  edit_.workFolder = trimmed(edit_.workFolder);
  vars_.setText("CDRV1", edit_.tableFolder);
  vars_.setText("CDRV2", edit_.programFolder);
  vars_.setText("CDRV3", edit_.backupFolder);
  vars_.setText("CDRV4", edit_.workFolder);
  vars_.setText("CCPORT", edit_.port);
  vars_.setText("CBAUD", edit_.baud);
  vars_.setText("CPLENGHT", trimmedRight(edit_.lineFeed));
  vars_.setText("CTICPRN", edit_.autoPrint);
  vars_.setNumber("CLANG", edit_.language, 0);
  vars_.setText("CPAGEL", trimmedRight(edit_.pageLength));
  vars_.setText("CPRINTER", edit_.preview);
  vars_.setText("CCARRY", edit_.carry);

  FailureNotice opening(rt_);
  if (!openCounter(edit_.tableFolder)) {
    if (!opening.told()) deadLock();  // a fault of the open has told why
    return false;
  }
  auto& ws = rt_.tables();
  dbf::Area& a = ws.current();
  const int f = a.fieldIndex("CSNO");
  const double wanted = std::trunc(numberOfText(edit_.counter).value);
  // Only a counter changed in the dialog is written: an unchanged one may
  // have been raised by another station since it was read.
  bool moved = false;
  bool counterWritten = true;
  double stored = 0;
  FailureNotice notice(rt_);
  if (f >= 0 && wanted != std::trunc(counterRead_)) {
    a.goTo(1);
    if (!a.eof() && rt_.access().REC_LOCK(0)) {
      // Another station may have drawn numbers while the dialog was open;
      // the typed value could then hand one of them out again. It is written
      // only over the value the dialog showed.
      // (A counter of another table folder was never shown: it takes the value.)
      stored = a.getNum(f);
      moved = edit_.tableFolder == trimmed(counterFolder_) && std::trunc(stored) != std::trunc(counterRead_);
      counterWritten = moved || (a.putNum(f, wanted) && a.commit(true));
      a.unlock();
    } else {
      counterWritten = false;
    }
  }
  ws.close();
  const std::string title = label("MSUB1_VARIABLE", "Variable Setting");
  if (moved) rt_.messages().info(counterMovedText(counterRead_, stored), title);
  // One message for what was not stored: the counter's failure has been told
  // by the engine when it faulted, else here; the settings file's here.
  if (!counterWritten) notice.tell("CONSEC : " + label("MMESS_OPENERR", "File Open Error"), title);
  if (!SAVEINI(vars_)) {
    notice.tell(settingsNotWrittenText(text("VARFILE"), rt_.labels()), title);
    return false;
  }
  return counterWritten;
}

bool SettingsDialogController::folderOk(std::string_view folder) {
  std::string t = trimmed(folder);
  // "\" is the stored separator; "/" separates folders on this host as well.
  return !t.empty() && (t.back() == '\\' || t.back() == '/');
}

bool SettingsDialogController::autoPrintOk(std::string_view value) {
  if (value.empty()) return false;
  auto ok = [](char c) { return c == '*' || c == 'N' || c == 'Y'; };
  return ok(value.front()) && ok(value.back());
}

bool SettingsDialogController::oneOf(std::string_view value, const std::vector<std::string>& choices) {
  for (const auto& c : choices)
    if (c == value) return true;
  return false;
}

const std::vector<std::string>& SettingsDialogController::portChoices() {
  static const std::vector<std::string> v{"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  return v;
}
const std::vector<std::string>& SettingsDialogController::baudChoices() {
  static const std::vector<std::string> v{"1200", "2400", "4800", "9600"};
  return v;
}
const std::vector<std::string>& SettingsDialogController::languageChoices() { return portChoices(); }
const std::vector<std::string>& SettingsDialogController::yesNoChoices() {
  static const std::vector<std::string> v{"Y", "N"};
  return v;
}

void VARSET(Runtime& rt, VarSink& vars, SettingsView& view) {
  SettingsDialogController controller(rt, vars);
  if (!controller.begin()) return;
  view.show(controller);
  controller.finish();
}

}  // namespace wb
