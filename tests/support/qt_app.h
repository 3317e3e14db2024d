#pragma once
// One QApplication for a whole test program, on the offscreen platform; it
// lives to the end of the run.
#include <QApplication>

namespace wbtest {

inline QApplication& qtApp() {
  static int argc = 1;
  static char name[] = "weighbridge-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace wbtest
