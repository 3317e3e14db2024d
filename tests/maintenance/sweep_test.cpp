// The full-disk sweep of every maintenance operation (see sweep.h): each runs
// in a child process whose files may not grow past a limit (RLIMIT_FSIZE:
// a write past it fails with EFBIG, as on a full disk), for a spread of
// limits from nothing to the largest file the operation writes. The number
// of limits tried is printed per operation.
#include <signal.h>
#include <sys/resource.h>

#include "sweep.h"

using namespace wbtest;

namespace {

constexpr int kLimits = 30;  // limits tried per operation

class FullDiskSweep : public SweepTest {
 protected:
  void sweep(const Operation& op) {
    begin(op);
    if (HasFatalFailure()) return;
    const std::int64_t most = std::max<std::int64_t>(largestFile(), 700);
    int tried = 0;
    for (int i = 0; i < kLimits && !HasFailure(); ++i) {
      // Denser at the start, where the first writes of every file fail.
      const std::int64_t limit = i < 10 ? i * 64 : 640 + (most - 640) * (i - 10) / (kLimits - 11);
      failureCase(op, std::string(op.name) + " with files limited to " + std::to_string(limit) + " bytes",
                  [limit](const std::function<void()>& run) {
                    ::signal(SIGXFSZ, SIG_IGN);
                    struct rlimit lim {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
                    ::setrlimit(RLIMIT_FSIZE, &lim);
                    run();
                  });
      ++tried;
    }
    std::printf("%s: %d file-size limits from 0 to %lld bytes\n", op.name, tried, static_cast<long long>(most));
  }
};

TEST_F(FullDiskSweep, IndexRebuilding) { sweep(rebuild()); }
TEST_F(FullDiskSweep, WeighingBackup) { sweep(weighingBackup()); }
TEST_F(FullDiskSweep, CodeTableBackup) { sweep(codeTableBackup()); }
TEST_F(FullDiskSweep, DeletionByDateRange) { sweep(deletion()); }
TEST_F(FullDiskSweep, WeighingRestore) { sweep(weighingRestore()); }
TEST_F(FullDiskSweep, CodeTableRestore) { sweep(codeTableRestore()); }

}  // namespace
