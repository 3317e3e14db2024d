#pragma once
// A file system (data/dbf/file_system.h) that writes one line for every call
// the engine makes ("write /path/WData.dbf"), straight to a file descriptor,
// before it passes the call on to the one beneath. Put above a fault plan
// (io_faults.h), the last line it wrote before a process was killed names
// the call the plan killed it at; a failed call gets " -> errno N" after it.
// For telling what a failing sweep point did, not for counting.
//
// Guarantees: the calls reach the file system beneath unchanged, with their
// results and errno; lines are written with write(2) (never through the
// engine's seam), so a line is out before its call begins.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/dbf/file_system.h"

namespace wbtest {

class CallTrace : public wb::dbf::FileSystem {
 public:
  CallTrace(wb::dbf::FileSystem& base, int out) : base_(base), out_(out) {}

  int open(const char* path, int flags, mode_t mode) override {
    line("open", path);
    const int fd = base_.open(path, flags, mode);
    if (fd >= 0) remember(fd, path);
    return result(fd);
  }
  int dup(int fd) override {
    line("dup", fd);
    const int d = base_.dup(fd);
    if (d >= 0) remember(d, pathOf(fd));
    return result(d);
  }
  int close(int fd) override {
    line("close", fd);
    const int r = base_.close(fd);
    std::lock_guard<std::mutex> g(m_);
    paths_.erase(fd);
    return result(r);
  }
  ssize_t pread(int fd, void* buf, std::size_t n, off_t at) override {
    line("read", fd);
    return result(base_.pread(fd, buf, n, at));
  }
  ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t at) override {
    line("write", fd, " at " + std::to_string(at) + " +" + std::to_string(n));
    return result(base_.pwrite(fd, buf, n, at));
  }
  int fdatasync(int fd) override { return line("sync", fd), result(base_.fdatasync(fd)); }
  int fsync(int fd) override { return line("sync", fd), result(base_.fsync(fd)); }
  int lock(int fd, int cmd, struct flock* l) override { return line("lock", fd), result(base_.lock(fd, cmd, l)); }
  int rename(const char* from, const char* to) override {
    line("rename", from, std::string(" -> ") + to);
    return result(base_.rename(from, to));
  }
  int unlink(const char* path) override { return line("unlink", path), result(base_.unlink(path)); }
  int fstat(int fd, struct stat* st) override { return line("stat", fd), result(base_.fstat(fd, st)); }
  int stat(const char* path, struct stat* st) override { return line("stat", path), result(base_.stat(path, st)); }
  int lstat(const char* path, struct stat* st) override { return line("stat", path), result(base_.lstat(path, st)); }
  int access(const char* path, int mode) override { return line("stat", path), result(base_.access(path, mode)); }
  int fstatfs(int fd, struct statfs* st) override { return line("stat", fd), result(base_.fstatfs(fd, st)); }
  int ftruncate(int fd, off_t len) override {
    line("truncate", fd, " to " + std::to_string(len));
    return result(base_.ftruncate(fd, len));
  }
  void* mmap(std::size_t len, int prot, int flags, int fd, off_t at) override {
    line("map", fd);
    void* p = base_.mmap(len, prot, flags, fd, at);
    if (p == MAP_FAILED || p == nullptr) failed();
    return p;
  }
  int munmap(void* base, std::size_t len) override { return line("map", "(unmap)"), result(base_.munmap(base, len)); }
  int fchown(int fd, uid_t o, gid_t g) override { return line("attr", fd), result(base_.fchown(fd, o, g)); }
  int fchmod(int fd, mode_t mode) override { return line("attr", fd), result(base_.fchmod(fd, mode)); }
  int listFolder(const char* dir, std::vector<std::string>& names) override {
    line("folder", dir);
    return result(base_.listFolder(dir, names));
  }

 private:
  void put(const std::string& s) {
    for (std::size_t at = 0; at < s.size();) {
      const ssize_t n = ::write(out_, s.data() + at, s.size() - at);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }
  void line(const char* kind, const std::string& path, const std::string& more = "") {
    const int saved = errno;
    put(std::string("\n") + kind + " " + path + more);
    errno = saved;
  }
  void line(const char* kind, int fd, const std::string& more = "") { line(kind, pathOf(fd), more); }
  template <class R>
  R result(R r) {
    if (r < 0) failed();
    return r;
  }
  void failed() {
    const int saved = errno;
    put(" -> errno " + std::to_string(saved));
    errno = saved;
  }
  void remember(int fd, const std::string& path) {
    std::lock_guard<std::mutex> g(m_);
    paths_[fd] = path;
  }
  std::string pathOf(int fd) {
    std::lock_guard<std::mutex> g(m_);
    const auto it = paths_.find(fd);
    return it == paths_.end() ? "fd " + std::to_string(fd) : it->second;
  }

  wb::dbf::FileSystem& base_;
  int out_;
  std::mutex m_;
  std::unordered_map<int, std::string> paths_;
};

}  // namespace wbtest
