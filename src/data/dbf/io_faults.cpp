/*
 * Counts every file-system call and fails it or kills the process at a chosen count, to test how
 * the engine copes. Plan text in the WB_IO_FAULT syntax is parsed into IoFault records.
 * FaultingFileSystem sends each call through run(), which asks before() whether a plan acts. If
 * none does, the call goes on to the wrapped FileSystem. A descriptor-to-path map is kept only
 * while some plan matches by path suffix. IoFaults installs one over the file system in force for
 * its lifetime, and fileSystemFromEnvironment builds one from the environment for a whole run.
 */
#include "data/dbf/io_faults.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace wb::dbf {

namespace {

struct NamedErrno {
  const char* name;
  int value;
};
// Names a plan may give for its error; any other error is written as a decimal number.
constexpr NamedErrno kErrnos[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EACCES", EACCES}, {"EROFS", EROFS},
                                  {"ENOENT", ENOENT}, {"EAGAIN", EAGAIN}, {"EPERM", EPERM},   {"EDQUOT", EDQUOT},
                                  {"EFBIG", EFBIG},   {"ESTALE", ESTALE}, {"EMFILE", EMFILE}, {"EINTR", EINTR}};

// Tries the names first and then a decimal number from 1 to 4095, so "EIO" and "28" are accepted
// but "28x", "0" and "-5" are not.
bool parseErrno(const std::string& s, int& out) {
  for (const auto& e : kErrnos)
    if (s == e.name) {
      out = e.value;
      return true;
    }
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  // strtol leaves `end` at the terminator for an empty string, so the emptiness check is what
  // rejects "".
  if (s.empty() || *end || v <= 0 || v > 4095) return false;
  out = static_cast<int>(v);
  return true;
}

// A trailing '+' sets `onward` and is stripped: "3+" gives at 3 with onward set, while "+", "" and
// "0" are rejected.
bool parseCount(std::string s, long& at, bool& onward) {
  onward = !s.empty() && s.back() == '+';
  if (onward) s.pop_back();
  char* end = nullptr;
  at = std::strtol(s.c_str(), &end, 10);
  return !s.empty() && !*end && at >= 1;
}

// "any" and "change" set a flag and leave f.call at its default, which before() then ignores.
bool parseKind(const std::string& s, IoFault& f) {
  if (s == "any") {
    f.anyCall = true;
    return true;
  }
  if (s == "change") {
    f.changesOnly = true;
    return true;
  }
  return ioCallFromName(s, f.call);
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) parts.push_back(part);
  // getline drops an empty last field, so it is added back; "write:3:" splits into three parts and
  // then fails on the empty error.
  if (!s.empty() && s.back() == sep) parts.emplace_back();
  return parts;
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Read by the atexit handler, which cannot capture, so the object is reached through this global.
FaultingFileSystem* countingAtExit = nullptr;

}  // namespace

IoFault failAt(IoCall call, long k, int error) {
  IoFault f;
  f.call = call;
  f.at = k;
  f.error = error;
  return f;
}

IoFault killAt(IoCall call, long k) {
  IoFault f;
  f.call = call;
  f.at = k;
  f.action = IoFault::Kill;
  return f;
}

IoFault killAfter(IoCall call, long k) {
  IoFault f = killAt(call, k);
  f.action = IoFault::KillAfter;
  return f;
}

// The call kind passed here does not matter, because anyCall makes every kind count.
IoFault killAtAnyCall(long k) {
  IoFault f = killAt(IoCall::Open, k);
  f.anyCall = true;
  return f;
}

// The Write kind is likewise overridden by changesOnly, so every call that changes files counts.
IoFault killAtAnyChange(long k) {
  IoFault f = killAt(IoCall::Write, k);
  f.changesOnly = true;
  return f;
}

bool changesFiles(IoCall c) {
  switch (c) {
    case IoCall::Open:
    case IoCall::Write:
    case IoCall::Rename:
    case IoCall::Unlink:
    case IoCall::Truncate:
    case IoCall::Attr:
      return true;
    default:
      return false;
  }
}

// Plans that parsed before a bad one stay appended to `out` when this returns false.
bool parseIoFaults(const std::string& text, std::vector<IoFault>& out, std::string& error) {
  for (std::string plan : split(text, ',')) {
    while (!plan.empty() && plan.front() == ' ') plan.erase(plan.begin());
    while (!plan.empty() && plan.back() == ' ') plan.pop_back();
    if (plan.empty()) continue;
    IoFault f;
    // The suffix is cut off before splitting on ':', so it may itself contain a colon;
    // "write:3:EIO@.ntx" gives suffix ".ntx" and parts write, 3, EIO.
    const auto at = plan.find('@');
    if (at != std::string::npos) {
      f.pathSuffix = plan.substr(at + 1);
      plan.erase(at);
    }
    const auto parts = split(plan, ':');
    bool ok = parts.size() == 3;
    if (ok && (parts[0] == "kill" || parts[0] == "kill-after")) {
      f.action = parts[0] == "kill" ? IoFault::Kill : IoFault::KillAfter;
      // A kill happens once, so a "K+" count is rejected for kill plans.
      ok = parseKind(parts[1], f) && parseCount(parts[2], f.at, f.onward) && !f.onward;
    } else if (ok) {
      f.action = IoFault::Fail;
      ok = parseKind(parts[0], f) && parseCount(parts[1], f.at, f.onward) && parseErrno(parts[2], f.error);
    }
    if (!ok) {
      error = "bad I/O fault plan '" + plan + "' (KIND:K:ERRNO, KIND:K+:ERRNO, kill:KIND:K or kill-after:KIND:K)";
      return false;
    }
    out.push_back(f);
  }
  return true;
}

FaultingFileSystem::FaultingFileSystem(FileSystem& base, std::vector<IoFault> plans) : base_(base) {
  setPlans(std::move(plans));
}

// Each Plan sits behind a unique_ptr because its std::atomic cannot be moved when the vector
// grows. The per-plan counts start anew, but the per-kind counts in counts_ go on.
void FaultingFileSystem::setPlans(std::vector<IoFault> plans) {
  plans_.clear();
  byPath_ = false;
  for (IoFault& f : plans) {
    auto p = std::make_unique<Plan>();
    byPath_ = byPath_ || !f.pathSuffix.empty();
    p->fault = std::move(f);
    plans_.push_back(std::move(p));
  }
}

// Each kind is loaded separately, so while other threads make calls the sum is not one instant's
// total.
long FaultingFileSystem::total() const {
  long t = 0;
  for (const auto& c : counts_) t += c.load();
  return t;
}

std::string FaultingFileSystem::summary() const {
  std::string s;
  for (int i = 0; i < kIoCallKinds; ++i) {
    const long n = counts_[i].load();
    if (n == 0) continue;
    if (!s.empty()) s += ' ';
    s += std::string(ioCallName(static_cast<IoCall>(i))) + "=" + std::to_string(n);
  }
  return s;
}

// Gives an empty string for an unknown descriptor, which never ends in a non-empty suffix, so path
// plans skip it.
std::string FaultingFileSystem::pathOf(int fd) {
  std::lock_guard<std::mutex> l(pathsMutex_);
  auto it = paths_.find(fd);
  return it == paths_.end() ? std::string() : it->second;
}

void FaultingFileSystem::remember(int fd, const char* path) {
  if (fd < 0 || !path) return;
  std::lock_guard<std::mutex> l(pathsMutex_);
  paths_[fd] = path;
}

void FaultingFileSystem::forget(int fd) {
  std::lock_guard<std::mutex> l(pathsMutex_);
  paths_.erase(fd);
}

// With exitStatus set the process exits with that status; otherwise it sends SIGKILL, and the
// _exit only runs if raise returns.
void FaultingFileSystem::killNow(const IoFault& f) {
  if (f.exitStatus >= 0) ::_exit(f.exitStatus);
  ::raise(SIGKILL);
  ::_exit(137);  // not reached
}

// The kind's count goes up even when a plan then fails the call. Every matching plan advances its
// own counter, and a Kill acts at once. Otherwise the first acting plan in list order wins: with
// "write:2:EIO,write:2+:ENOSPC" the second write fails with EIO and the third with ENOSPC.
const IoFault* FaultingFileSystem::before(IoCall c, const char* path) {
  counts_[static_cast<int>(c)].fetch_add(1);
  const IoFault* acting = nullptr;
  for (auto& p : plans_) {
    const IoFault& f = p->fault;
    if (!(f.anyCall || (f.changesOnly ? changesFiles(c) : f.call == c))) continue;
    if (!f.pathSuffix.empty() && !(path && endsWith(path, f.pathSuffix))) continue;
    const long n = p->seen.fetch_add(1) + 1;
    if (n == f.at || (f.onward && n > f.at)) {
      if (f.action == IoFault::Kill) killNow(f);
      if (!acting) acting = &f;
    }
  }
  return acting;
}

// A Fail never reaches the wrapped call, while a KillAfter lets the call take effect and then
// kills.
template <class R, class F>
R FaultingFileSystem::run(IoCall c, const char* path, R failed, F&& call) {
  const IoFault* f = before(c, path);
  if (f && f->action == IoFault::Fail) {
    failed_.fetch_add(1);
    errno = f->error;
    return failed;
  }
  R r = call();
  if (f && f->action == IoFault::KillAfter) killNow(*f);
  return r;
}

// Calls on a descriptor find its path only when some plan needs it.
#define WB_FD_PATH(fd) (byPath_ ? (held = pathOf(fd)).c_str() : nullptr)

int FaultingFileSystem::open(const char* path, int flags, mode_t mode) {
  int fd = run(IoCall::Open, path, -1, [&] { return base_.open(path, flags, mode); });
  if (byPath_) remember(fd, path);
  return fd;
}
// Counted as an Open, and the new descriptor inherits the path of the one it copies.
int FaultingFileSystem::dup(int fd) {
  std::string held;
  const char* p = WB_FD_PATH(fd);
  int d = run(IoCall::Open, p, -1, [&] { return base_.dup(fd); });
  if (byPath_ && p) remember(d, p);
  return d;
}
// The path is looked up before the close, so a close plan can match by path; the entry is dropped
// whatever the close returned.
int FaultingFileSystem::close(int fd) {
  std::string held;
  int r = run(IoCall::Close, WB_FD_PATH(fd), -1, [&] { return base_.close(fd); });
  if (byPath_) forget(fd);
  return r;
}
ssize_t FaultingFileSystem::pread(int fd, void* buf, std::size_t n, off_t offset) {
  std::string held;
  return run(IoCall::Read, WB_FD_PATH(fd), ssize_t(-1), [&] { return base_.pread(fd, buf, n, offset); });
}
ssize_t FaultingFileSystem::pwrite(int fd, const void* buf, std::size_t n, off_t offset) {
  std::string held;
  return run(IoCall::Write, WB_FD_PATH(fd), ssize_t(-1), [&] { return base_.pwrite(fd, buf, n, offset); });
}
int FaultingFileSystem::fdatasync(int fd) {
  std::string held;
  return run(IoCall::Sync, WB_FD_PATH(fd), -1, [&] { return base_.fdatasync(fd); });
}
int FaultingFileSystem::fsync(int fd) {
  std::string held;
  return run(IoCall::Sync, WB_FD_PATH(fd), -1, [&] { return base_.fsync(fd); });
}
int FaultingFileSystem::lock(int fd, int cmd, struct flock* lock) {
  std::string held;
  return run(IoCall::Lock, WB_FD_PATH(fd), -1, [&] { return base_.lock(fd, cmd, lock); });
}
// Matched by path against the destination name only.
int FaultingFileSystem::rename(const char* from, const char* to) {
  return run(IoCall::Rename, to, -1, [&] { return base_.rename(from, to); });
}
int FaultingFileSystem::unlink(const char* path) {
  return run(IoCall::Unlink, path, -1, [&] { return base_.unlink(path); });
}
int FaultingFileSystem::fstat(int fd, struct stat* st) {
  std::string held;
  return run(IoCall::Stat, WB_FD_PATH(fd), -1, [&] { return base_.fstat(fd, st); });
}
int FaultingFileSystem::stat(const char* path, struct stat* st) {
  return run(IoCall::Stat, path, -1, [&] { return base_.stat(path, st); });
}
int FaultingFileSystem::lstat(const char* path, struct stat* st) {
  return run(IoCall::Stat, path, -1, [&] { return base_.lstat(path, st); });
}
int FaultingFileSystem::access(const char* path, int mode) {
  return run(IoCall::Stat, path, -1, [&] { return base_.access(path, mode); });
}
int FaultingFileSystem::fstatfs(int fd, struct statfs* st) {
  std::string held;
  return run(IoCall::Stat, WB_FD_PATH(fd), -1, [&] { return base_.fstatfs(fd, st); });
}
int FaultingFileSystem::ftruncate(int fd, off_t len) {
  std::string held;
  return run(IoCall::Truncate, WB_FD_PATH(fd), -1, [&] { return base_.ftruncate(fd, len); });
}
void* FaultingFileSystem::mmap(std::size_t len, int prot, int flags, int fd, off_t offset) {
  std::string held;
  return run(IoCall::Map, WB_FD_PATH(fd), MAP_FAILED, [&] { return base_.mmap(len, prot, flags, fd, offset); });
}
// No path is passed, so suffix plans never act on unmapping.
int FaultingFileSystem::munmap(void* base, std::size_t len) {
  return run(IoCall::Map, nullptr, -1, [&] { return base_.munmap(base, len); });
}
int FaultingFileSystem::fchown(int fd, uid_t owner, gid_t group) {
  std::string held;
  return run(IoCall::Attr, WB_FD_PATH(fd), -1, [&] { return base_.fchown(fd, owner, group); });
}
int FaultingFileSystem::fchmod(int fd, mode_t mode) {
  std::string held;
  return run(IoCall::Attr, WB_FD_PATH(fd), -1, [&] { return base_.fchmod(fd, mode); });
}
int FaultingFileSystem::listFolder(const char* dir, std::vector<std::string>& names) {
  return run(IoCall::Folder, dir, -1, [&] { return base_.listFolder(dir, names); });
}

#undef WB_FD_PATH

// previous_ is declared before fs_, so it is set before fs_ wraps it; the destructor puts it back.
IoFaults::IoFaults(std::vector<IoFault> plans)
    : previous_(&wb::dbf::fileSystem()), fs_(*previous_, std::move(plans)) {
  installFileSystem(&fs_);
}

IoFaults::~IoFaults() { installFileSystem(previous_); }

// Any non-empty WB_IO_COUNT other than "0" turns on counting, and an empty WB_IO_FAULT counts as
// unset. A bad plan prints its error and exits with status 2.
FileSystem* fileSystemFromEnvironment() {
  const char* plan = std::getenv("WB_IO_FAULT");
  const char* count = std::getenv("WB_IO_COUNT");
  const bool counting = count && *count && std::strcmp(count, "0") != 0;
  if ((!plan || !*plan) && !counting) return nullptr;
  std::vector<IoFault> plans;
  std::string error;
  if (plan && !parseIoFaults(plan, plans, error)) {
    std::fprintf(stderr, "WB_IO_FAULT: %s\n", error.c_str());
    std::fflush(stderr);
    ::_exit(2);
  }
  // Lives as long as the process: calls may still come during its end.
  auto* fs = new FaultingFileSystem(realFileSystem(), std::move(plans));
  // The atexit handler prints the per-kind counts, for instance "open=3 write=12", to stderr when
  // the program ends normally.
  if (counting) {
    countingAtExit = fs;
    std::atexit([] { std::fprintf(stderr, "WB_IO_COUNT: %s\n", countingAtExit->summary().c_str()); });
  }
  return fs;
}

}  // namespace wb::dbf
