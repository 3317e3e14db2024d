#pragma once
// A second station in a child process that keeps one table open (shared) until
// release() or the end of the test: another open file description of the
// table, in another process, as another station's would be.
// Every wait is bounded (bounded_wait.h): a holder that does not answer fails
// the test naming what was waited for. The child ends itself when the test
// process goes away (its pipe closes, or its parent dies), so no holder
// outlives the test.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "data/dbf/workspace.h"
#include "support/bounded_wait.h"

namespace wbtest {

class TableHolder {
 public:
  explicit TableHolder(const std::string& table) {
    int up[2], down[2];
    if (::pipe(up) != 0) return;
    if (::pipe(down) != 0) {
      ::close(up[0]);
      ::close(up[1]);
      return;
    }
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(1);  // the test ended before we began
      ::close(up[0]);
      ::close(down[1]);
      char c = 'f';
      {
        wb::dbf::Workspace ws;
        if (ws.open(table)) c = 'o';
        (void)!::write(up[1], &c, 1);
        if (c == 'o' && ::read(down[0], &c, 1) == 1) {
          ws.closeAll();
          c = 'c';
          (void)!::write(up[1], &c, 1);
        }
      }
      // Until the test closes its end (or is gone): then this station ends too.
      while (::read(down[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    fromChild_ = up[0];
    toChild_ = down[1];
    char c = 0;
    open_ = pid_ > 0 && readByteWithin(fromChild_, c, "the holding station to open " + table) && c == 'o';
  }
  ~TableHolder() {
    if (toChild_ >= 0) ::close(toChild_);
    toChild_ = -1;
    if (pid_ > 0) waitForChild(pid_, "the holding station to end once the test let go of it", std::chrono::seconds(10));
    if (fromChild_ >= 0) ::close(fromChild_);
    if (toChild_ >= 0) ::close(toChild_);
  }
  TableHolder(const TableHolder&) = delete;
  TableHolder& operator=(const TableHolder&) = delete;

  bool holding() const { return open_; }
  // Closes the table in the other process; true once it has.
  bool release() {
    char c = 'r';
    if (!open_ || ::write(toChild_, &c, 1) != 1 || !readByteWithin(fromChild_, c, "the holding station to close") ||
        c != 'c')
      return false;
    open_ = false;
    return true;
  }

 private:
  pid_t pid_ = -1;
  int fromChild_ = -1, toChild_ = -1;
  bool open_ = false;
};

}  // namespace wbtest
