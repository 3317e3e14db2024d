// wb-setup: makes a new installation folder for the weighbridge program, or
// brings an existing one up to date.
//
//   wb-setup FOLDER [--admin CODE] [--name NAME] [--company NAME] [--group GROUP]
//            [--password PW] [--demo] [--reset-password CODE]
//
// Without --password the password, when one is needed, is read from
// standard input (not echoed on a terminal). Nothing already in the folder
// is overwritten.
#include <termios.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "installation.h"
#include "kit/command_line.h"

namespace {

// Passed to answerCommandLine and usageError, so the help text and the usage line printed on a
// wrong command line come from here.
constexpr wb::kit::CommandInfo kInfo{
    "wb-setup",
    "usage: wb-setup FOLDER [--admin CODE] [--name NAME] [--company NAME] [--group GROUP]\n"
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
    "  --password it is read from standard input. It is at most six characters.\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"};

// Every option but --demo is marked true, and --demo is also the only one shown without an
// argument in the usage.
constexpr wb::kit::OptionDef kOptions[] = {
    {"--admin", "", true},   {"--name", "", true},     {"--company", "", true},        {"--group", "", true},
    {"--password", "", true}, {"--demo", "", false},   {"--reset-password", "", true},
};

// The prompt goes to standard error, so standard output carries only the report's lines; echo is
// switched off only when standard input is a terminal, and piped input is read as one line with no
// prompt.
std::string readPassword(const std::string& whose) {
  const bool tty = ::isatty(STDIN_FILENO);
  termios saved{};
  if (tty) {
    std::cerr << "Password for " << whose << " (at most 6 characters): " << std::flush;
    ::tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    // Only ECHO is cleared and the other flags stay as they were, so the line is still ended with
    // Enter.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  // At the end of input, or on an empty line, the password returned is empty.
  std::getline(std::cin, line);
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::cerr << "\n";
  }
  // Input written with CR LF endings keeps only the text: "abc\r" becomes "abc".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  // Any number of operands is accepted here so that the check below can say whether the folder is
  // missing or there are too many.
  const wb::kit::CommandLine line = wb::kit::parseCommandLine(argc, argv, kOptions, 0, SIZE_MAX);
  if (auto status = wb::kit::answerCommandLine(line, kInfo)) return *status;
  if (line.operands.size() != 1)
    return wb::kit::usageError(kInfo, line.operands.empty() ? "the installation folder is missing"
                                                           : "takes one installation folder");
  if (line.operands.front().empty()) return wb::kit::usageError(kInfo, "the installation folder is an empty name");

  wb::setup::InstallOptions options;
  options.folder = line.operands.front();
  // Only the options given overwrite a field, so without --admin the code stays "ADMIN".
  for (auto [name, into] : {std::pair{"--admin", &options.adminCode}, {"--name", &options.adminName},
                            {"--company", &options.company}, {"--group", &options.group},
                            {"--reset-password", &options.resetCode}, {"--password", &options.password}})
    if (auto v = line.value(name)) *into = *v;
  options.demo = line.has("--demo");
  // Whether --password was given, not its value, decides below whether to prompt.
  const bool havePassword = line.has("--password");

  // Pictures are drawn without any display.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt gets its own argument list, so it never sees wb-setup's options; the application exists
  // before createInstallation draws the pictures.
  int qargc = 1;
  char name[] = "wb-setup";
  char* qargv[] = {name, nullptr};
  QGuiApplication app(qargc, qargv);

  // The prompt comes only after the command line has been checked, so a usage error never asks for
  // a password.
  if (!havePassword && wb::setup::needsPassword(options))
    options.password = readPassword(options.resetCode.empty() ? "the administrator " + options.adminCode
                                                              : "user " + options.resetCode);
  const wb::setup::InstallReport report = wb::setup::createInstallation(options);
  // Lines starting with "error" go to standard error, the rest to standard output.
  for (const std::string& line : report.lines) (line.rfind("error", 0) == 0 ? std::cerr : std::cout) << line << "\n";
  return report.ok ? 0 : 1;
}
