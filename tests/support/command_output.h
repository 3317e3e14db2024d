#pragma once
// The standard output of a shell command a test reads (pdftotext, an
// independent reader of the tables), with a bound: the command runs under
// timeout(1), and one that does not end within the limit, or ends with a
// failing status, fails the test naming the command instead of hanging it or
// passing its missing output off as empty.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace wbtest {

inline std::string commandOutput(const std::string& command, int limitSeconds = 60) {
  FILE* p = ::popen(("timeout " + std::to_string(limitSeconds) + " " + command).c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "could not start: " << command;
    return {};
  }
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = ::pclose(p);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const int code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 124)
      ADD_FAILURE() << "gave up after " << limitSeconds << " s waiting for: " << command;
    else
      ADD_FAILURE() << "ended with status " << code << ": " << command;
  }
  return out;
}

}  // namespace wbtest
