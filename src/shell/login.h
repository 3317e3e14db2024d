#pragma once
// The login: the user check against the user table, the login dialog's
// rules (PASSWC), the notes file behind the welcome picture (WELMESS) and
// the exit confirmation (FINISH), without widgets. The Qt dialogs are in
// shell/login_dialogs.h.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "data/callstack.h"
#include "data/services.h"
#include "shell/var_sink.h"

namespace wb {

struct UserRow {
  std::string code;
  std::string name;
  std::string passW;
  std::string passH;
  std::string trustee;
};

enum class LookupStatus { Found, NotFound, OpenFailed };

struct UserLookup {
  LookupStatus status = LookupStatus::NotFound;
  UserRow row;
  // The table was opened but has no PASS_H field: it comes from an older
  // program and needs the set-up tool's upgrade before anyone can log in.
  bool needsUpgrade = false;
};

// The user table as the login sees it. find() opens the table shared, seeks
// `code` in the CODE index (a code matches every stored code that begins
// with it; the first in index order wins), reads the row and closes the
// table again. An open that fails has shown its own message.
class UserDirectory {
 public:
  virtual ~UserDirectory() = default;
  virtual UserLookup find(std::string_view code) = 0;
};

class Login {
 public:
  // `stack`: the call stack USERCHK pushes its frame on (its password
  // masked), or none.
  Login(UserDirectory& users, VarSink& vars, CallStack* stack = nullptr) : users_(users), vars_(vars), stack_(stack) {}

  // Checks a user code and password. On success sets CUSER (code trimmed),
  // CLOGIN (name trimmed) and CTRUSTEE (as stored); on failure leaves them.
  // An unknown code costs the same password work as a known one.
  bool USERCHK(std::string_view code, std::string_view password);

  // The last check found a user table without the password field.
  bool tableNeedsUpgrade() const { return needsUpgrade_; }

 private:
  UserDirectory& users_;
  VarSink& vars_;
  CallStack* stack_;
  bool needsUpgrade_ = false;
};

// What the login says when the user table has no password field: the
// set-up tool's command that adds it and sets a password.
std::string upgradeMessage(std::string_view tableFolder);
// What the password editor says of a password stored by an older program.
std::string legacyPasswordMessage(std::string_view userCode);

// The login dialog's state and rules. The view shows code and password in
// six-character upper-case entries and forwards OK; Cancel, Esc and the close
// box simply end the dialog.
class LoginController {
 public:
  // `tableFolder` (CDRV1) is named in the message about an older user table.
  LoginController(Login& login, MessageService& messages, const LabelSource& labels, std::string tableFolder = {})
      : login_(login), messages_(messages), labels_(labels), tableFolder_(std::move(tableFolder)) {}

  std::string code = std::string(6, ' ');
  std::string password = std::string(6, ' ');

  // OK: true when the user is logged in and the dialog closes; false after
  // the "incomplete" message (or, for a user table of an older program, the
  // message telling how to upgrade it), with both entries kept.
  bool ok();

 private:
  Login& login_;
  MessageService& messages_;
  const LabelSource& labels_;
  std::string tableFolder_;
};

// PASSWC around a dialog: runs it, then closes every table; true when CUSER
// is set.
bool PASSWC(const std::function<void()>& runDialog, const std::function<void()>& closeAllTables,
            const VarSink& vars);

// The notes text shown from the welcome picture: the whole of "DocFile.txt"
// in the table folder (name matched without regard to case); nothing when
// there is no such file.
std::optional<std::string> readNotesFile(std::string_view tableFolder);

// Text of the main picture's version stamp; nothing when CTRACK begins with
// the installation's track code.
inline constexpr std::string_view kTrackCode = "7102";
std::optional<std::string> versionStamp(std::string_view ctrack);

// Top-left corner of the 600 x 400 main picture for a screen size.
struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
Point mainPicturePosition(int screenWidth, int screenHeight);

}  // namespace wb
