/*
 * Builds paths to the built executables and runs a program under QProcess with a given standard
 * input, folder and environment, gathering its exit code and both outputs; a program still running
 * after 120 s is killed and reported as a test failure.
 */
#pragma once
// Running the program's own executables and the system tools from tests.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace wb::shelltest {

inline std::string binPath(const std::string& rel) {
  const char* bin = std::getenv("WB_BIN_DIR");
  // With WB_BIN_DIR unset the path is relative to the current folder, as "./tools/setup/wb-setup".
  return std::string(bin ? bin : ".") + "/" + rel;
}

inline bool executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

struct RunResult {
  int exitCode = -1;  // -1: not started, crashed, or killed at the time limit
  bool finished = false;
  std::string out, err;
};

// The environment is taken by value, so adding ASAN_OPTIONS leaves the caller's copy as it was.
inline RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& input = "", const std::string& workDir = "",
                            QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  QStringList list;
  for (const std::string& a : args) list << QString::fromStdString(a);
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  p.setProcessEnvironment(env);
  if (!workDir.empty()) p.setWorkingDirectory(QString::fromStdString(workDir));
  p.start(QString::fromStdString(program), list);
  RunResult r;
  if (!p.waitForStarted(30000)) {
    r.err = program + " could not be started";
    return r;
  }
  // All input is written at once and the channel closed, so a program reading standard input sees
  // its end; empty input only closes it.
  p.write(input.data(), static_cast<qint64>(input.size()));
  p.closeWriteChannel();
  r.finished = p.waitForFinished(120000);
  if (!r.finished) {  // a hung program is a failure, never a normal exit
    p.kill();
    p.waitForFinished(5000);
  }
  // A crash or a kill gives -1 even when QProcess holds some exit code.
  r.exitCode = r.finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  if (!r.finished) {
    r.err += "\n[" + program + " did not end within 120 s and was killed]";
    ADD_FAILURE() << program << " did not end within 120 s";
  }
  return r;
}

}  // namespace wb::shelltest
