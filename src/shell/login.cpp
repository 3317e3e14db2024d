/*
 * Checks a user code and password against the user table and fills the login variables on success.
 * It also holds the login dialog's OK rule, PASSWC, the upgrade and legacy-password texts, the
 * notes file reader, the version stamp and the main picture position. LoginController::ok calls
 * Login::USERCHK, then reads tableNeedsUpgrade, which reflects only that last check.
 */
#include "shell/login.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "data/dbf/paths.h"
#include "kit/utf8.h"
#include "shell/password.h"

namespace wb {

namespace {

std::string trim(std::string_view s) {
  // NUL bytes are trimmed as blanks too, so a field padded with zeros yields just its text.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\0'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

bool Login::USERCHK(std::string_view code, std::string_view password) {
  std::optional<CallGuard> frame;
  if (stack_) {
    frame.emplace(*stack_, "USERCHK", std::source_location::current());
    frame->param(FaultArg{'C', std::string(code), 0}).secretParam();
  }
  // Cleared first, so a check that stops at an empty code never reports an earlier call's upgrade
  // need.
  needsUpgrade_ = false;
  const std::string upperCode = kit::asciiUpper(code);
  // An empty code would match the first user of the table.
  if (upperCode.empty()) {
    spendVerificationWork(password);
    return false;
  }
  UserLookup found = users_.find(upperCode);
  needsUpgrade_ = found.needsUpgrade;
  if (found.status != LookupStatus::Found) {
    // The same work as for a known code: the time taken tells nothing.
    if (found.status == LookupStatus::NotFound) spendVerificationWork(password);
    return false;
  }
  if (!passwordMatches(found.row.passW, found.row.passH, password)) return false;
  // Set only after the password matches; CTRUSTEE keeps its stored bytes untrimmed.
  vars_.setText("CUSER", trim(found.row.code));
  vars_.setText("CLOGIN", trim(found.row.name));
  vars_.setText("CTRUSTEE", found.row.trustee);
  return true;
}

bool LoginController::ok() {
  if (login_.USERCHK(code, password)) return true;
  if (login_.tableNeedsUpgrade())
    messages_.alert(upgradeMessage(tableFolder_), labels_.label("MBUTT_PASS", "Password"));
  else
    messages_.info(labels_.label("MDIAL_INCOMP", "Incompleted Data Entry!"), labels_.label("MBUTT_PASS", "Password"));
  return false;
}

std::string upgradeMessage(std::string_view tableFolder) {
  return "The user table Userlist in the table folder " + std::string(tableFolder) +
         " comes from an older program: it has no field PASS_H for the passwords, so nobody can log in. "
         "On the computer that holds the installation run\n"
         "    wb-setup <installation folder> --reset-password <user code>\n"
         "It adds the missing fields, keeping every user, and asks for the user's new password.";
}

bool PASSWC(const std::function<void()>& runDialog, const std::function<void()>& closeAllTables,
            const VarSink& vars) {
  if (runDialog) runDialog();
  if (closeAllTables) closeAllTables();
  // True whenever CUSER holds any non-empty text once the dialog has run; a missing CUSER counts
  // as empty.
  return !vars.text("CUSER").value_or("").empty();
}

std::string legacyPasswordMessage(std::string_view userCode) {
  return "The password of " + trim(userCode) +
         " was stored by an older program and can no longer be checked. On the computer that holds the "
         "installation run\n    wb-setup <installation folder> --reset-password " + trim(userCode) +
         "\nto give this user a new password.";
}

std::optional<std::string> readNotesFile(std::string_view tableFolder) {
  // The folder and file name are joined without adding a separator, so the stored folder text must
  // already end in one.
  const std::string path = resolvePath(std::string(tableFolder) + "DocFile.txt");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> versionStamp(std::string_view ctrack) {
  // substr clamps to the string's length, so a CTRACK shorter than the track code never matches
  // and gets the stamp.
  if (ctrack.substr(0, kTrackCode.size()) == kTrackCode) return std::nullopt;
  return std::string("UPDATE 12/07/2017");
}

Point mainPicturePosition(int screenWidth, int screenHeight) {
  // Centred across and placed a third of the spare height down, with integer division truncating:
  // 1024 x 768 gives (212, 122). A screen smaller than the picture gives negative values.
  return {(screenWidth - 600) / 2, (screenHeight - 400) / 3};
}

}  // namespace wb
