/*
 * Keeps one symbolic link per StableLink object. After a successful make, the link's path and
 * target are recorded in path_ and target_. remove, which make calls first and the destructor
 * calls last, uses them to delete exactly that link. make creates an absent link directly and
 * swaps an existing link in through a temporary name and rename.
 */
#include "stable_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace wb::indicator::sim {

namespace {

// The target of the link at `path`, or nothing when it is no link.
bool readLink(const std::string& path, std::string& target) {
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
  // A failing readlink (no link, or nothing there) counts as no link, and so does a target that
  // fills the whole 4096-byte buffer and might be cut short.
  if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) return false;
  target.assign(buffer.data(), static_cast<std::size_t>(n));
  return true;
}

}  // namespace

bool StableLink::make(const std::string& path, const std::string& target, std::string& error) {
  remove();
  // Three rounds allow for files that appear or vanish between lstat and symlink; each EEXIST
  // starts the check again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        error = path + ": " + std::strerror(errno);
        return false;
      }
      // Nothing there: symlink() itself refuses whatever appears meanwhile.
      if (::symlink(target.c_str(), path.c_str()) == 0) {
        path_ = path;
        target_ = target;
        return true;
      }
      if (errno == EEXIST) continue;
      error = path + ": " + std::strerror(errno);
      return false;
    }
    if (!S_ISLNK(st.st_mode)) {
      error = path + " exists and is not a symbolic link; it is left as it is";
      return false;
    }
    // An old link: a new one beside it, renamed over it in one step.
    const std::string temporary = path + ".new-" + std::to_string(::getpid());
    struct stat old {};
    if (::lstat(temporary.c_str(), &old) == 0 && S_ISLNK(old.st_mode)) ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
      error = temporary + ": " + std::strerror(errno);
      return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
      error = path + ": " + std::strerror(errno);
      ::unlink(temporary.c_str());
      return false;
    }
    path_ = path;
    target_ = target;
    return true;
  }
  error = path + ": keeps changing while the link is made";
  return false;
}

void StableLink::remove() {
  if (path_.empty()) return;
  std::string now;
  if (readLink(path_, now) && now == target_) ::unlink(path_.c_str());
  // Clearing both fields makes any later call a no-op, as when the destructor follows an explicit
  // remove.
  path_.clear();
  target_.clear();
}

}  // namespace wb::indicator::sim
