// Start-up and login costs. One line per operation: name, count, milliseconds.
// - A first start (no settings file) against a second start (every key in
//   the file), and the settings file written one key at a time for
//   comparison.
// - A refused login for a known code (wrong password), for an unknown code
//   and for a user without a password, on a real user table with a password
//   of the program's own cost; then the same on the thread's processor time,
//   with the spread between the kinds in per cent.
// The folder is a temporary folder unless one is given as the argument
// (a network folder, say).
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "data/runtime.h"
#include "shell/ini.h"
#include "shell/login.h"
#include "shell/memvars_sink.h"
#include "shell/password.h"
#include "shell/settings.h"
#include "shell/user_table.h"

namespace {

namespace fs = std::filesystem;

struct QuietMessages : wb::MessageService {
  void info(const std::string&, const std::string&) override {}
  void alert(const std::string&, const std::string&) override {}
  bool yesNo(const std::string&, const std::string&) override { return false; }
};

void report(const char* name, long count, const std::function<void(long)>& fn) {
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) fn(i);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-40s %6ld %10.1f ms  (%.1f ms each)\n", name, count, ms, ms / static_cast<double>(count));
}

}  // namespace

int main(int argc, char** argv) {
  std::string base;
  if (argc > 1) {
    base = argv[1];
  } else {
    std::string tmpl = (fs::temp_directory_path() / "shell_bench_XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    base = tmpl;
  }
  const long starts = 20;
  report("settings first start", starts, [&](long i) {
    wb::MapVars vars;
    wb::loadSettings(base + "/first" + std::to_string(i) + ".ini", vars);
  });
  report("settings second start", starts, [&](long i) {
    wb::MapVars vars;
    wb::loadSettings(base + "/first" + std::to_string(i) + ".ini", vars);
  });
  report("settings written one key at a time", 3, [&](long i) {
    wb::IniFile ini(base + "/bykey" + std::to_string(i) + ".ini");
    for (const wb::KeyDef& k : wb::settingKeys()) ini.write(k.section, k.key, k.builtin);
  });

  QuietMessages messages;
  wb::Runtime rt(messages);
  wb::MemVarsSink vars(rt.vars());
  vars.setText("CDRV1", base + "/");
  auto& ws = rt.tables();
  if (!ws.createTable(base + "/Userlist", {{"CODE", 'C', 10, 0},
                                           {"NAME", 'C', 60, 0},
                                           {"PASS_W", 'C', 6, 0},
                                           {"TRUSTEE", 'C', 42, 0},
                                           {"PASS_H", 'C', wb::kPassHashWidth, 0}}) ||
      !ws.open(base + "/Userlist", "U", true))
    return 1;
  auto stored = wb::makeStoredPassword("secret");
  wb::dbf::Area& a = ws.current();
  if (!stored || !a.append() || !a.putChar(a.fieldIndex("CODE"), "AB") ||
      !a.putChar(a.fieldIndex("PASS_W"), stored->passW) || !a.putChar(a.fieldIndex("PASS_H"), stored->passH) ||
      !a.commit() || !a.append() || !a.putChar(a.fieldIndex("CODE"), "NOPW") || !a.commit())
    return 1;
  ws.closeAll();
  wb::TableUserDirectory users(rt);
  wb::Login login(users, vars);
  const long tries = 10;
  for (int round = 0; round < 2; ++round) {
    report("login refused, known code", tries, [&](long) { login.USERCHK("AB    ", "WRONG "); });
    report("login refused, unknown code", tries, [&](long) { login.USERCHK("ZZ    ", "WRONG "); });
    report("login refused, user without password", tries, [&](long) { login.USERCHK("NOPW  ", "WRONG "); });
  }
  // The same refusals on the processor time of this thread (other programs
  // on the machine do not count), each kind timed in turns, the shortest of
  // nine kept: the spread is what an observer could learn from the answer's
  // time. The tests show the work is the same without a clock.
  auto cpuMs = [] {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  };
  auto timed = [&](const char* code) {
    const double start = cpuMs();
    login.USERCHK(code, "WRONG ");
    return cpuMs() - start;
  };
  double known = 1e300, unknown = 1e300, blank = 1e300;
  for (int round = 0; round < 9; ++round) {
    known = std::min(known, timed("AB    "));
    unknown = std::min(unknown, timed("ZZ    "));
    blank = std::min(blank, timed("NOPW  "));
  }
  const double spread = 100 * std::max(std::fabs(unknown - known), std::fabs(blank - known)) / known;
  std::printf("login refusal, processor time: known code %.1f ms, unknown code %.1f ms, user without password %.1f ms"
              " (spread %.1f %%)\n",
              known, unknown, blank, spread);
  if (argc <= 1) fs::remove_all(base);
  return 0;
}
