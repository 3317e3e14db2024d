#pragma once
// Says where a process that a test gave up waiting for is stuck, for the
// failure message: the system call it sits in and the kernel's wait channel
// (from /proc), and its threads' stacks when gdb is installed. A hang that
// shows itself once in hundreds of runs is then diagnosed from that one run.
//
// Guarantees: never throws, never waits more than about 30 s (gdb runs under
// `timeout`), and leaves the process as it was (gdb detaches at its end).
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace wbtest {

inline std::string stuckProcessReport(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  auto firstLine = [](const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
  };
  std::ostringstream out;
  // The first field of `syscall` is the call's number (x86-64: 7 poll,
  // 72 fcntl, 202 futex, 230 clock_nanosleep), then its arguments.
  out << "process " << pid << ": system call [" << firstLine(proc + "/syscall") << "], waiting in ["
      << firstLine(proc + "/wchan") << "]";
  if (::access("/usr/bin/gdb", X_OK) != 0) return out.str();
  const std::string cmd = "timeout 30 /usr/bin/gdb -p " + std::to_string(pid) +
                          " -batch -ex 'thread apply all bt 40' 2>/dev/null | grep -E '^(#|Thread)'";
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    out << "\n";
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out << buf;
    ::pclose(p);
  }
  return out.str();
}

}  // namespace wbtest
