#pragma once
// Waits for tests that always end: each has a limit, and a wait that reaches
// it fails the test with a message naming what it waited for, instead of
// hanging the suite until the runner kills it. The limits are generous (a
// busy machine is slow, not stuck); only a fault reaches them.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace wbtest {

inline constexpr std::chrono::seconds kWaitLimit{60};

// Polls `ready` every millisecond until it holds or `limit` has passed; a
// wait that ends at the limit fails the test naming `what`.
inline bool waitUntil(const std::function<bool()>& ready, const std::string& what,
                      std::chrono::milliseconds limit = kWaitLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= end) {
      ADD_FAILURE() << "gave up after " << limit.count() << " ms waiting for " << what;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Reads one byte from `fd` within the limit; fails the test naming `what`
// when nothing comes (or the other end closed).
inline bool readByteWithin(int fd, char& c, const std::string& what, std::chrono::milliseconds limit = kWaitLimit) {
  pollfd p{fd, POLLIN, 0};
  const int n = ::poll(&p, 1, static_cast<int>(limit.count()));
  if (n == 1 && ::read(fd, &c, 1) == 1) return true;
  ADD_FAILURE() << (n == 0 ? "gave up after " + std::to_string(limit.count()) + " ms waiting for " : "no ") << what;
  return false;
}

// Waits for child `pid` to end and gives its wait status; a child still
// running at the limit is killed, the test fails naming `what`, and -1 is
// given.
inline int waitForChild(pid_t pid, const std::string& what, std::chrono::milliseconds limit = kWaitLimit) {
  int status = -1;
  const bool ended = waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, what, limit);
  if (ended) return status;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

}  // namespace wbtest
