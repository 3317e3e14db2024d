#pragma once
// VARSET: the settings dialog. The four folders, the next ticket number, the
// indicator's port and speed, the label language and a few printing switches.
//
// The controller does the table and settings work; a view shows the dialog.
// The counter table is opened exclusively twice, to read the counter before
// the dialog and to write it after, and is not held in between. The counter
// is written back only when it was changed in the dialog and the stored
// counter still holds the value the dialog showed, so a number another
// station drew meanwhile is never handed out a second time; when it moved,
// the operator is told and the stored value stays. The dialog has no
// cancel: however it closes, the edits are kept and the settings file is
// rewritten.
#include <string>
#include <string_view>
#include <vector>

#include "shell/var_sink.h"

namespace wb {

class Runtime;

// The values the dialog edits, as its controls hold them.
struct SettingsEdit {
  std::string tableFolder;    // CDRV1, padded with blanks to the entry's length
  std::string programFolder;  // CDRV2
  std::string backupFolder;   // CDRV3
  std::string workFolder;     // CDRV4
  std::string counter;        // next ticket number, digits
  std::string port;           // CCPORT, "1".."9"
  std::string baud;           // CBAUD
  std::string lineFeed;       // CPLENGHT
  std::string autoPrint;      // CTICPRN
  int language = 0;           // CLANG, 1..9 (0: none chosen)
  std::string pageLength;     // CPAGEL
  std::string preview;        // CPRINTER, "Y" or "N"
  std::string carry;          // CCARRY, "Y" or "N"
};

class SettingsDialogController {
 public:
  static constexpr int kFolderLength = 200;
  static inline const char* kDeadLock = "Variable dead lock !";
  static inline const char* kDeadLockTitle = "Access file error";

  SettingsDialogController(Runtime& rt, VarSink& vars);

  // Reads the counter and the settings variables into edit(). False, after
  // the dead-lock message, when the counter table cannot be read.
  bool begin();
  SettingsEdit& edit() { return edit_; }
  const SettingsEdit& edit() const { return edit_; }
  // Digits the counter entry takes: the counter field's width.
  int counterWidth() const { return counterWidth_; }
  // Stores the edits in the settings variables, writes the counter back and
  // rewrites the settings file. False, after the dead-lock message, when the
  // counter table cannot be opened in the (new) table folder; the variables
  // keep their new values and the file is left as it was.
  bool finish();

  // The message when the stored counter moved while the dialog was open.
  static std::string counterMovedText(double shown, double stored);

  // Entry checks.
  static bool folderOk(std::string_view folder);
  static bool autoPrintOk(std::string_view value);
  static bool oneOf(std::string_view value, const std::vector<std::string>& choices);

  static const std::vector<std::string>& portChoices();
  static const std::vector<std::string>& baudChoices();
  static const std::vector<std::string>& languageChoices();
  static const std::vector<std::string>& yesNoChoices();

  std::string label(std::string_view name, std::string_view english) const;
  // Tells that the dialog cannot close while the control with this caption
  // holds a value its check refuses.
  void closeRefused(std::string_view caption) const;

 private:
  // Opens "consec" exclusively in `folder` in a free area; false when it
  // is missing or stays blocked for 10 seconds.
  bool openCounter(const std::string& folder);
  void deadLock();
  std::string text(std::string_view name) const;

  Runtime& rt_;
  VarSink& vars_;
  SettingsEdit edit_;
  double counterRead_ = 0;
  std::string counterFolder_;  // the table folder the counter was read from
  int counterWidth_ = 10;
};

// Shows the settings dialog over the controller's edit() and returns when it
// has closed (by Save, Escape or the close box alike).
class SettingsView {
 public:
  virtual ~SettingsView() = default;
  virtual void show(SettingsDialogController& controller) = 0;
};

void VARSET(Runtime& rt, VarSink& vars, SettingsView& view);

}  // namespace wb
