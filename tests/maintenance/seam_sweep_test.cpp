// The fault and kill sweeps of every maintenance operation on the engine's
// file-system seam (see sweep.h): a clean run counts the operation's calls N;
// then the k-th call fails (ENOSPC, EIO, EACCES or EROFS in turn) in a child
// process, and in another the process is killed just before its k-th call
// that changes a file. With WB_SEAM_SWEEP=1 that is every k = 1..N or, for
// long operations, a spread of kPoints of them; otherwise a sample of
// kSample points, so the sweep runs in the suite in a few seconds a case.
// The points are evenly spaced from a seeded start (the seed is printed;
// WB_TEST_SEED replays it; the suite's sample has a fixed seed; WB_SEAM_POINTS
// names points to replay alone). N, the points tried, the seed and the points
// that failed (with the file calls that led to the first ones) are printed.
#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <random>

#include "support/call_trace.h"
#include "sweep.h"

#if __has_include("data/dbf/io_faults.h")
#include "data/dbf/io_faults.h"

using namespace wbtest;
using wb::dbf::IoCall;
using wb::dbf::IoFault;
using wb::dbf::IoFaults;

namespace {

constexpr long kPoints = 100;            // the whole sweep: at most this many points per case
constexpr long kSample = 4;              // the suite's sample: this many points per case
constexpr std::size_t kMostFailing = 5;  // a case stops after this many failing points

// The sample in the suite is always the same one unless WB_TEST_SEED picks
// another, so that the suite's outcome does not depend on the draw; the
// whole sweep draws its start anew.
constexpr unsigned kSampleSeed = 1;

bool wholeSweep() {
  const char* on = std::getenv("WB_SEAM_SWEEP");
  return on && *on && std::string(on) != "0";
}

unsigned seedFromEnvironment() {
  const char* given = std::getenv("WB_TEST_SEED");
  if (given && *given) return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
  return wholeSweep() ? std::random_device{}() : kSampleSeed;
}

class SeamSweep : public SweepTest {
 protected:
  // Every k of 1..n, or `most` evenly spaced ones from a seeded start;
  // WB_SEAM_POINTS="75,287" replays those points alone.
  static std::vector<long> points(long n, unsigned seed) {
    const long most = whole() ? kPoints : kSample;
    std::vector<long> at;
    if (const char* chosen = std::getenv("WB_SEAM_POINTS"); chosen && *chosen) {
      for (const char* p = chosen; *p;) {
        char* end = nullptr;
        const long k = std::strtol(p, &end, 10);
        if (end == p) break;
        if (k >= 1 && k <= n) at.push_back(k);
        p = *end ? end + 1 : end;
      }
      return at;
    }
    if (n <= most) {
      for (long k = 1; k <= n; ++k) at.push_back(k);
      return at;
    }
    std::mt19937 rng(seed);
    const double step = static_cast<double>(n) / most;
    const double start = std::uniform_real_distribution<double>(0, step)(rng);
    for (long i = 0; i < most; ++i) at.push_back(1 + static_cast<long>(start + i * step));
    return at;
  }

  static int failureParts() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  }
  static std::string listed(const std::vector<long>& failedAt) {
    if (failedAt.empty()) return "";
    std::string s = "; failed at";
    for (long k : failedAt) s += " " + std::to_string(k);
    return s + (failedAt.size() >= kMostFailing ? " (stopped there)" : "");
  }

  static IoFault plan(long k, IoFault::Action action, int error) {
    IoFault f;
    f.anyCall = action == IoFault::Fail;
    f.at = k;
    f.action = action;
    f.error = error;
    return f;
  }

  // Runs a case that failed once more with every file call written down,
  // and prints the last calls before the fault or kill.
  void showCalls(const Operation& op, const Injection& inject, int error = 0) {
    const std::string file = dir.str() + "_calls";
    const Injection traced = [&](const std::function<void()>& run) {
      inject([&] {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        wb::dbf::FileSystem& below = wb::dbf::fileSystem();
        wbtest::CallTrace trace(below, fd);
        wb::dbf::installFileSystem(&trace);
        run();
        wb::dbf::installFileSystem(&below);
        ::close(fd);
      });
    };
    resetToSaved();  // the installation as begin() saved it
    bool killed = false;
    runInChild(op, traced, &killed);
    // The calls around the first that failed, or the last ones before the kill.
    std::ifstream in(file);
    std::deque<std::string> last;
    int after = -1;
    for (std::string l; std::getline(in, l) && after != 0;) {
      if (l.empty()) continue;
      last.push_back(l);
      if (after > 0) --after;
      if (after < 0 && error && l.find(" -> errno " + std::to_string(error)) != std::string::npos) after = 5;
      if (last.size() > 16) last.pop_front();
    }
    std::printf("The last file calls of that run%s:\n", killed ? " (it was killed at the last)" : "");
    for (const std::string& l : last) std::printf("  %s\n", l.c_str());
    std::remove(file.c_str());
  }

  // The whole sweep, or the suite's sample.
  static bool whole() { return wholeSweep(); }

  void failures(const Operation& op) {
    long n = 0;
    begin(op, [&](const std::function<void()>& run) {
      IoFaults counting;
      run();
      n = counting.total();
    });
    if (HasFatalFailure()) return;
    const unsigned seed = seedFromEnvironment();
    const std::vector<long> at = points(n, seed);
    static constexpr int kErrors[] = {ENOSPC, EIO, EACCES, EROFS};
    std::vector<long> failedAt;
    for (std::size_t i = 0; i < at.size() && failedAt.size() < kMostFailing; ++i) {
      const int error = kErrors[i % 4];
      const std::string when = std::string(op.name) + ": call " + std::to_string(at[i]) + " of " + std::to_string(n) +
                               " fails with errno " + std::to_string(error) + " (WB_TEST_SEED=" + std::to_string(seed) + ")";
      const Injection inject = [k = at[i], error](const std::function<void()>& run) {
        IoFaults faults({plan(k, IoFault::Fail, error)});
        run();
      };
      const int partsBefore = failureParts();
      failureCase(op, when, inject);
      if (failureParts() > partsBefore) {
        failedAt.push_back(at[i]);
        showCalls(op, inject, error);
      }
    }
    std::printf("%s: %zu failures of its %ld calls (WB_TEST_SEED=%u)%s\n", op.name, at.size(), n, seed,
                listed(failedAt).c_str());
  }

  void kills(const Operation& op) {
    // Kills before the calls that change what another process finds: a kill
    // before any other call leaves what a kill before the next of these does.
    long n = 0;
    begin(op, [&](const std::function<void()>& run) {
      IoFaults counting;
      run();
      for (int c = 0; c < wb::dbf::kIoCallKinds; ++c)
        if (wb::dbf::changesFiles(static_cast<IoCall>(c))) n += counting.count(static_cast<IoCall>(c));
    });
    if (HasFatalFailure()) return;
    const unsigned seed = seedFromEnvironment();
    const std::vector<long> at = points(n, seed);
    std::vector<long> failedAt;
    for (std::size_t i = 0; i < at.size() && failedAt.size() < kMostFailing; ++i) {
      const std::string when = std::string(op.name) + ": killed before its change " + std::to_string(at[i]) + " of " +
                               std::to_string(n) + " (WB_TEST_SEED=" + std::to_string(seed) + ")";
      const Injection inject = [k = at[i]](const std::function<void()>& run) {
        IoFaults faults({wb::dbf::killAtAnyChange(k)});
        run();
      };
      const int partsBefore = failureParts();
      killCase(op, when, inject);
      if (failureParts() > partsBefore) {
        failedAt.push_back(at[i]);
        showCalls(op, inject);
      }
    }
    std::printf("%s: %zu kills among its %ld calls that change files (WB_TEST_SEED=%u)%s\n", op.name, at.size(), n,
                seed, listed(failedAt).c_str());
  }
};

TEST_F(SeamSweep, IndexRebuildingFailures) { failures(rebuild()); }
TEST_F(SeamSweep, IndexRebuildingKills) { kills(rebuild()); }
TEST_F(SeamSweep, WeighingBackupFailures) { failures(weighingBackup()); }
TEST_F(SeamSweep, WeighingBackupKills) { kills(weighingBackup()); }
TEST_F(SeamSweep, CodeTableBackupFailures) { failures(codeTableBackup()); }
TEST_F(SeamSweep, CodeTableBackupKills) { kills(codeTableBackup()); }
TEST_F(SeamSweep, DeletionByDateRangeFailures) { failures(deletion()); }
TEST_F(SeamSweep, DeletionByDateRangeKills) { kills(deletion()); }
TEST_F(SeamSweep, WeighingRestoreFailures) { failures(weighingRestore()); }
TEST_F(SeamSweep, WeighingRestoreKills) { kills(weighingRestore()); }
TEST_F(SeamSweep, CodeTableRestoreFailures) { failures(codeTableRestore()); }
TEST_F(SeamSweep, CodeTableRestoreKills) { kills(codeTableRestore()); }

}  // namespace

#endif
