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
  // Printer SetUp of the menu and the tool bar (unset: the system printer dialog).
  std::function<void()> printerSetup;
  // The run-time's call stack: MAIN, the login and every entry push their
  // frames on it for the error log. None: no frames.
  CallStack* callStack = nullptr;
};

// Runs the program with the settings path VARFILE (".\KOVRA.INI" when the
// command line had none). Returns the process exit code.
int MAIN(std::string_view varfile, ShellServices& services);

// OFONT0 from CFONT0, CWIDTH0 and CHEIGHT0.
QFont systemFont(const VarSink& vars);

// Face of the kit's default fonts: CFONT0. Installed as the kit's face
// provider at start-up, so every default font the kit makes asks for it.
std::string GETSYSFONT(const VarSink& vars);

// The standard buttons' words in the chosen language: OK and Cancel from
// their labels, Yes and No in Thai when the language (CLANG) is 2.
kit::StandardButtonWords standardButtonWords(const VarSink& vars, const LabelSource& labels);

// Makes the system font anew from the settings: the public font object
// OFONT0, the application's font of the main window and every dialog, and the
// kit's default fonts in the system face.
void makeSystemFont(VarSink& vars);

// Makes all seven public font objects OFONT0 to OFONT6 anew (font selection
// does this first), the system font as above. Printing makes its own fonts
// from the slots' settings each time it prints.
void makeFontObjects(VarSink& vars);

// The class names expressions see for the font objects and the main window.
inline constexpr const char* kFontClass = "TFONT";
inline constexpr const char* kWindowClass = "TWINDOW";

}  // namespace wb
