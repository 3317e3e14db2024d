// The weighbridge station program: the command line, the Qt application, then
// the program from the settings file to shut-down.
//
// The one operand is the settings file. --help and --version are answered,
// and a line that is refused gets its usage message, before any window or
// file is made, so they work without a display. Qt sees no command-line
// option of its own: display settings come from its environment variables.
#include <QApplication>
#include <QIcon>
#include <cstdint>
#include <string>

#include "kit/command_line.h"
#include "program.h"
#include "shell/settings.h"

namespace {

constexpr wb::kit::CommandInfo kInfo{
    "weighbridge",
    "usage: weighbridge [SETTINGS-FILE]\n"
    "Runs a weighbridge station: login, weighing tickets with weights from the\n"
    "indicator, printing, reports and maintenance.\n"
    "  SETTINGS-FILE  the station's settings file (default: KOVRA.INI in the\n"
    "                 current folder; \".ini\" is added to a name without a dot).\n"
    "                 The folders it names are relative to the current folder:\n"
    "                 start the program in the installation folder.\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "Put \"--\" before a settings file whose name begins with \"-\". Display\n"
    "settings come from the environment (DISPLAY, QT_QPA_PLATFORM, QT_SCALE_FACTOR).\n"};

}  // namespace

int main(int argc, char** argv) {
  const wb::kit::CommandLine line = wb::kit::parseCommandLine(argc, argv, {}, 0, SIZE_MAX);
  if (auto status = wb::kit::answerCommandLine(line, kInfo)) return *status;
  if (line.operands.size() > 1)
    return wb::kit::usageError(kInfo, "takes one settings file, not " + std::to_string(line.operands.size()));
  if (!line.operands.empty() && line.operands.front().empty())
    return wb::kit::usageError(kInfo, "the settings file is an empty name");

  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  // The installed menu entry's name and icon, for the desktop's window list.
  QGuiApplication::setDesktopFileName("weighbridge");
  QApplication::setWindowIcon(QIcon::fromTheme("weighbridge"));
  wb::app::Program program;
  const char* settingsArgs[] = {argv[0], line.operands.empty() ? nullptr : line.operands.front().c_str()};
  return program.run(wb::settingsPathFromArgs(line.operands.empty() ? 1 : 2, settingsArgs));
}
