#pragma once
// The application's functions as formulas and templates reach them.
//
// Every function that the program's own parts name is registered for
// expressions, also those that only make sense inside their screen: called
// elsewhere such a step says so with a clear fault (or, where the step is
// harmless, does nothing). A function whose menu entry checks a permission
// checks the same permission of the current user when a formula calls it
// (AUTHCHK, with its refusal message), so a formula opens no more than its
// user's menu does. A screen run from a formula gets an evaluation budget of
// its own, so the time a person spends in it does not count against the
// formula's time limit. Templates (ticket, serial and report lines) run
// read-only: every function that opens a screen, writes tables or changes the
// installation is refused there.
#include <functional>
#include <string>
#include <vector>

#include "data/runtime.h"
#include "errors/error_handler.h"
#include "shell/entry_registry.h"
#include "shell/permission.h"

namespace wb::app {

struct AppFunctionServices {
  Runtime& rt;
  EntryRegistry& entries;
  const PermissionCheck& permissions;
  ErrorHandler& errors;
  VarSink& vars;
  std::function<bool()> notes;   // WELMESS: the notes viewer
  std::function<bool()> finish;  // FINISH: the exit dialog
};

// Registers the functions that are not registered by their own layer and
// puts the permission checks and the template refusals in front of the
// guarded ones. Run last, when every layer has registered its functions.
void registerApplicationFunctions(const AppFunctionServices& s);

// A guarded function: the permission position and minimum level its menu
// entry checks. For the code-table functions the position is that of the
// table the call acts on.
struct GuardedFunction {
  const char* name;
  int position;  // 0: the code table's position, from the call
  int level;
};
const std::vector<GuardedFunction>& guardedFunctions();

}  // namespace wb::app
