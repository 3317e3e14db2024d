#pragma once
// Another station for a multi-process test, made of the test program itself:
// it is started again with a gtest filter that picks a helper test (the
// station's body, skipped unless its environment names its work) and with
// variables that tell it its folder and name.
//
// Guarantees: the station ends when the test process that started it ends
// (WB_END_WITH_PARENT, read by test_env.cpp: the kernel kills it when its
// parent dies); -1 when it cannot be started.
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace wbtest {

inline pid_t startSelf(const std::string& filter, const std::vector<std::string>& environment) {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return -1;
  exe[n] = 0;
  std::vector<std::string> args = {exe, "--gtest_filter=" + filter};
  std::vector<std::string> env = environment;
  env.push_back("WB_END_WITH_PARENT=" + std::to_string(::getpid()));
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, exe, nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

}  // namespace wbtest
