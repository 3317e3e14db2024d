#pragma once
// A second station for multi-process tests: a program started with its
// standard input and output on pipes, read line by line, killed at the end.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace wbtest {

class ChildProcess {
 public:
  // args[0] is the program's path.
  explicit ChildProcess(std::vector<std::string> args) {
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
    fromChild_ = ::fdopen(out[0], "r");
  }
  ~ChildProcess() {
    if (toChild_ >= 0) ::close(toChild_);
    kill();
    if (fromChild_) std::fclose(fromChild_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Next line of its output, without the line end; false at end of output.
  bool line(std::string& l) {
    char buf[256];
    if (!fromChild_ || !std::fgets(buf, sizeof buf, fromChild_)) return false;
    l = buf;
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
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
  // Its wait status once it has ended.
  int wait() {
    int st = -1;
    if (pid_ > 0) ::waitpid(pid_, &st, 0);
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
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    wait();
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  FILE* fromChild_ = nullptr;
};

}  // namespace wbtest
