#pragma once
// MAIN: the program's run from the settings file to shut-down. Settings and
// labels, the current-user variables, the system font, the login, the main
// window with its event loop, and shut-down. The fault handler is installed
// by the caller before MAIN starts.
#include <functional>
#include <string_view>

#include "data/services.h"
#include "kit/qt_services.h"
#include "shell/entry_registry.h"
#include "shell/login.h"
#include "shell/var_sink.h"

class QFont;

namespace wb {

struct ShellServices {
  VarSink& vars;
  MessageService& messages;
  EntryRegistry& registry;
  UserDirectory& users;
  std::function<void()> closeAllTables;    // also selects work area 1
  std::function<void()> releaseVariables;  // shut-down: clears public and private variables
  // Test hooks: replace the login dialog and the event loop.
  std::function<bool()> login;
  std::function<void(class MainWindow&)> runMainWindow;
};

// Runs the program with the settings path VARFILE (".\KOVRA.INI" when the
// command line had none). Returns the process exit code.
int MAIN(std::string_view varfile, ShellServices& services);

// OFONT0 from CFONT0, CWIDTH0 and CHEIGHT0.
QFont systemFont(const VarSink& vars);

// Face of the kit's default fonts: CFONT0.
std::string GETSYSFONT(const VarSink& vars);

// The standard buttons' words in the chosen language: OK and Cancel from
// their labels, Yes and No in Thai when the language (CLANG) is 2.
kit::StandardButtonWords standardButtonWords(const VarSink& vars, const LabelSource& labels);

}  // namespace wb
