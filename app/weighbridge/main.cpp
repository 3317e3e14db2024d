// The weighbridge station program: the Qt application, then the program from
// the settings file to shut-down.
#include <QApplication>

#include "program.h"
#include "shell/settings.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  wb::app::Program program;
  return program.run(wb::settingsPathFromArgs(argc, const_cast<const char* const*>(argv)));
}
