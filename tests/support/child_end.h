#pragma once
// For the child programs of tests (a second station, a holder of a table):
// a child never outlives the test that started it. It asks the kernel to
// kill it when its parent dies, and it waits for the end of its standard
// input (a pipe from the test) instead of waiting for ever, so a test that
// ends, fails or is killed takes its children with it.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace wbtest {

// Call first in main(): SIGKILL when the parent dies; ends at once when the
// parent is already gone (the child was adopted before it got here).
inline void endWithParent() {
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (parent == 1 || ::getppid() != parent) ::_exit(1);
}

// Waits until the test closes this program's standard input (or is gone),
// then ends the program with `status`.
[[noreturn]] inline void waitForEndOfInput(int status = 0) {
  char buf[64];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  ::_exit(status);
}

}  // namespace wbtest
