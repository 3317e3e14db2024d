#pragma once
// A FileSystem in front of the one in force that notes every call's kind and
// path, in order, so that a fault sweep can name the call it failed ("write
// #3 on Detail.ntx"). In force from construction to destruction.
//
// It can also fail the k-th close as a real close fails: the descriptor is
// released and the call then reports EIO (a wrapper that leaves the
// descriptor open makes a fault no system makes).
//
// And it can make every sync take a while (as a device flush does), noting
// when each began and ended, so that a test sees how many times the program
// waited for the disk: syncs made side by side overlap, syncs made one after
// the other do not.
//
// Guarantees: the calls are passed on unchanged (but the close chosen to
// fail); the log is exact when the calls come from several threads (a mutex
// guards it).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <thread>
#include <utility>
#include <mutex>
#include <string>
#include <vector>

#include "data/dbf/file_system.h"

namespace wbtest {

class CallLog : public wb::dbf::FileSystem {
 public:
  using IoCall = wb::dbf::IoCall;
  static constexpr const char* kUnmap = "(munmap)";
  struct Call {
    IoCall kind;
    std::string path;
  };

  explicit CallLog(long failCloseAt = 0) : base_(wb::dbf::fileSystem()), failCloseAt_(failCloseAt) { previous_ = wb::dbf::installFileSystem(this); }
  ~CallLog() override { wb::dbf::installFileSystem(previous_); }
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> g(m_);
    return calls_;
  }
  // The path of the k-th call (from 1) of a kind; "" when there is none.
  std::string pathOf(IoCall kind, long k) const {
    std::lock_guard<std::mutex> g(m_);
    for (const Call& c : calls_)
      if (c.kind == kind && --k == 0) return c.path;
    return {};
  }
  long count(IoCall kind) const {
    std::lock_guard<std::mutex> g(m_);
    long n = 0;
    for (const Call& c : calls_) n += c.kind == kind;
    return n;
  }

  int open(const char* path, int flags, mode_t mode) override {
    const int fd = base_.open(path, flags, mode);
    note(IoCall::Open, path);
    if (fd >= 0) remember(fd, path);
    return fd;
  }
  int dup(int fd) override {
    const std::string p = pathOf(fd);
    const int d = base_.dup(fd);
    note(IoCall::Open, p);
    if (d >= 0) remember(d, p);
    return d;
  }
  int close(int fd) override {
    note(IoCall::Close, pathOf(fd));
    forget(fd);
    const int r = base_.close(fd);
    if (failCloseAt_ > 0 && count(IoCall::Close) == failCloseAt_) {
      ++failed_;
      errno = EIO;
      return -1;
    }
    return r;
  }
  long failed() const { return failed_; }

  // Every sync from now on takes `d` longer.
  void slowSyncs(std::chrono::milliseconds d) { syncDelay_ = d; }
  // The waits for the disk: groups of syncs that overlap in time.
  long syncWaits() const {
    std::lock_guard<std::mutex> g(m_);
    std::vector<std::pair<Clock::time_point, Clock::time_point>> s = syncTimes_;
    std::sort(s.begin(), s.end());
    long waits = 0;
    Clock::time_point end{};
    for (const auto& [b, e] : s) {
      if (waits == 0 || b >= end) ++waits;
      end = std::max(end, e);
    }
    return waits;
  }
  ssize_t pread(int fd, void* buf, std::size_t n, off_t offset) override {
    note(IoCall::Read, pathOf(fd));
    return base_.pread(fd, buf, n, offset);
  }
  ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t offset) override {
    note(IoCall::Write, pathOf(fd));
    return base_.pwrite(fd, buf, n, offset);
  }
  int fdatasync(int fd) override {
    note(IoCall::Sync, pathOf(fd));
    const auto begin = Clock::now();
    const int r = base_.fdatasync(fd);
    timedSync(begin);
    return r;
  }
  int fsync(int fd) override {
    note(IoCall::Sync, pathOf(fd));
    const auto begin = Clock::now();
    const int r = base_.fsync(fd);
    timedSync(begin);
    return r;
  }
  int lock(int fd, int cmd, struct flock* l) override {
    note(IoCall::Lock, pathOf(fd));
    return base_.lock(fd, cmd, l);
  }
  int rename(const char* from, const char* to) override {
    note(IoCall::Rename, to);
    return base_.rename(from, to);
  }
  int unlink(const char* path) override {
    note(IoCall::Unlink, path);
    return base_.unlink(path);
  }
  int fstat(int fd, struct stat* st) override {
    note(IoCall::Stat, pathOf(fd));
    return base_.fstat(fd, st);
  }
  int stat(const char* path, struct stat* st) override {
    note(IoCall::Stat, path);
    return base_.stat(path, st);
  }
  int lstat(const char* path, struct stat* st) override {
    note(IoCall::Stat, path);
    return base_.lstat(path, st);
  }
  int access(const char* path, int mode) override {
    note(IoCall::Stat, path);
    return base_.access(path, mode);
  }
  int fstatfs(int fd, struct statfs* st) override {
    note(IoCall::Stat, pathOf(fd));
    return base_.fstatfs(fd, st);
  }
  int ftruncate(int fd, off_t len) override {
    note(IoCall::Truncate, pathOf(fd));
    return base_.ftruncate(fd, len);
  }
  void* mmap(std::size_t len, int prot, int flags, int fd, off_t offset) override {
    note(IoCall::Map, pathOf(fd));
    return base_.mmap(len, prot, flags, fd, offset);
  }
  int munmap(void* base, std::size_t len) override {
    note(IoCall::Map, kUnmap);
    return base_.munmap(base, len);
  }
  int fchown(int fd, uid_t owner, gid_t group) override {
    note(IoCall::Attr, pathOf(fd));
    return base_.fchown(fd, owner, group);
  }
  int fchmod(int fd, mode_t mode) override {
    note(IoCall::Attr, pathOf(fd));
    return base_.fchmod(fd, mode);
  }
  int listFolder(const char* dir, std::vector<std::string>& names) override {
    note(IoCall::Folder, dir);
    return base_.listFolder(dir, names);
  }

 private:
  using Clock = std::chrono::steady_clock;
  void timedSync(Clock::time_point begin) {
    if (syncDelay_.count() > 0) std::this_thread::sleep_for(syncDelay_);
    std::lock_guard<std::mutex> g(m_);
    syncTimes_.push_back({begin, Clock::now()});
  }
  void note(IoCall kind, const std::string& path) {
    std::lock_guard<std::mutex> g(m_);
    const auto slash = path.find_last_of('/');
    calls_.push_back({kind, slash == std::string::npos ? path : path.substr(slash + 1)});
  }
  std::string pathOf(int fd) {
    std::lock_guard<std::mutex> g(m_);
    auto it = fds_.find(fd);
    if (it != fds_.end()) return it->second;
    // Opened before the log began: the name the system keeps for it.
    char buf[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }
  void remember(int fd, const std::string& path) {
    std::lock_guard<std::mutex> g(m_);
    fds_[fd] = path;
  }
  void forget(int fd) {
    std::lock_guard<std::mutex> g(m_);
    fds_.erase(fd);
  }

  wb::dbf::FileSystem& base_;
  wb::dbf::FileSystem* previous_ = nullptr;
  long failCloseAt_ = 0;
  long failed_ = 0;
  mutable std::mutex m_;
  std::vector<Call> calls_;
  std::map<int, std::string> fds_;
  std::chrono::milliseconds syncDelay_{0};
  std::vector<std::pair<Clock::time_point, Clock::time_point>> syncTimes_;
};

}  // namespace wbtest
