#pragma once
// One QApplication for the whole test program (offscreen platform).
#include <QApplication>

#include "support/qt_app.h"

namespace wb::kit::testing {

inline QApplication& qtApp() { return wbtest::qtApp(); }

}  // namespace wb::kit::testing
