// Linked into every test program: gives each test the build and source
// folders through the environment, however the test is started.
#include <cstdlib>

namespace {
const int kEnvironmentReady = [] {
  ::setenv("WB_SOURCE_DIR", WB_TEST_SOURCE_DIR, 0);
  ::setenv("WB_BIN_DIR", WB_TEST_BIN_DIR, 0);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return 0;
}();
}  // namespace

// fontconfig keeps caches for the life of the process and never frees them;
// the leak checker is told so once, for every test program that draws text.
// Weak, so that a test folder may still give its own list.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
