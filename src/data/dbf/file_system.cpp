#include "data/dbf/file_system.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "data/dbf/io_faults.h"

namespace wb::dbf {

namespace {

constexpr const char* kNames[kIoCallKinds] = {"open",   "close", "read", "write",    "sync", "lock", "rename",
                                               "unlink", "stat",  "truncate", "map", "attr", "folder"};

class RealFileSystem final : public FileSystem {
 public:
  int open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
  int dup(int fd) override { return ::dup(fd); }
  int close(int fd) override { return ::close(fd); }
  ssize_t pread(int fd, void* buf, std::size_t n, off_t offset) override { return ::pread(fd, buf, n, offset); }
  ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t offset) override {
    return ::pwrite(fd, buf, n, offset);
  }
  int fdatasync(int fd) override { return ::fdatasync(fd); }
  int fsync(int fd) override { return ::fsync(fd); }
  int lock(int fd, int cmd, struct flock* lock) override { return ::fcntl(fd, cmd, lock); }
  int rename(const char* from, const char* to) override { return ::rename(from, to); }
  int unlink(const char* path) override { return ::unlink(path); }
  int fstat(int fd, struct stat* st) override { return ::fstat(fd, st); }
  int stat(const char* path, struct stat* st) override { return ::stat(path, st); }
  int lstat(const char* path, struct stat* st) override { return ::lstat(path, st); }
  int access(const char* path, int mode) override { return ::access(path, mode); }
  int fstatfs(int fd, struct statfs* st) override { return ::fstatfs(fd, st); }
  int ftruncate(int fd, off_t len) override { return ::ftruncate(fd, len); }
  void* mmap(std::size_t len, int prot, int flags, int fd, off_t offset) override {
    return ::mmap(nullptr, len, prot, flags, fd, offset);
  }
  int munmap(void* base, std::size_t len) override { return ::munmap(base, len); }
  int fchown(int fd, uid_t owner, gid_t group) override { return ::fchown(fd, owner, group); }
  int fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  int listFolder(const char* dir, std::vector<std::string>& names) override {
    DIR* d = ::opendir(dir);
    if (!d) return -1;
    while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
    return 0;
  }
};

// Never destroyed: a late close (closeLater) may still run on its helper
// thread while the process's static objects are being destroyed at exit.
RealFileSystem& real = *new RealFileSystem;
std::atomic<FileSystem*> current{nullptr};
std::once_flag fromEnvironment;

void settle() {
  std::call_once(fromEnvironment, [] {
    FileSystem* e = fileSystemFromEnvironment();
    FileSystem* none = nullptr;
    current.compare_exchange_strong(none, e ? e : &real);
  });
}

// Closes handed to helper threads and not yet done. A fork waits until every
// such thread has ended (joined, not merely done with its close): a thread
// still ending holds locks of the memory allocator for a moment, and a child
// forked then inherits them locked and hangs at its first allocation. The
// child starts with none.
struct LateCloses {
  std::mutex m;
  std::condition_variable done;
  int running = 0;
  std::vector<std::thread> threads;  // started and not yet joined
  LateCloses() {
    ::pthread_atfork([] { lateCloses().joinAllAndLock(); }, [] { lateCloses().m.unlock(); },
                     [] {
                       lateCloses().running = 0;
                       lateCloses().m.unlock();
                     });
  }
  // Joins every helper thread, then takes `m` with none left (for the fork).
  void joinAllAndLock() {
    m.lock();
    while (!threads.empty()) {
      std::vector<std::thread> ending;
      ending.swap(threads);
      m.unlock();  // their closes end under `m`
      for (std::thread& t : ending) t.join();
      m.lock();
    }
  }
  static LateCloses& lateCloses();
};

LateCloses& LateCloses::lateCloses() {
  static LateCloses* the = new LateCloses;  // lives as long as the process: helpers may end after exit begins
  return *the;
}

}  // namespace

void closeLater(int fd) {
  if (fd < 0) return;
  LateCloses& l = LateCloses::lateCloses();
  FileSystem* fs;
  std::lock_guard<std::mutex> g(l.m);
  fs = &fileSystem();
  // Threads whose close is over are joined here, so they do not pile up.
  if (l.running == 0) {
    for (std::thread& t : l.threads) t.join();
    l.threads.clear();
  }
  auto finish = [&l] {
    std::lock_guard<std::mutex> g(l.m);
    --l.running;
    l.done.notify_all();
  };
  try {
    l.threads.emplace_back([fs, fd, finish] {
      fs->close(fd);
      finish();
    });
    ++l.running;
  } catch (...) {  // no thread to be had: close it here
    fs->close(fd);
  }
}

const char* ioCallName(IoCall c) {
  const int i = static_cast<int>(c);
  return i >= 0 && i < kIoCallKinds ? kNames[i] : "?";
}

bool ioCallFromName(const std::string& name, IoCall& out) {
  for (int i = 0; i < kIoCallKinds; ++i)
    if (name == kNames[i]) {
      out = static_cast<IoCall>(i);
      return true;
    }
  return false;
}

FileSystem& realFileSystem() { return real; }

FileSystem& fileSystem() {
  FileSystem* f = current.load(std::memory_order_acquire);
  if (f) return *f;
  settle();
  return *current.load(std::memory_order_acquire);
}

FileSystem* installFileSystem(FileSystem* fs) {
  settle();
  LateCloses& l = LateCloses::lateCloses();
  std::unique_lock<std::mutex> g(l.m);
  l.done.wait(g, [&l] { return l.running == 0; });
  return current.exchange(fs ? fs : &real, std::memory_order_acq_rel);
}

}  // namespace wb::dbf
