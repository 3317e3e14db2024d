// A second station on the user table for the two-process tests.
//   codes_station hold <folder> <code>            lock the user's row, print "locked", hold it
//                                                 until the test closes our input or is gone
//   codes_station trustee <folder> <code> <text>  store TRUSTEE of the user's row, print "done"
#include <unistd.h>

#include <cstdio>
#include <string>

#include "data/runtime.h"
#include "kit/fakes.h"
#include "support/child_end.h"

using namespace wb;

int main(int argc, char** argv) {
  wbtest::endWithParent();
  if (argc < 4) return 2;
  const std::string cmd = argv[1], folder = argv[2];
  std::string code = argv[3];
  code.resize(10, ' ');
  kit::FakeMessageService messages;
  Runtime rt(messages);
  rt.vars().declarePublic("CDRV1", Value(folder));
  if (!rt.access().OPEN(folder, "Userlist", "code", false, "Userlist", "Userlist")) return 3;
  dbf::Area& a = rt.tables().current();
  if (!a.seekBytes(code)) return 4;
  if (!rt.access().REC_LOCK(0)) return 5;
  if (cmd == "hold") {
    std::printf("locked\n");
    std::fflush(stdout);
    wbtest::waitForEndOfInput();
  }
  if (cmd == "trustee" && argc > 4) {
    a.putChar(a.fieldIndex("TRUSTEE"), argv[4]);
    a.commit();
    a.unlock();
    std::printf("done\n");
    return 0;
  }
  return 2;
}
