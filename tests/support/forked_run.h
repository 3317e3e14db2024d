#pragma once
// Runs a piece of a test in a forked child process: the child gets a pipe to
// write what it saw and ends with _exit (no destructor of the test runs in
// it); the parent collects what it wrote and how it ended.
//
// Guarantees:
// - Every wait is bounded: a child still running at the limit is killed and
//   the test fails naming `what`; the result then says timedOut.
// - A child never outlives the test: it is killed when the parent dies.
// - `started` (when given) is called in the parent once the child has begun
//   its work, with the child's pid (to kill it at a chosen moment, say).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "support/stuck_process.h"

namespace wbtest {

struct ForkedRun {
  std::string output;   // what the child wrote to its pipe
  int status = -1;      // its wait status
  bool timedOut = false;
  bool signaled() const { return !timedOut && WIFSIGNALED(status); }
  bool exitedZero() const { return !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

inline ForkedRun runForked(const std::function<void(int out)>& child, const std::string& what,
                           const std::function<void(pid_t)>& started = {},
                           std::chrono::milliseconds limit = std::chrono::seconds(120)) {
  ForkedRun r;
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "no pipe for " << what;
    return r;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "no child process for " << what;
    ::close(fds[0]);
    ::close(fds[1]);
    return r;
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    ::close(fds[0]);
    const char begun = 'b';
    if (::write(fds[1], &begun, 1) != 1) ::_exit(1);
    child(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  const auto end = std::chrono::steady_clock::now() + limit;
  bool begun = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      r.timedOut = true;
      break;
    }
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    std::size_t from = 0;
    if (!begun) {
      begun = true;
      from = 1;
      if (started) started(pid);
    }
    r.output.append(buf + from, static_cast<std::size_t>(n) - from);
  }
  ::close(fds[0]);
  if (r.timedOut) {
    const std::string where = stuckProcessReport(pid);
    ::kill(pid, SIGKILL);
    ADD_FAILURE() << "gave up after " << limit.count() << " ms waiting for " << what << "; killed it\n" << where;
  }
  // The pipe is closed once the child has ended (or it closed it itself):
  // the wait that follows is short, and bounded all the same.
  const auto waitEnd = std::chrono::steady_clock::now() + limit;
  int got = 0;
  while ((got = ::waitpid(pid, &r.status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < waitEnd)
    ::usleep(1000);
  if (got == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &r.status, 0);
    r.timedOut = true;
    ADD_FAILURE() << what << " had not ended " << limit.count() << " ms after closing its output; killed it";
  }
  return r;
}

// Writes all of `text` to `fd` (from a child, before it ends).
inline void writeAll(int fd, const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

}  // namespace wbtest
