// wb-setup: makes a new installation folder for the weighbridge program, or
// brings an existing one up to date.
//
//   wb-setup <folder> [--admin CODE] [--name NAME] [--company NAME] [--group GROUP]
//            [--password PW] [--demo] [--reset-password CODE]
//
// Without --password the password, when one is needed, is read from
// standard input (not echoed on a terminal). Nothing already in the folder
// is overwritten.
#include <termios.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cstdlib>
#include <iostream>
#include <string>

#include "installation.h"

namespace {

int usage() {
  std::cerr << "usage: wb-setup <folder> [--admin CODE] [--name NAME] [--company NAME] [--group GROUP]\n"
               "                [--password PW] [--demo] [--reset-password CODE]\n"
               "  Makes a new installation: settings file, tables, pictures, starting ticket,\n"
               "  serial and report templates and a first administrator CODE (default ADMIN,\n"
               "  named NAME) with full permissions. --company sets the company name shown in\n"
               "  the window title. --demo also fills the new code tables with a few vehicle\n"
               "  types, companies, products and transporters.\n"
               "  Everything made belongs to GROUP (default: your own group) and only that\n"
               "  group may read it: folders 2770, files 0660. Give the stations' users that\n"
               "  group.\n"
               "  On an existing installation it makes what is missing and adds to the tables\n"
               "  of an older program the fields they lack, keeping every row; no station may\n"
               "  have the program open meanwhile. --reset-password CODE sets the password of\n"
               "  user CODE.\n"
               "  A password is needed for a new user table and for --reset-password; without\n"
               "  --password it is read from standard input. It is at most six characters.\n";
  return 2;
}

std::string readPassword(const std::string& whose) {
  const bool tty = ::isatty(STDIN_FILENO);
  termios saved{};
  if (tty) {
    std::cerr << "Password for " << whose << " (at most 6 characters): " << std::flush;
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
    } else if (arg == "--company") {
      if (!value(options.company)) return usage();
    } else if (arg == "--group") {
      if (!value(options.group)) return usage();
    } else if (arg == "--reset-password") {
      if (!value(options.resetCode)) return usage();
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

  if (!havePassword && wb::setup::needsPassword(options))
    options.password = readPassword(options.resetCode.empty() ? "the administrator " + options.adminCode
                                                              : "user " + options.resetCode);
  const wb::setup::InstallReport report = wb::setup::createInstallation(options);
  for (const std::string& line : report.lines) (line.rfind("error", 0) == 0 ? std::cerr : std::cout) << line << "\n";
  return report.ok ? 0 : 1;
}
