#pragma once
// The main menu tree and the tool bar as data, and the runner that every
// entry and button goes through: permission check first, then the entry's
// function from the registry or one of the shell's own actions. The Qt main
// window only turns this data into menus and buttons.
#include <span>
#include <string>
#include <vector>

#include "data/services.h"
#include "shell/entry_registry.h"
#include "shell/permission.h"

namespace wb {

// Actions the shell does itself rather than through a registered function.
enum class Builtin { None, PrinterSetup, NotePad, Exit };

struct EntryAction {
  std::string function;  // registry name; empty for a builtin
  EntryArgs args;
  // Appends the current level of the guarding position as the last argument
  // (the weighing screen gets the level it runs with).
  bool appendLevel = false;
  Builtin builtin = Builtin::None;
};

struct MenuNode {
  enum class Kind { Entry, Submenu, Separator };
  Kind kind = Kind::Entry;
  std::string label;    // label variable, e.g. "MSUB1_CARTYPE"
  std::string english;  // its English default
  int position = 0;     // permission position; 0: not guarded
  int level = 0;        // minimum level
  EntryAction action;
  std::vector<MenuNode> children;  // for a submenu
};

// The whole menu bar, in order.
std::vector<MenuNode> BUILDMENU();

struct ToolButtonDef {
  std::string bitmap;  // below the table folder
  std::string label;
  std::string english;
  int position = 0;
  int level = 0;
  EntryAction action;
};

std::span<const ToolButtonDef> toolBarButtons();

// What the shell does for the builtin actions; Qt in the program, fakes in tests.
class ShellActions {
 public:
  virtual ~ShellActions() = default;
  virtual void printerSetup() = 0;
  virtual void notePad() = 0;
  virtual void closeMainWindow() = 0;  // asks the exit dialog
};

class EntryRunner {
 public:
  EntryRunner(const PermissionCheck& permissions, const EntryRegistry& registry, ShellActions& actions,
              MessageService& messages)
      : permissions_(permissions), registry_(registry), actions_(actions), messages_(messages) {}

  // Runs one entry: AUTHCHK when guarded, then its action. `caption` titles
  // the message of a function that is not available. Returns whether the
  // action ran.
  bool run(int position, int level, const EntryAction& action, const std::string& caption);
  // The same with the not-available message in the station's language.
  bool run(int position, int level, const EntryAction& action, const std::string& caption,
           const std::string& notAvailable);
  bool run(const MenuNode& node, const LabelSource& labels);
  bool run(const ToolButtonDef& button, const LabelSource& labels);

 private:
  const PermissionCheck& permissions_;
  const EntryRegistry& registry_;
  ShellActions& actions_;
  MessageService& messages_;
};

// Shown when an entry's function is not part of this build.
inline constexpr const char* kNotAvailableText = "This function is not available in this version of the program.";

}  // namespace wb
