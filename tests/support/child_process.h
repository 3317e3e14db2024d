#pragma once
// A second station for multi-process tests: a program started with its
// standard input and output on pipes, read line by line, killed at the end.
// Every wait on it is bounded: a child silent or running past the limit fails
// the test naming the program, and is killed.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/stuck_process.h"

extern char** environ;

namespace wbtest {

class ChildProcess {
 public:
  // args[0] is the program's path.
  explicit ChildProcess(std::vector<std::string> args) {
    if (!args.empty()) program_ = args[0];
    int out[2], in[2];
    if (::pipe(out) != 0) return;
    if (::pipe(in) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(in[0]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  ~ChildProcess() {
    if (toChild_ >= 0) ::close(toChild_);
    kill();
    if (fromChild_ >= 0) ::close(fromChild_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Next line of its output, without the line end; false at end of output.
  // A child silent for the limit fails the test (naming the program) and is
  // killed, so a stuck station never hangs the suite.
  bool line(std::string& l) {
    for (;;) {
      const auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        return true;
      }
      if (fromChild_ < 0) break;
      pollfd p{fromChild_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(kSilenceLimitMs));
      if (ready == 0) {
        ADD_FAILURE() << program_ << " wrote nothing for " << kSilenceLimitMs / 1000 << " s; killed\n"
                      << stuckProcessReport(pid_);
        kill();
      }
      char chunk[256];
      const ssize_t n = ready > 0 ? ::read(fromChild_, chunk, sizeof chunk) : 0;
      if (n <= 0) {
        ::close(fromChild_);
        fromChild_ = -1;
        break;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    if (buffer_.empty()) return false;
    l = buffer_;  // a last line without its line end
    buffer_.clear();
    return true;
  }
  // Same; empty at end of output.
  std::string line() {
    std::string l;
    return line(l) ? l : std::string();
  }
  // Every remaining line of its output.
  std::vector<std::string> rest() {
    std::vector<std::string> v;
    for (std::string l; line(l);) v.push_back(l);
    return v;
  }
  // Writes a line to its standard input.
  bool send(const std::string& text) {
    const std::string l = text + "\n";
    return toChild_ >= 0 && ::write(toChild_, l.data(), l.size()) == static_cast<ssize_t>(l.size());
  }
  // Its wait status once it has ended; one still running at the limit
  // fails the test, is killed, and gives -1.
  int wait() {
    int st = -1;
    if (pid_ > 0) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSilenceLimitMs);
      int got = 0;
      while ((got = ::waitpid(pid_, &st, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (got == 0) {
        ADD_FAILURE() << program_ << " had not ended after " << kSilenceLimitMs / 1000 << " s; killed\n"
                      << stuckProcessReport(pid_);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &st, 0);
        st = -1;
      }
    }
    pid_ = -1;
    return st;
  }
  // Closes its standard input and waits until it has ended.
  int finish() {
    if (toChild_ >= 0) ::close(toChild_);
    toChild_ = -1;
    return wait();
  }
  void kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);  // SIGKILL cannot be refused: this ends
    }
    pid_ = -1;
  }

 private:
  static constexpr long kSilenceLimitMs = 180000;
  std::string program_;
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string buffer_;
};

}  // namespace wbtest
