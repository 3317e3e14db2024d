#pragma once
// What the benchmark programs share: the "name count milliseconds" output
// line, a message service that only reports, and the ticket rows they all
// use, shaped like real tickets (dates scattered over ten years from
// 1 January 2017, so index inserts land all over the tree).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "data/services.h"

namespace wbbench {

// WB_BENCH_SCALE (a fraction) shrinks every count, for quick looks.
inline double scale() {
  const char* s = std::getenv("WB_BENCH_SCALE");
  return s ? std::atof(s) : 1.0;
}

// The folder a benchmark works in: the one given, else a new one in the temp
// folder named after the benchmark and this process.
inline std::filesystem::path workFolder(const char* name, const char* given) {
  if (given) return given;
  return std::filesystem::temp_directory_path() / (std::string(name) + "_" + std::to_string(::getpid()));
}

inline double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// CPU time of the process so far, user and system, in milliseconds.
struct CpuTimes {
  double user = 0, sys = 0;
  static CpuTimes now() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return {u.ru_utime.tv_sec * 1e3 + u.ru_utime.tv_usec / 1e3, u.ru_stime.tv_sec * 1e3 + u.ru_stime.tv_usec / 1e3};
  }
};

inline CpuTimes& cpuMark() {
  static CpuTimes mark = CpuTimes::now();
  return mark;
}

// The start of a timed operation.
inline std::chrono::steady_clock::time_point start() {
  cpuMark() = CpuTimes::now();
  return std::chrono::steady_clock::now();
}

inline void report(const char* name, long count, double ms) {
  std::printf("%s %ld %.0f\n", name, count, ms);
  std::fflush(stdout);
  // WB_BENCH_CPU=1: the user and system time since start(), on stderr.
  if (std::getenv("WB_BENCH_CPU")) {
    const CpuTimes t = CpuTimes::now();
    std::fprintf(stderr, "  %s: user %.0f ms, system %.0f ms\n", name, t.user - cpuMark().user, t.sys - cpuMark().sys);
  }
}

inline void report(const char* name, long count, std::chrono::steady_clock::time_point t0) {
  report(name, count, msSince(t0));
}

// Messages go to stderr: a benchmark has nobody to press OK.
class QuietMessages : public wb::MessageService {
 public:
  void info(const std::string& t, const std::string&) override { std::fprintf(stderr, "info: %s\n", t.c_str()); }
  void alert(const std::string& t, const std::string&) override { std::fprintf(stderr, "alert: %s\n", t.c_str()); }
  bool yesNo(const std::string& t, const std::string&) override {
    std::fprintf(stderr, "question (answered yes): %s\n", t.c_str());
    return true;
  }
};

// "YYYYMMDD" of 1 January 2017 plus each day offset 0..3649.
inline const std::vector<std::string>& dayTexts() {
  static const std::vector<std::string> days = [] {
    std::vector<std::string> out;
    std::tm base{};
    base.tm_year = 117;
    base.tm_mday = 1;
    base.tm_hour = 12;  // noon: no daylight-saving edge can move the day
    for (int d = 0; d < 3650; ++d) {
      std::tm t = base;
      t.tm_mday += d;
      std::mktime(&t);
      char b[48];
      std::snprintf(b, sizeof b, "%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
      out.emplace_back(b);
    }
    return out;
  }();
  return days;
}

inline std::string todayText() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char b[48];
  std::snprintf(b, sizeof b, "%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return b;
}

// Ticket i (from 1): number i in ten digits, day (i × 7919 mod 3650) after
// 1 January 2017, time (i mod 24):(i mod 60):00.
inline long ticketDay(long i) { return static_cast<long>((static_cast<long long>(i) * 7919) % 3650); }
inline std::string ticketDate(long i) { return dayTexts()[static_cast<std::size_t>(ticketDay(i))]; }
inline std::string ticketNumber(long i) {
  char b[32];
  std::snprintf(b, sizeof b, "%010ld", i);
  return b;
}
inline std::string ticketTime(long i) {
  char b[32];
  std::snprintf(b, sizeof b, "%02ld:%02ld:00", i % 24, i % 60);
  return b;
}

}  // namespace wbbench
