#pragma once
// The password and permission editors of a user row, without widgets. Both
// work on the current row of Userlist and store their result at once under
// the row's lock.
//
// Password: six-character entries, upper case; Save needs the new password
// and its confirmation entered (untouched entries are blank and would
// otherwise store a blank password). The old password is asked only when one
// is stored. The stored form is the shell's salted hash.
//
// Permissions: the 42 positions of TRUSTEE, 14 of them shown. A position
// that holds no level (a digit 7 to 9, a letter, a blank, or nothing) loads,
// shows and saves as "0". Entries take "0" to "6" only.
#include <array>
#include <optional>
#include <string>

#include "codes/codes.h"

namespace wb::codes {

class PasswordController {
 public:
  enum class Outcome { NotSaved, Mismatch, WrongOld, Stored, Failed };

  explicit PasswordController(Codes& codes);

  std::string title() const;
  bool passwordStored() const { return stored_; }

  std::string oldPassword = std::string(6, ' ');
  std::string newPassword = std::string(6, ' ');
  std::string confirm = std::string(6, ' ');

  // The check of every entry: not empty.
  static bool checkEntry(const std::string& text) { return !isBlank(text); }
  // Save: which entry must be filled first (1 new, 2 confirmation), or
  // nothing when the dialog is saved and may close.
  std::optional<int> save();
  void cancel() { saved_ = false; }

  // After the dialog has closed: verifies and stores, with tone and message.
  Outcome finish();

 private:
  void refuse();
  Codes& codes_;
  std::string alias_;
  std::string code_, name_;
  bool stored_ = false;
  bool saved_ = false;
};

struct PermissionEntry {
  Label caption;
  int position;
  double row;
  double captionColumn;
  double entryColumn;
};

class PermissionController {
 public:
  explicit PermissionController(Codes& codes);

  std::string title() const;
  static const std::array<PermissionEntry, 14>& entries();

  char digit(int position) const { return digits_.at(static_cast<std::size_t>(position - 1)); }
  void setDigit(int position, char c) { digits_.at(static_cast<std::size_t>(position - 1)) = c; }
  // The check of a position's entry: unchanged, or TRUSCHK.
  bool check(int position);
  // Save runs every entry's check; the position that failed, or nothing when saved.
  std::optional<int> save();
  void cancel() { saved_ = false; }
  std::string joined() const { return std::string(digits_.begin(), digits_.end()); }

  // After the dialog has closed: stores TRUSTEE; on the user's own row also CTRUSTEE.
  bool finish();

 private:
  Codes& codes_;
  std::string alias_;
  std::string code_, name_;
  std::array<char, 42> loaded_{};
  std::array<char, 42> digits_{};
  bool saved_ = false;
};

// The seven lines of the permission legend, each padded to 41 characters.
const std::array<std::string, 7>& legendLines();

// Each position of a stored permission string as the editor loads it: a
// level "0" to "6" as stored, anything else (and a missing position) "0".
std::string normalizedTrustee(std::string_view stored);

}  // namespace wb::codes
