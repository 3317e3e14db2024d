/*
 * Fills each service left unset in ErrorServices with the real one, then hands the set to a new
 * ErrorHandler. Defaults cover the Qt dialog, the process exit, the message-loop check, the Linux
 * machine figures with the current window as the task, the local clock and a start-time counter.
 */
#include "errors/errorsys.h"

#include <QApplication>
#include <QThread>
#include <QWidget>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "errors/editor_opener.h"
#include "errors/error_dialog.h"
#include "errors/machine_info.h"

namespace wb {

bool qtMessageLoopRunning() {
  return QCoreApplication::instance() != nullptr && QThread::currentThread()->loopLevel() > 0;
}

std::vector<std::string> qtRunningTasks() {
  // A bare QCoreApplication has no widgets, so no task can be named.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return {};
  QWidget* window = QApplication::activeWindow();
  // Falls back to the first visible top-level widget that has a title.
  if (!window || window->windowTitle().isEmpty()) {
    window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && !w->windowTitle().isEmpty()) {
        window = w;
        break;
      }
  }
  if (!window) return {};
  std::string program = QCoreApplication::applicationFilePath().toStdString();
  auto slash = program.rfind('/');
  if (slash != std::string::npos) program.erase(0, slash + 1);
  return {window->windowTitle().toStdString() + ", " + program};
}

void exitProcessNow(int code) {
  std::fflush(nullptr);
  // _Exit skips atexit handlers and static destructors, so buffered output is flushed first.
  std::_Exit(code);
}

std::unique_ptr<ErrorHandler> ERRORSYS(ErrorServices s) {
  if (!s.dialog) s.dialog = std::make_shared<QtErrorDialogService>(std::make_shared<DesktopEditorOpener>());
  if (!s.exitProcess) s.exitProcess = [](int code) { exitProcessNow(code); };
  if (!s.messageLoopRunning) s.messageLoopRunning = qtMessageLoopRunning;
  if (!s.machineInfo)
    s.machineInfo = [] {
      MachineInfo m = linuxMachineInfo("wbkit 0.1 (Qt " QT_VERSION_STR ")");
      m.tasks = qtRunningTasks();
      return m;
    };
  if (!s.now)
    s.now = [] {
      std::time_t t = std::time(nullptr);
      std::tm tm{};
      ::localtime_r(&t, &tm);
      // Converts tm fields, whose years count from 1900 and months from 0, to calendar values.
      return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    };
  if (!s.secondsFromStart) {
    // The start is taken when ERRORSYS runs, so "time from start" counts from the handler's
    // construction.
    auto start = std::chrono::steady_clock::now();
    s.secondsFromStart = [start] {
      return static_cast<long>(
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
    };
  }
  return std::make_unique<ErrorHandler>(std::move(s));
}

}  // namespace wb
