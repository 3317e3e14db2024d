#pragma once
// Runs one of the built commands as a process in a folder of the test's own,
// with a time limit: a command that should have answered at once and instead
// waits (for a login, for input) is killed and reported.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <cstdlib>
#include <string>
#include <vector>

namespace wbtest {

// The one Qt application object of the test program (QProcess needs it).
inline QCoreApplication& coreApp() {
  static int argc = 1;
  static char name[] = "commands-test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return *app;
}

inline std::string builtCommand(const std::string& rel) {
  const char* bin = std::getenv("WB_BIN_DIR");
  return std::string(bin ? bin : ".") + "/" + rel;
}

struct CommandRun {
  bool finished = false;  // ended by itself within the limit
  int status = -1;        // exit status; -1 when it crashed or was killed
  std::string out, err;
};

inline CommandRun runCommand(const std::string& program, const std::vector<std::string>& args,
                             const std::string& workDir, QProcessEnvironment env, int limitMs = 30000) {
  QProcess p;
  QStringList list;
  for (const std::string& a : args) list << QString::fromStdString(a);
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(QString::fromStdString(workDir));
  p.start(QString::fromStdString(program), list);
  CommandRun r;
  if (!p.waitForStarted(10000)) return r;
  p.closeWriteChannel();
  r.finished = p.waitForFinished(limitMs);
  if (!r.finished) {
    p.kill();
    p.waitForFinished(5000);
  }
  r.status = r.finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

}  // namespace wbtest
