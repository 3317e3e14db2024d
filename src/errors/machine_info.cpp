/*
 * Gathers the error log's machine figures on Linux: the program file via readlink and stat, the
 * kernel via uname, the CPU and memory from /proc text files. The small parsers work on whole file
 * texts, so they can be fed sample text. A figure that cannot be read keeps its MachineInfo
 * default.
 */
#include "errors/machine_info.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace wb {

namespace {

// A missing or unreadable file gives an empty string, which the parsers then treat as absent
// fields.
std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

// Returns the value of the first line whose trimmed text before the first colon equals `key`, e.g.
// "model name\t: X" gives "X"; empty when no line matches.
std::string procField(const std::string& procText, const std::string& key) {
  std::istringstream in(procText);
  std::string line;
  while (std::getline(in, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (trim(line.substr(0, colon)) == key) return trim(line.substr(colon + 1));
  }
  return {};
}

long long procKilobytes(const std::string& procText, const std::string& key) {
  std::string v = procField(procText, key);
  if (v.empty()) return -1;
  char* end = nullptr;
  // strtoll stops at the blank before the unit, so "16318496 kB" gives 16318496; no leading digits
  // gives -1.
  long long n = std::strtoll(v.c_str(), &end, 10);
  return end == v.c_str() ? -1 : n;
}

// Reads up to three dot-separated numbers and stops at the first non-number: "6.5.0-14-generic"
// gives 6, 5, 0, and missing parts stay 0.
void parseKernelRelease(const std::string& release, int& major, int& minor, long& build) {
  major = minor = 0;
  build = 0;
  long parts[3] = {0, 0, 0};
  const char* p = release.c_str();
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    long n = std::strtol(p, &end, 10);
    if (end == p) break;
    parts[i] = n;
    p = end;
    if (*p != '.') break;
    ++p;
  }
  major = static_cast<int>(parts[0]);
  minor = static_cast<int>(parts[1]);
  build = parts[2];
}

std::string compilerVersionText() {
  std::string text;
#if defined(__clang__)
  text = "Clang " __clang_version__;
#elif defined(__GNUC__)
  text = "GCC " __VERSION__;
#else
  text = "C++ compiler";
#endif
  // __cplusplus is yyyymm, so 201703 becomes 2017, then 17, giving "(C++17)".
  text += " (C++" + std::to_string(__cplusplus / 100 % 100) + ")";
  return text;
}

MachineInfo linuxMachineInfo(const std::string& kitVersion) {
  MachineInfo m;
  m.bits = static_cast<int>(sizeof(void*) * 8);
  char exe[4096];
  // readlink does not add a terminator, so the path is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    m.programPath.assign(exe, static_cast<std::size_t>(n));
    struct stat st {};
    if (::stat(m.programPath.c_str(), &st) == 0) m.programSize = static_cast<std::uint64_t>(st.st_size);
  }
  m.compilerVersion = compilerVersionText();
  m.kitVersion = kitVersion;

  struct utsname u {};
  if (::uname(&u) == 0) {
    parseKernelRelease(u.release, m.osMajor, m.osMinor, m.osBuild);
    m.servicePack = std::string(u.sysname) + " " + u.release + " " + u.machine;
  }

  std::string cpu = readFile("/proc/cpuinfo");
  m.cpuName = procField(cpu, "model name");
  // strtol reads up to the decimal point, so "2400.000" gives 2400; no field gives 0.
  m.cpuMhz = std::strtol(procField(cpu, "cpu MHz").c_str(), nullptr, 10);

  long long total = procKilobytes(readFile("/proc/meminfo"), "MemTotal");
  // /proc gives kilobytes; a missing or zero figure leaves the byte count at 0.
  if (total > 0) m.totalMemory = static_cast<std::uint64_t>(total) * 1024;
  std::string status = readFile("/proc/self/status");
  long long rss = procKilobytes(status, "VmRSS");
  long long hwm = procKilobytes(status, "VmHWM");
  if (rss > 0) m.memoryInUse = static_cast<std::uint64_t>(rss) * 1024;
  if (hwm > 0) m.memoryHighest = static_cast<std::uint64_t>(hwm) * 1024;
  return m;
}

}  // namespace wb
