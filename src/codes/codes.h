#pragma once
// The code-table subsystem as one service over the runtime: the picker
// (POPCODE) in maintenance and look-up mode, the editors (CEDIT, CEDIT01 to
// CEDIT06), the duplicate-code check (CODCHK), the deletion command
// (CDELETE) and the user's password and permission editors (PASSUSER,
// TRUSTEE, TRUSCHK).
//
// The rules live in the controllers (codes/picker.h, codes/editors.h,
// codes/credentials.h); CodesUi shows their dialogs. Tests give a scripted
// CodesUi and drive the controllers without a display.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "codes/code_tables.h"
#include "data/browse.h"
#include "data/runtime.h"
#include "kit/services.h"
#include "shell/entry_registry.h"
#include "shell/password.h"

namespace wb {
class PublicVariables;
}

namespace wb::codes {

class PickerController;
class EditorController;
class PasswordController;
class PermissionController;

// The dialogs. Each call shows its dialog modally and returns when it has
// closed; the controller then knows how it ended.
class CodesUi {
 public:
  virtual ~CodesUi() = default;
  virtual void runPicker(PickerController& picker) = 0;
  virtual void runEditor(EditorController& editor) = 0;
  virtual void runPassword(PasswordController& editor) = 0;
  virtual void runPermission(PermissionController& editor) = 0;
  virtual void showLegend() = 0;  // the permitted levels
};

inline constexpr int kMaintenance = 1;
inline constexpr int kLookup = 2;

struct PopcodeRequest {
  int mode = kMaintenance;
  int table = 0;
  std::string value;                  // the caller's code as it holds it; "" from the menu
  std::function<void()> redrawEntry;  // the caller's entry, after the variable was written
  std::string variable;               // look-up: receives the chosen code
  std::string returnAlias;            // look-up: made current again before returning
  bool allowMaintenance = true;
};

class Codes {
 public:
  Codes(Runtime& rt, CodesUi& ui, kit::Beeper& beeper, HashCost cost = HashCost::Interactive);
  ~Codes();
  Codes(const Codes&) = delete;
  Codes& operator=(const Codes&) = delete;

  // Look-up: true when a row was taken (the variable holds its CODE and the
  // table stays on it), false when left without one (the variable holds the
  // value passed in). Maintenance mode, and a table that cannot be opened or
  // does not exist, give nothing.
  std::optional<bool> POPCODE(const PopcodeRequest& request);

  // The editor of a table on the current row (add: a new row).
  void CEDIT(BrowseTarget* browse, bool add, int table);
  void CEDITn(int table, BrowseTarget* browse, bool add);  // CEDIT01..CEDIT06
  // True when newCode may be stored: unchanged, or no row (deleted ones
  // included) holds it. Works on the current work area.
  bool CODCHK(const std::string& oldCode, const std::string& newCode, int order = 1);
  // Sets or clears the current row's deleted mark after a question.
  void CDELETE(BrowseTarget* browse, int table = 0, const std::string& code = {});

  void PASSUSER();  // on the current row of Userlist
  void TRUSTEE();
  bool TRUSCHK(const std::string& digit);

  // The current user's level at a permission position (CTRUSTEE read afresh).
  int level(int position) const;
  std::string label(const char* name, const char* english) const { return rt_.labels().label(name, english); }
  std::string label(const Label& l) const;

  Runtime& runtime() { return rt_; }
  CodesUi& ui() { return ui_; }
  kit::Beeper& beeper() { return beeper_; }
  HashCost hashCost() const { return cost_; }
  PickerController* activePicker() const { return activePicker_; }
  void setActivePicker(PickerController* p) { activePicker_ = p; }

  // Refuses a table number outside 1..6 with a message.
  const CodeTableDef* tableOrMessage(int table);

 private:
  Runtime& rt_;
  CodesUi& ui_;
  kit::Beeper& beeper_;
  HashCost cost_;
  PickerController* activePicker_ = nullptr;
  // The picker state that the last picker run left as it stood.
  std::unique_ptr<PublicVariables> keptState_;
};

// Registers the code functions that expressions may call (POPCODE, CODCHK,
// CEDIT, CEDIT01..06, CDELETE, CGOTOP, CFILTER, CSEARCH, CSELECT, PASSUSER,
// TRUSTEE, TRUSCHK) and the browse helpers.
void registerCodeFunctions(Codes& codes);

// Registers POPCODE as the function of the Code Table menu entries; their
// arguments are the mode, the table number and the start value.
void registerCodeEntries(Codes& codes, EntryRegistry& registry);

}  // namespace wb::codes
