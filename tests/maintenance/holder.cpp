// A second station: opens one table shared, prints "open" and waits to be
// killed, so that the tests can see exclusive work refused while it runs.
//   maint_holder <table file>
#include <unistd.h>

#include <cstdio>

#include "data/dbf/workspace.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  wb::dbf::Workspace ws;
  if (!ws.open(argv[1], "", false)) {
    std::printf("failed\n");
    std::fflush(stdout);
    return 1;
  }
  std::printf("open\n");
  std::fflush(stdout);
  for (;;) ::pause();
}
