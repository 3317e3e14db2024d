#include "errors/error_handler.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "data/dbf/paths.h"

namespace wb {

namespace {

// Runs an injected query; a missing one or one that throws gives the empty form.
template <typename T>
T ask(const std::function<T()>& fn, T fallback = T()) {
  if (!fn) return fallback;
  try {
    return fn();
  } catch (...) {
    return fallback;
  }
}

void call(const std::function<void()>& fn) {
  if (!fn) return;
  try {
    fn();
  } catch (...) {
  }
}

std::string twoDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

std::string defaultDate(const LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.day, t.month, t.year);
  return buf;
}

}  // namespace

ErrorHandler::ErrorHandler(ErrorServices services) : s_(std::move(services)) {}

std::string ErrorHandler::SETERRORPATH(const std::vector<FaultArg>& args) {
  std::string old = folder_;
  if (args.size() == 1 && args[0].type == 'C') folder_ = args[0].text;
  return old;
}

std::string ErrorHandler::SETERRORFILENAME(const std::vector<FaultArg>& args) {
  std::string old = fileName_;
  if (args.size() == 1 && args[0].type == 'C') fileName_ = args[0].text;
  return old;
}

ErrorHandler::PostErrorAction ErrorHandler::SETPOSTERRORACTION(PostErrorAction action) {
  PostErrorAction old = postAction_;
  if (action) postAction_ = std::move(action);
  return old;
}

std::string ErrorHandler::logPath() const { return resolvePath(folder_ + fileName_); }

LogInputs ErrorHandler::gather() {
  LogInputs in;
  in.machine = ask(s_.machineInfo);
  LocalTime now = ask(s_.now);
  in.dateText = s_.formatDate ? s_.formatDate(now) : defaultDate(now);
  in.timeText = twoDigits(now.hour) + ":" + twoDigits(now.minute) + ":" + twoDigits(now.second);
  in.secondsFromStart = ask(s_.secondsFromStart, 0L);
  in.frames = ask(s_.callStack);
  in.tableDrivers = ask(s_.tableDrivers, std::vector<std::string>{"DBFNTX"});
  in.areas = ask(s_.openTables);
  in.classes = ask(s_.classes);
  in.staticVariables = ask(s_.staticVariables, 0L);
  return in;
}

FaultAnswer ErrorHandler::handle(const FaultRecord& fault) {
  // The faults the program counts on, settled without a trace.
  if (fault.genCode == gencode::ZeroDiv) return FaultAnswer::Default;
  bool blockedOpen = fault.genCode == gencode::Open &&
                     (fault.osCode == oscode::SharingViolation || fault.osCode == oscode::AccessDenied);
  if ((blockedOpen || fault.genCode == gencode::AppendLock) && fault.canDefault) return FaultAnswer::Default;

  // A fault while the log is written is dropped: the write goes on or
  // fails on its own, and nothing is reported.
  if (phase_ == Phase::Writing) return FaultAnswer::Default;
  // Any other fault inside a run of the handler (a timer firing under the
  // dialog, a failing query, the post-error action) ends the program rather
  // than opening a dialog over a dialog.
  if (phase_ != Phase::Idle) return endProgram();

  struct Reset {
    Phase& phase;
    ~Reset() { phase = Phase::Idle; }
  } reset{phase_};

  // Asked before our dialog runs its own loop.
  bool inLoop = ask(s_.messageLoopRunning, false);

  phase_ = Phase::Building;
  LogInputs in;
  std::string text;
  try {
    in = gather();
    text = buildErrorLog(fault, in);
  } catch (...) {
    text.clear();  // out of memory: no log, the dialog still opens
  }

  std::string path = logPath();
  phase_ = Phase::Writing;
  if (!text.empty()) {
    try {
      writeLogFile(path, text);
    } catch (...) {
    }
  }

  // A warning the engine can go on from (a table it repaired) asks nothing of
  // the operator: it is kept in the log for the supervisor, and work goes on.
  if (fault.severity <= 1 && fault.canDefault) return FaultAnswer::Default;

  phase_ = Phase::Dialog;
  ErrorDialogModel model;
  model.errorLine = errorDescriptionLine(fault);
  model.stackLines = stackCallLines(in.frames);
  model.canRetry = fault.canRetry;
  model.canDefault = fault.canDefault;
  model.logName = fileName_;
  {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    model.logPath = ec ? path : abs.string();
  }
  DialogChoice choice = DialogChoice::None;
  if (s_.dialog) {
    try {
      choice = s_.dialog->show(model);
    } catch (...) {
      choice = DialogChoice::None;
    }
  }

  phase_ = Phase::After;
  if (postAction_) {
    try {
      postAction_(model.logPath, fault);
    } catch (...) {
    }
  }

  switch (choice) {
    case DialogChoice::Retry:
      if (fault.canRetry && inLoop) return FaultAnswer::Retry;
      return endProgram();
    case DialogChoice::Default:
      if (fault.canDefault) return FaultAnswer::Default;
      return endProgram();
    case DialogChoice::Quit:
    case DialogChoice::None:
      break;
  }
  return endProgram();
}

FaultAnswer ErrorHandler::endProgram() {
  // A fault while the tables close comes back here: end at once.
  if (!ending_) {
    ending_ = true;
    call(s_.closeAllTables);
    call(s_.releaseResources);
  }
  if (s_.exitProcess) {
    s_.exitProcess(1);
  } else {
    std::fflush(nullptr);
    std::_Exit(1);
  }
  return FaultAnswer::Default;  // only reached when a test's exitProcess returns
}

}  // namespace wb
