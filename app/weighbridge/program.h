#pragma once
// The running program: the runtime with the fault handler installed first,
// then every screen's services, their expression functions in the runtime's
// registry and their menu entries in the entry registry. main() makes one
// after the QApplication and runs it; tests make one to check the wiring.
#include <functional>
#include <memory>
#include <string_view>

#include "data/runtime.h"
#include "errors/error_handler.h"
#include "shell/entry_registry.h"

namespace wb::app {

// What a test may put in place of the error dialog and of the end of the
// process; left empty, the real ones.
struct ProgramOptions {
  std::shared_ptr<ErrorDialogService> errorDialog;
  std::function<void(int)> exitProcess;
  // Message and question boxes; tests give a recorder (kept by the caller).
  MessageService* messages = nullptr;
};

class Program {
 public:
  explicit Program(ProgramOptions options = {});  // needs a QApplication
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Runtime& runtime();
  EntryRegistry& entries();

  // Start-up, login, main window and shut-down; the process exit code.
  int run(std::string_view varfile);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace wb::app
