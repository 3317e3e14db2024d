#pragma once
// Builds the program's fault handler, for the runtime to install first thing
// at start-up. Services left unset get the real ones: the Qt error dialog
// with the desktop text editor, the Linux machine figures, the local clock,
// Qt's message-loop state and the real end of the process.
#include <memory>
#include <string>
#include <vector>

#include "errors/error_handler.h"

namespace wb {

std::unique_ptr<ErrorHandler> ERRORSYS(ErrorServices services = {});

// True while an event loop runs on this thread: the main window's or a
// modal dialog's.
bool qtMessageLoopRunning();

// The running program as the log lists it: the title of its main window and
// the program file's name; empty while no window is shown.
std::vector<std::string> qtRunningTasks();

// Ends the process with `code` at once, after flushing standard streams.
[[noreturn]] void exitProcessNow(int code);

}  // namespace wb
