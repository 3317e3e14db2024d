/*
 * Implements the password and permission editors of a user row, and the Codes entry points that
 * run them. PASSUSER and TRUSTEE make Userlist current, build a controller that takes the current
 * row's alias, code and name, let the UI run the dialog, then call finish. The dialog's Save calls
 * save(), which only checks the entries and sets saved_. The write happens in finish(), after the
 * dialog has closed, on the area found again by its alias and under REC_LOCK of its current row. A
 * failed lock or write is told through a FailureNotice with the "not stored" label.
 */
#include "codes/credentials.h"

#include "data/failure_notice.h"
#include "shell/login.h"
#include "shell/permission.h"

namespace wb::codes {

namespace {

// A store that failed without a fault of the engine telling why.
constexpr const char* kNotStoredText = "Not stored! The user's row stays as it was.";

// Drops trailing spaces only, not tabs; fixed-width field text such as "ADM   " becomes "ADM" for
// titles and code comparison.
std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A field the area lacks (fieldIndex below 0) reads as an empty string rather than an error.
std::string fieldText(dbf::Area& a, const char* field) {
  int i = a.fieldIndex(field);
  return i >= 0 ? a.getChar(i) : std::string();
}

// The user table's area, made current; nullptr when it is not open.
dbf::Area* userArea(Runtime& rt) {
  dbf::Workspace& ws = rt.tables();
  dbf::Area* a = ws.area("Userlist");
  if (!a) return nullptr;
  // Selecting makes Userlist current, so the callers' eof check on tables().current() looks at the
  // user table.
  ws.select(a->number());
  return a;
}

}  // namespace

const std::array<std::string, 7>& legendLines() {
  // Built once, on the first call, by an immediately invoked lambda; the static keeps the returned
  // reference valid.
  static const std::array<std::string, 7> lines = [] {
    std::array<std::string, 7> l{"0 = No Permission",
                                 "1 = Display/Search",
                                 "2 = Display/Search/Print",
                                 "3 = Display/Search/Print/Save",
                                 "4 = Display/Search/Print/Save/Edit",
                                 "5 = Display/Search/Print/Save/Edit/Delete",
                                 "6 = Full Permission"};
    // Pads every line to one width: "0 = No Permission" (17 characters) gains 24 spaces, and the
    // longest line, level 5, is exactly 41 already.
    for (auto& s : l) s.resize(41, ' ');
    return l;
  }();
  return lines;
}

std::string normalizedTrustee(std::string_view stored) {
  // Starts as kPermissionPositions zeros, so the result always has that length; a longer stored
  // text is cut. For example, "3A5" gives "305" followed by zeros, because only '0' to '6' are
  // copied.
  std::string out(kPermissionPositions, '0');
  for (std::size_t i = 0; i < out.size() && i < stored.size(); ++i) {
    if (stored[i] >= '0' && stored[i] <= '6') out[i] = stored[i];
  }
  return out;
}

// ---- Password ----

PasswordController::PasswordController(Codes& codes) : codes_(codes) {
  // Reads the current area, so the caller must first have made the user table current, as userArea
  // does.
  dbf::Area& a = codes_.runtime().tables().current();
  // The alias is kept so that finish can find the same area again after the dialog, whatever area
  // is current by then.
  alias_ = a.alias();
  code_ = fieldText(a, "CODE");
  name_ = fieldText(a, "NAME");
  // True when PASS_W holds anything but blanks; passwordStored() reports it.
  stored_ = !isBlank(fieldText(a, "PASS_W"));
}

// Code "ADM   " with name "Clerk  " gives "  ADM - Clerk".
std::string PasswordController::title() const { return "  " + rtrim(code_) + " - " + rtrim(name_); }

std::optional<int> PasswordController::save() {
  // Only the new password and its confirmation are checked. A failure returns the entry to refocus
  // and leaves saved_ unset, so finish writes nothing unless a later Save passes.
  if (!checkEntry(newPassword)) return 1;
  if (!checkEntry(confirm)) return 2;
  saved_ = true;
  return std::nullopt;
}

// The same tone and "Incompleted Data Entry" alert serve for a mismatch, a wrong old password and
// a failed hash.
void PasswordController::refuse() {
  codes_.beeper().tone(900, 1);
  codes_.runtime().messages().alert(codes_.label("MDIAL_INCOMP", "Incompleted Data Entry!"),
                                    codes_.label("MBUTT_PASS", "Password"));
}

PasswordController::Outcome PasswordController::finish() {
  // A cancelled or never-saved dialog leaves the row untouched.
  if (!saved_) return Outcome::NotSaved;
  // The entries are compared after normalizePassword and before any lock, so a mismatch never
  // locks the row.
  if (normalizePassword(newPassword) != normalizePassword(confirm)) {
    refuse();
    return Outcome::Mismatch;
  }
  Runtime& rt = codes_.runtime();
  dbf::Workspace& ws = rt.tables();
  dbf::Area* a = ws.area(alias_);
  // The row may have gone to eof while the dialog was open.
  if (!a || a->eof()) return Outcome::Failed;
  ws.select(a->number());
  const int passW = a->fieldIndex("PASS_W");
  const int passH = a->fieldIndex("PASS_H");
  // Without both columns the hash cannot be stored; the message is built from the table folder.
  if (passW < 0 || passH < 0) {
    rt.messages().alert(upgradeMessage(rt.tableFolder()), codes_.label("MBUTT_PASS", "Password"));
    return Outcome::Failed;
  }
  // The old password is verified against the row as it stands under the
  // lock, so a change made meanwhile by another station is not overwritten
  // by someone who only knew the password before it.
  FailureNotice notice(rt);
  // REC_LOCK(0) locks the current record; every later return unlocks it first.
  if (!rt.access().REC_LOCK(0)) {
    notice.tell(codes_.label("MMESS_NOTSTORED", kNotStoredText), codes_.label("MBUTT_PASS", "Password"));
    return Outcome::Failed;
  }
  const std::string storedW = a->getChar(passW);
  const std::string storedH = a->getChar(passH);
  if (!isBlank(storedW) && rtrim(storedW) != kPasswordMarker) {
    // Stored by an older program in a form no typed password can be checked
    // against: only the set-up tool can give this user a new one.
    a->unlock();
    codes_.beeper().tone(900, 1);
    rt.messages().alert(legacyPasswordMessage(code_), codes_.label("MBUTT_PASS", "Password"));
    return Outcome::WrongOld;
  }
  // A blank stored password asks no old one; otherwise both stored fields are checked against the
  // typed old password.
  if (!isBlank(storedW) && !passwordMatches(storedW, storedH, oldPassword)) {
    a->unlock();
    refuse();
    return Outcome::WrongOld;
  }
  // The fresh salt and hash use the cost from codes_.hashCost(); an empty result refuses without
  // writing.
  std::optional<StoredPassword> fresh = makeStoredPassword(newPassword, codes_.hashCost());
  if (!fresh) {
    a->unlock();
    refuse();
    return Outcome::Failed;
  }
  // Both fields or neither: "Process Completed!" only once they are stored.
  const bool stored = a->putChar(passW, fresh->passW) && a->putChar(passH, fresh->passH) && a->commit();
  // The unlock comes before any message and is reached whether or not the write held.
  a->unlock();
  if (!stored) {
    notice.tell(codes_.label("MMESS_NOTSTORED", kNotStoredText), codes_.label("MBUTT_PASS", "Password"));
    return Outcome::Failed;
  }
  codes_.beeper().tone(900, 1);
  rt.messages().alert(codes_.label("MMESS_SUCCESS", "Process Completed!"), codes_.label("MBUTT_PASS", "Password"));
  return Outcome::Stored;
}

// ---- Permissions ----

const std::array<PermissionEntry, 14>& PermissionController::entries() {
  // Each entry gives a caption label with its default, a 1-based TRUSTEE position, a row and two
  // columns. Positions 1 to 7 share columns 10/110 and positions 8 to 14 share 140/240, with rows
  // stepping by 15.
  static const std::array<PermissionEntry, 14> e{{
      {{"MMENU_PROCESS", "Weighing Process"}, 1, 10, 10, 110},
      {{"MMENU_REPORT", "Report Section"}, 2, 25, 10, 110},
      {{"MSUB1_CARTYPE", "Cartype Code"}, 3, 40, 10, 110},
      {{"MSUB1_COMPANY", "Company Code"}, 4, 55, 10, 110},
      {{"MSUB1_PRODUCT", "Product Code"}, 5, 70, 10, 110},
      {{"MSUB1_SUBCON", "Transport Code"}, 6, 85, 10, 110},
      {{"MSUB1_USER", "User Code"}, 7, 100, 10, 110},
      {{"MSUB1_REPORT", "Report Code"}, 8, 10, 140, 240},
      {{"MSUB1_INDEX", "Maintenance"}, 9, 25, 140, 240},
      {{"MSUB1_BACKUP", "BackUp Section"}, 10, 40, 140, 240},
      {{"MSUB1_DELETE", "Delete Section"}, 11, 55, 140, 240},
      {{"MSUB1_RESTORE", "Restore Section"}, 12, 70, 140, 240},
      {{"MSUB1_VARIABLE", "Variable Setting"}, 13, 85, 140, 240},
      {{"MSUB1_FONT0", "System Font"}, 14, 100, 140, 240},
  }};
  return e;
}

PermissionController::PermissionController(Codes& codes) : codes_(codes) {
  dbf::Area& a = codes_.runtime().tables().current();
  alias_ = a.alias();
  code_ = fieldText(a, "CODE");
  name_ = fieldText(a, "NAME");
  // Normalized first, so loaded_ and digits_ hold only '0' to '6' from the start.
  const std::string n = normalizedTrustee(fieldText(a, "TRUSTEE"));
  std::copy(n.begin(), n.end(), loaded_.begin());
  // digits_ is the copy the dialog edits; loaded_ stays as the baseline that check compares
  // against.
  digits_ = loaded_;
}

std::string PermissionController::title() const { return "  " + rtrim(code_) + " : " + rtrim(name_); }

bool PermissionController::check(int position) {
  // Positions outside 1 to kPermissionPositions never pass.
  if (position < 1 || position > kPermissionPositions) return false;
  const char d = digit(position);
  // An unchanged digit passes without TRUSCHK, so an untouched entry never brings up the legend.
  if (d == loaded_[static_cast<std::size_t>(position - 1)]) return true;
  return codes_.TRUSCHK(std::string(1, d));
}

std::optional<int> PermissionController::save() {
  // Entries are checked in table order and the first failing position is returned. Changing
  // position 3 to '9' returns 3, as long as positions 1 and 2 pass.
  for (const PermissionEntry& e : entries()) {
    if (!check(e.position)) return e.position;
  }
  saved_ = true;
  return std::nullopt;
}

bool PermissionController::finish() {
  if (!saved_) return false;
  Runtime& rt = codes_.runtime();
  dbf::Workspace& ws = rt.tables();
  dbf::Area* a = ws.area(alias_);
  // The row may have reached eof since the dialog opened.
  if (!a || a->eof()) return false;
  ws.select(a->number());
  const int trustee = a->fieldIndex("TRUSTEE");
  if (trustee < 0) return false;
  FailureNotice notice(rt);
  const std::string text = joined();
  // Short-circuit: a failed lock skips putChar and commit, and a failed putChar skips commit.
  const bool stored = rt.access().REC_LOCK(0) && a->putChar(trustee, text) && a->commit();
  // CODE is read while still on the written row, before the unlock.
  const std::string code = rtrim(fieldText(*a, "CODE"));
  a->unlock();
  if (!stored) {
    // The permissions in force stay those stored.
    notice.tell(codes_.label("MMESS_NOTSTORED", kNotStoredText), codes_.label("MBUTT_AUTH", "Permission"));
    return false;
  }
  // Only the user's own row changes the permissions in force, and only on
  // exact equality of the codes.
  if (code == rt.vars().text("CUSER")) rt.vars().set("CTRUSTEE", Value(text));
  return true;
}

// ---- Codes: the credential entry points ----

void Codes::PASSUSER() {
  // Nothing opens when Userlist is not open or has no current row.
  if (!userArea(rt_) || rt_.tables().current().eof()) return;
  PasswordController editor(*this);
  ui_.runPassword(editor);
  // finish runs however the dialog closed; without a passed Save it returns at once.
  editor.finish();
}

void Codes::TRUSTEE() {
  if (!userArea(rt_) || rt_.tables().current().eof()) return;
  PermissionController editor(*this);
  ui_.runPermission(editor);
  editor.finish();
}

bool Codes::TRUSCHK(const std::string& digit) {
  // Accepts exactly one character from '0' to '6'. "7", "" or "12" show the legend and return
  // false.
  if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '6') return true;
  ui_.showLegend();
  return false;
}

}  // namespace wb::codes
