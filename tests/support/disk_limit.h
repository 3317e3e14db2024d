#pragma once
// A full disk for the length of a scope: no file of this process can be
// written at or beyond `bytes` (RLIMIT_FSIZE). A write that would cross the
// limit stops at it and the next fails with EFBIG, as a write onto a full
// disk fails; writes below the limit (rewriting a record in place, an index
// page inside its file) go on. SIGXFSZ is ignored meanwhile, so the failure
// reaches the program as an error and does not end the process.
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace wbtest {

class DiskLimit {
 public:
  explicit DiskLimit(std::uintmax_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit l = old_;
    l.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &l);
  }
  ~DiskLimit() { lift(); }
  DiskLimit(const DiskLimit&) = delete;
  DiskLimit& operator=(const DiskLimit&) = delete;

  // The disk has room again.
  void lift() {
    if (lifted_) return;
    lifted_ = true;
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }

  // A limit that the file at `path` cannot grow past: its present size.
  static std::uintmax_t sizeOf(const std::string& path) { return std::filesystem::file_size(path); }

 private:
  rlimit old_{};
  sighandler_t oldHandler_ = SIG_DFL;
  bool lifted_ = false;
};

}  // namespace wbtest
