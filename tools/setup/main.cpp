// wb-setup: makes a new installation folder for the weighbridge program.
//
//   wb-setup <folder> [--admin CODE] [--name NAME] [--password PW] [--demo]
//
// Without --password the password is read from standard input (not echoed
// on a terminal). Nothing already in the folder is overwritten.
#include <termios.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cstdlib>
#include <iostream>
#include <string>

#include "installation.h"

namespace {

int usage() {
  std::cerr << "usage: wb-setup <folder> [--admin CODE] [--name NAME] [--password PW] [--demo]\n"
               "  Makes a new installation: settings file, tables, pictures, starting ticket,\n"
               "  serial and report templates and a first administrator with full\n"
               "  permissions. Without --password the password is read from standard input.\n"
               "  The password is at most six characters. --demo also fills the new code\n"
               "  tables with a few vehicle types, companies, products and transporters.\n";
  return 2;
}

std::string readPassword() {
  const bool tty = ::isatty(STDIN_FILENO);
  termios saved{};
  if (tty) {
    std::cerr << "Password for the administrator (at most 6 characters): " << std::flush;
    ::tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::cerr << "\n";
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  wb::setup::InstallOptions options;
  bool havePassword = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (arg == "--admin") {
      if (!value(options.adminCode)) return usage();
    } else if (arg == "--name") {
      if (!value(options.adminName)) return usage();
    } else if (arg == "--password") {
      if (!value(options.password)) return usage();
      havePassword = true;
    } else if (arg == "--demo") {
      options.demo = true;
    } else if (arg == "-h" || arg == "--help") {
      usage();
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      return usage();
    } else if (options.folder.empty()) {
      options.folder = arg;
    } else {
      return usage();
    }
  }
  if (options.folder.empty()) return usage();

  // Pictures are drawn without any display.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qargc = 1;
  char name[] = "wb-setup";
  char* qargv[] = {name, nullptr};
  QGuiApplication app(qargc, qargv);

  if (!havePassword) options.password = readPassword();
  const wb::setup::InstallReport report = wb::setup::createInstallation(options);
  for (const std::string& line : report.lines) (line.rfind("error", 0) == 0 ? std::cerr : std::cout) << line << "\n";
  return report.ok ? 0 : 1;
}
