#include "data/dbf/io.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <cstring>

#include "data/dbf/fault.h"
#include "data/dbf/file_system.h"

namespace wb::dbf {

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
  if (this != &o) {
    reset(o.fd_);
    o.fd_ = -1;
  }
  return *this;
}

void FileHandle::reset(int fd) {
  if (fd_ >= 0) fileSystem().close(fd_);
  fd_ = fd;
}

bool readAt(int fd, void* buf, std::size_t n, std::int64_t offset) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t r = fileSystem().pread(fd, p, n, offset);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
    offset += r;
  }
  return true;
}

bool writeAt(int fd, const void* buf, std::size_t n, std::int64_t offset) {
  // Large writes go in pieces of 64 KB. The page cache sizes its pages by the
  // write that makes them, and a later small write into a page of megabytes
  // (an index page into a freshly built index) costs ten times one into a
  // page of 64 KB.
  constexpr std::size_t kPiece = 64 * 1024;
  auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t r = fileSystem().pwrite(fd, p, std::min(n, kPiece), offset);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
    offset += r;
  }
  return true;
}

std::int64_t fileSize(int fd) {
  struct stat st {};
  if (fileSystem().fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

static bool setLock(int fd, std::int64_t start, std::int64_t len, short type, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  fl.l_pid = 0;
  for (;;) {
    if (fileSystem().lock(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EINTR) continue;
    return false;
  }
}

bool tryLock(int fd, std::int64_t start, std::int64_t len, LockKind kind) {
  return setLock(fd, start, len, kind == LockKind::Read ? F_RDLCK : F_WRLCK, false);
}

bool waitLock(int fd, std::int64_t start, std::int64_t len, LockKind kind) {
  return setLock(fd, start, len, kind == LockKind::Read ? F_RDLCK : F_WRLCK, true);
}

void unlock(int fd, std::int64_t start, std::int64_t len) { setLock(fd, start, len, F_UNLCK, false); }

bool lockedByOther(int fd, std::int64_t start, std::int64_t len) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  if (fileSystem().lock(fd, F_OFD_GETLK, &fl) != 0) return true;
  return fl.l_type != F_UNLCK;
}

bool heldAsRange(int fd, std::int64_t at) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  if (fileSystem().lock(fd, F_OFD_GETLK, &fl) != 0) return true;
  if (fl.l_type == F_UNLCK) return false;  // gone already: try again
  return fl.l_len != 1;
}

int osCodeFor(int err, bool writing) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return oscode::FileNotFound;
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
      return oscode::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return oscode::AccessDenied;
    case EAGAIN:
    case EDEADLK:
    case ENOLCK:
      return oscode::LockViolation;
    case EMFILE:
    case ENFILE:
      return oscode::TooManyOpenFiles;
    case ENOMEM:
      return oscode::NotEnoughMemory;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return oscode::DiskFull;
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
    case EISDIR:
      return oscode::InvalidName;
    case EEXIST:
      return oscode::FileExists;
    case EBADF:
      return oscode::InvalidHandle;
    case ESTALE:
    case ENOTCONN:
    case ECONNRESET:
    case ECONNABORTED:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ETIMEDOUT:
    case EREMOTEIO:
      return oscode::NetNameDeleted;
    case EIO:
    default:
      // EIO and every number without a closer meaning: the read or write failed.
      return writing ? oscode::WriteFault : oscode::ReadFault;
  }
}

bool networkSafePathForced() {
  const char* v = std::getenv("WB_NETWORK_SAFE");
  return v && *v && std::strcmp(v, "0") != 0;
}

bool onNetworkFileSystem(int fd) {
  struct statfs sf {};
  if (fileSystem().fstatfs(fd, &sf) != 0) return true;  // unknown: the safe path
  switch (static_cast<unsigned long>(sf.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE (sshfs, glusterfs, ...)
    case 0x65735543UL:  // FUSE control
    case 0x00C36400UL:  // Ceph
    case 0x01021997UL:  // 9P
    case 0x5346414FUL:  // AFS
    case 0x6B414653UL:  // kAFS
    case 0x73757245UL:  // Coda
    case 0x564CUL:      // NCP
    case 0x7461636FUL:  // OCFS2
    case 0x47504653UL:  // GPFS
    case 0x013111A8UL:  // IBRIX
    case 0x0BD00BD0UL:  // Lustre
      return true;
    default:
      return false;
  }
}

namespace {

// The helper threads of syncFiles. They live as long as the process; their
// state is never destroyed, so a process may end while they wait for work.
// A round of files is shared out one file at a time between the caller and
// the helpers, so each file's sync starts at once.
struct SyncHelper {
  static constexpr int kThreads = 3;
  std::mutex use;  // one caller at a time hands work over
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> fds;   // the round's files
  std::size_t next = 0;   // the first not yet taken
  std::size_t done = 0;   // synced (or failed)
  long round = 0;
  bool ok = true;
  int running = 0;
  SyncHelper* previous = nullptr;  // the parent's, in a child made by fork (kept reachable)

  // Under `l`: takes the round's next file and syncs it; false when none is left.
  bool syncOne(std::unique_lock<std::mutex>& l) {
    if (next >= fds.size()) return false;
    const int fd = fds[next++];
    l.unlock();
    const bool good = fileSystem().fdatasync(fd) == 0;
    l.lock();
    ok = ok && good;
    if (++done == fds.size()) cv.notify_all();
    return true;
  }

  void loop(long seen) {
    std::unique_lock<std::mutex> l(m);
    for (;;) {
      cv.wait(l, [&] { return round != seen; });
      seen = round;
      while (syncOne(l)) {
      }
    }
  }
};

SyncHelper* syncHelper = nullptr;

SyncHelper& helper() {
  static const bool once = [] {
    syncHelper = new SyncHelper;
    // A child made by fork has no helper thread: it starts its own.
    ::pthread_atfork(nullptr, nullptr, [] {
      auto* fresh = new SyncHelper;
      fresh->previous = syncHelper;
      syncHelper = fresh;
    });
    return true;
  }();
  (void)once;
  return *syncHelper;
}

std::atomic<long> syncedSoFar{0};

bool syncInTurn(const std::vector<int>& fds) {
  bool ok = true;
  for (int fd : fds) ok = fileSystem().fdatasync(fd) == 0 && ok;
  return ok;
}

}  // namespace

long filesSynced() { return syncedSoFar.load(); }

bool syncFiles(const std::vector<int>& fds) {
  syncedSoFar += static_cast<long>(fds.size());
  if (fds.size() < 2) return syncInTurn(fds);
  SyncHelper& h = helper();
  std::unique_lock<std::mutex> use(h.use, std::try_to_lock);
  if (!use) return syncInTurn(fds);  // another thread is using the helpers
  std::unique_lock<std::mutex> l(h.m);
  const int wanted = static_cast<int>(std::min<std::size_t>(SyncHelper::kThreads, fds.size() - 1));
  while (h.running < wanted) {
    try {
      std::thread([&h, seen = h.round] { h.loop(seen); }).detach();
      ++h.running;
    } catch (...) {
      break;
    }
  }
  if (h.running == 0) {
    l.unlock();
    return syncInTurn(fds);
  }
  h.fds = fds;
  h.next = 0;
  h.done = 0;
  h.ok = true;
  ++h.round;
  h.cv.notify_all();
  while (h.syncOne(l)) {
  }
  h.cv.wait(l, [&h] { return h.done == h.fds.size(); });
  return h.ok;
}

bool syncFolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  FileSystem& fs = fileSystem();
  int fd = fs.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool synced = fs.fsync(fd) == 0;
  const int err = errno;
  fs.close(fd);
  errno = err;
  return synced;
}

}  // namespace wb::dbf
