#pragma once
// The program's one fault handler. It settles the faults the program counts
// on silently (a zero divisor gives 0; a shared open or an append lock that
// another station blocks is answered Default, and the engine's call that met
// it answers Busy to its caller), and for every other
// fault writes the error log, shows the error dialog and acts on the choice:
// Retry, Default, or ending the program with exit code 1. A warning that can
// be defaulted (a repair the engine made) is only logged.
//
// Everything it needs from the table engine, the GUI kit and the machine
// comes through ErrorServices, so it runs with fakes in tests. It holds no
// widget code: the dialog is an ErrorDialogService.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/callstack.h"
#include "data/dbf/area_info.h"
#include "data/dbf/fault.h"
#include "errors/error_log.h"

namespace wb {

// How the error dialog was closed. None is Esc or the close box.
enum class DialogChoice { None, Retry, Quit, Default };

// What the error dialog shows.
struct ErrorDialogModel {
  std::string errorLine;  // the log's "   Error description: ..." line, CR LF included
  std::vector<std::string> stackLines;
  bool canRetry = false;
  bool canDefault = false;
  std::string logName;  // file name, for the "See ... file" caption
  std::string logPath;  // host path of the log, handed to the text editor
};

class ErrorDialogService {
 public:
  virtual ~ErrorDialogService() = default;
  // Shows the dialog modally and returns how it was closed.
  virtual DialogChoice show(const ErrorDialogModel& model) = 0;
};

// Opens a file in the desktop's text editor; false when no editor started.
class TextEditorOpener {
 public:
  virtual ~TextEditorOpener() = default;
  virtual bool open(const std::string& path) = 0;
};

struct LocalTime {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

struct ErrorServices {
  // Table engine.
  std::function<std::vector<AreaInfo>()> openTables;
  std::function<void()> closeAllTables;
  std::function<std::vector<std::string>()> tableDrivers;
  // Run-time and GUI kit.
  std::function<std::vector<CallFrame>()> callStack;  // innermost first
  std::function<std::vector<std::string>()> classes;
  std::function<long()> staticVariables;
  std::function<void()> releaseResources;
  std::function<bool()> messageLoopRunning;
  // Machine and clock.
  std::function<MachineInfo()> machineInfo;
  std::function<LocalTime()> now;
  std::function<long()> secondsFromStart;
  std::function<std::string(const LocalTime&)> formatDate;  // unset: dd/mm/yyyy
  // The dialog and the end of the process. exitProcess does not return in the
  // program; a fake that returns lets tests observe the ending.
  std::shared_ptr<ErrorDialogService> dialog;
  std::function<void(int)> exitProcess;
};

class ErrorHandler : public FaultHandler {
 public:
  using PostErrorAction = std::function<void(const std::string& logPath, const FaultRecord&)>;

  explicit ErrorHandler(ErrorServices services);

  FaultAnswer handle(const FaultRecord& fault) override;  // ERRORDIALOG

  // Settings of the log and of the post-error action. Each returns the value
  // held before the call; the value changes only when exactly one argument of
  // the right kind is given (text for the folder and the file name).
  std::string SETERRORPATH(const std::vector<FaultArg>& args = {});
  std::string SETERRORFILENAME(const std::vector<FaultArg>& args = {});
  PostErrorAction SETPOSTERRORACTION(PostErrorAction action = {});

  // Host path the log is written to: the folder and the file name joined,
  // resolved on this machine.
  std::string logPath() const;

 private:
  enum class Phase { Idle, Building, Writing, Dialog, After };
  FaultAnswer endProgram();
  LogInputs gather();

  ErrorServices s_;
  std::string folder_ = ".\\";
  std::string fileName_ = "error.log";
  PostErrorAction postAction_;
  Phase phase_ = Phase::Idle;
  bool ending_ = false;
};

}  // namespace wb
