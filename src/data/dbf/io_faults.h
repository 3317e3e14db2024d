#pragma once
// Faults and kills at a chosen file-system call, for tests and whole-program
// runs: a FileSystem (file_system.h) in front of another that counts every
// call by kind and, at the k-th call of a kind, fails it with a chosen error
// number or kills the process.
//
// From a test:
//   long n;
//   { IoFaults counting; appendOneRow(); n = counting.count(IoCall::Write); }
//   for (long k = 1; k <= n; ++k) {
//     IoFaults f({failAt(IoCall::Write, k, ENOSPC)});  // in force until destroyed
//     ... the k-th write fails with ENOSPC; check the files ...
//   }
// A kill is made in a child process (fork, install IoFaults there, run the
// operation); the parent then checks the files as another station finds them.
//
// For a whole program, the environment switch WB_IO_FAULT holds plans
// separated by commas, read at the engine's first file-system call:
//   KIND:K:ERRNO      the K-th call of KIND fails with ERRNO (ENOSPC, EIO,
//                     EACCES, EROFS, ENOENT, EAGAIN, or a number)
//   KIND:K+:ERRNO     the K-th and every later call of KIND fails so
//   kill:KIND:K       SIGKILL just before the K-th call of KIND is made
//   kill-after:KIND:K SIGKILL just after the K-th call of KIND returned
// KIND is open, close, read, write, sync, lock, rename, unlink, stat,
// truncate, map, attr, folder, any (every call counts) or change (the calls
// that change files: open, write, rename, unlink, truncate, attr). A plan may end in
// @SUFFIX to count only calls on paths ending in SUFFIX (e.g. write:3:EIO@.ntx).
// Examples: WB_IO_FAULT="write:3:ENOSPC", WB_IO_FAULT="kill:sync:2".
// WB_IO_COUNT=1 prints the calls counted by kind to stderr when the program
// ends (with WB_IO_FAULT empty or unset, it only counts), so a first run
// learns N for a sweep of k = 1..N.
//
// Guarantees:
// - Counting starts at 1 when the object is made; the counts of every kind
//   go on across threads and are exact (atomic).
// - A failed call does nothing: it returns -1 (nullptr for a mapping) with
//   errno set, as a real failure of that call would.
// - A kill is SIGKILL (or _exit with a chosen status, see exitStatus), so
//   no destructor, flush or atexit handler runs: the files are as a station
//   that lost its power or was killed from the task list leaves them.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/dbf/file_system.h"

namespace wb::dbf {

struct IoFault {
  enum Action { Fail, Kill, KillAfter };
  IoCall call = IoCall::Write;
  long at = 1;                // the k-th call of `call` (counting from 1)
  Action action = Fail;
  int error = 0;              // for Fail: the errno the call fails with
  bool onward = false;        // for Fail: also every later call of the kind
  bool anyCall = false;       // count every call, whatever `call` says
  bool changesOnly = false;   // count every call that changes files (see below)
  std::string pathSuffix;     // when set: count only calls on such paths
  int exitStatus = -1;        // for a kill: -1 is SIGKILL, else _exit(exitStatus)
};

// The usual plans: the k-th call of `call` fails with `error`; SIGKILL just
// before it is made; SIGKILL just after it returned.
IoFault failAt(IoCall call, long k, int error);
IoFault killAt(IoCall call, long k);
IoFault killAfter(IoCall call, long k);
// The same counting every call, of whatever kind.
IoFault killAtAnyCall(long k);
// The same counting the calls that change what another process finds in the
// folder: open (which may create), write, rename, unlink, truncate, attr. A
// kill before any other call leaves the files as a kill before the next of
// these does, so a kill sweep over these alone meets every state a dying
// station can leave.
IoFault killAtAnyChange(long k);
bool changesFiles(IoCall c);

// Reads plans in the WB_IO_FAULT syntax; false with `error` on a bad one.
bool parseIoFaults(const std::string& text, std::vector<IoFault>& out, std::string& error);

class FaultingFileSystem : public FileSystem {
 public:
  explicit FaultingFileSystem(FileSystem& base, std::vector<IoFault> plans = {});
  void setPlans(std::vector<IoFault> plans);  // counting of the plans starts anew
  long count(IoCall c) const { return counts_[static_cast<int>(c)].load(); }
  long total() const;
  // Calls failed by a plan so far.
  long failed() const { return failed_.load(); }
  // "open=3 read=12 ..." (kinds counted at least once).
  std::string summary() const;

  int open(const char* path, int flags, mode_t mode) override;
  int dup(int fd) override;
  int close(int fd) override;
  ssize_t pread(int fd, void* buf, std::size_t n, off_t offset) override;
  ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t offset) override;
  int fdatasync(int fd) override;
  int fsync(int fd) override;
  int lock(int fd, int cmd, struct flock* lock) override;
  int rename(const char* from, const char* to) override;
  int unlink(const char* path) override;
  int fstat(int fd, struct stat* st) override;
  int stat(const char* path, struct stat* st) override;
  int lstat(const char* path, struct stat* st) override;
  int access(const char* path, int mode) override;
  int fstatfs(int fd, struct statfs* st) override;
  int ftruncate(int fd, off_t len) override;
  void* mmap(std::size_t len, int prot, int flags, int fd, off_t offset) override;
  int munmap(void* base, std::size_t len) override;
  int fchown(int fd, uid_t owner, gid_t group) override;
  int fchmod(int fd, mode_t mode) override;
  int listFolder(const char* dir, std::vector<std::string>& names) override;

 private:
  struct Plan {
    IoFault fault;
    std::atomic<long> seen{0};
  };
  // Counts the call; returns the plan that acts on it, or nullptr.
  const IoFault* before(IoCall c, const char* path);
  std::string pathOf(int fd);
  void remember(int fd, const char* path);
  void forget(int fd);
  static void killNow(const IoFault& f);
  template <class R, class F>
  R run(IoCall c, const char* path, R failed, F&& call);

  FileSystem& base_;
  std::array<std::atomic<long>, kIoCallKinds> counts_{};
  std::atomic<long> failed_{0};
  std::vector<std::unique_ptr<Plan>> plans_;
  bool byPath_ = false;  // some plan counts only calls on some paths
  std::mutex pathsMutex_;
  std::unordered_map<int, std::string> paths_;  // open descriptors and their paths
};

// A FaultingFileSystem over the one in force, in force from construction to
// destruction (the one before comes back). Not to be nested across threads.
class IoFaults {
 public:
  explicit IoFaults(std::vector<IoFault> plans = {});
  ~IoFaults();
  IoFaults(const IoFaults&) = delete;
  IoFaults& operator=(const IoFaults&) = delete;
  long count(IoCall c) const { return fs_.count(c); }
  long total() const { return fs_.total(); }
  long failed() const { return fs_.failed(); }
  std::string summary() const { return fs_.summary(); }
  FaultingFileSystem& fileSystem() { return fs_; }

 private:
  FileSystem* previous_;
  FaultingFileSystem fs_;
};

// The file system WB_IO_FAULT and WB_IO_COUNT ask for, or nullptr when
// neither is set (a bad plan is reported on stderr and ends the program:
// a fault run must not pass for want of its fault).
FileSystem* fileSystemFromEnvironment();

}  // namespace wb::dbf
