// Linked into every test program: gives each test the build and source
// folders through the environment, however the test is started; a test
// program started as another station of a test (self_station.h) ends when
// the process that started it does.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>

namespace {
const int kEnvironmentReady = [] {
  ::setenv("WB_SOURCE_DIR", WB_TEST_SOURCE_DIR, 0);
  ::setenv("WB_BIN_DIR", WB_TEST_BIN_DIR, 0);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (const char* parent = std::getenv("WB_END_WITH_PARENT")) {
    const long started = std::strtol(parent, nullptr, 10);
    ::unsetenv("WB_END_WITH_PARENT");  // not handed on to what this one starts
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != started) ::_exit(1);  // the test ended before this one began
  }
  return 0;
}();
}  // namespace

// fontconfig keeps caches for the life of the process and never frees them;
// the leak checker is told so once, for every test program that draws text.
// Weak, so that a test folder may still give its own list.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
