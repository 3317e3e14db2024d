// A second station for the maintenance tests.
//   maint_holder <table file>             opens the table shared, prints "open", waits for the end
//                                         of its input
//   maint_holder <table file> <record>    also locks the record, prints "locked", and unlocks it
//                                         when a line (or end of input) arrives on stdin
// It ends with the test that started it (support/child_end.h).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "data/dbf/workspace.h"
#include "support/child_end.h"

int main(int argc, char** argv) {
  wbtest::endWithParent();
  if (argc < 2) return 2;
  wb::dbf::Workspace ws;
  if (!ws.open(argv[1], "", false)) {
    std::printf("failed\n");
    std::fflush(stdout);
    return 1;
  }
  if (argc < 3) {
    std::printf("open\n");
    std::fflush(stdout);
    wbtest::waitForEndOfInput(0);
  }
  ws.current().goTo(std::atol(argv[2]));
  if (!ws.current().lockRecord()) {
    std::printf("failed\n");
    std::fflush(stdout);
    return 1;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  char buf[16];
  (void)!std::fgets(buf, sizeof buf, stdin);
  ws.current().unlock();
  std::printf("released\n");
  std::fflush(stdout);
  wbtest::waitForEndOfInput(0);
}
