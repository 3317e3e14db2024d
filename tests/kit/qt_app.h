#pragma once
// One QApplication for the whole test program (offscreen platform).
#include <QApplication>

namespace wb::kit::testing {

inline QApplication& qtApp() {
  static int argc = 1;
  static char name[] = "test_kit";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);  // lives to the end of the run
  return *app;
}

}  // namespace wb::kit::testing
