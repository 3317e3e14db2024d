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
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "support/stuck_process.h"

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
  ADD_FAILURE() << stuckProcessReport(pid);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

// Bounds a call made on the test's own thread that could wait for ever (an
// operation meeting another station's lock, a thread's join): from its
// construction to its end a watcher waits; at the limit it says what was
// waited for, and, since the call cannot be stopped, ends the test program
// with a failing status (the runner reports the test failed), where the call
// would hang until the runner's own time-out. Children of the test die with
// it (child_end.h).
class Deadline {
 public:
  explicit Deadline(std::string what, std::chrono::milliseconds limit = kWaitLimit)
      : watcher_([this, what = std::move(what), limit, test = currentTest()] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (ended_.wait_for(lock, limit, [this] { return over_; })) return;
          std::fprintf(stderr, "\nFailure in %s\ngave up after %lld ms waiting for %s; it cannot be stopped, so the test ends here\n",
                       test.c_str(), static_cast<long long>(limit.count()), what.c_str());
          std::fflush(stdout);
          std::fflush(stderr);
          std::_Exit(1);
        }) {}
  ~Deadline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      over_ = true;
    }
    ended_.notify_all();
    watcher_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  static std::string currentTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? std::string(info->test_suite_name()) + "." + info->name() : "a test";
  }
  std::mutex mutex_;
  std::condition_variable ended_;
  bool over_ = false;
  std::thread watcher_;  // last: it starts once the members above are made
};

// Runs `work` within the limit, bounded as Deadline says.
inline void runWithin(const std::function<void()>& work, const std::string& what,
                      std::chrono::milliseconds limit = kWaitLimit) {
  Deadline deadline(what, limit);
  work();
}

// Joins `t` within the limit, bounded as Deadline says.
inline void joinWithin(std::thread& t, const std::string& what, std::chrono::milliseconds limit = kWaitLimit) {
  Deadline deadline(what, limit);
  t.join();
}

}  // namespace wbtest
