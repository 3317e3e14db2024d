#include "data/dbf/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "data/dbf/file_system.h"
#include "data/dbf/paths.h"

namespace wb::dbf {

namespace {

constexpr std::string_view kTempSuffix = ".wbtmp";
constexpr std::string_view kJournalSuffix = ".wbjournal";
constexpr std::string_view kJournalMagic = "wb-replace 1";

std::pair<std::string, std::string> splitPath(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The folder of `path`, ending in "/".
std::string folderOf(const std::string& path) {
  auto [dir, name] = splitPath(path);
  return dir.empty() ? "./" : dir;
}

// "WData" of "WData.dbf"; a name without a dot is its own base.
std::string_view baseOf(std::string_view name) {
  auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string randomPart() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[12];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t r = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  if (got < sizeof bytes) {  // no random source: the time still makes a guess unlikely
    auto t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
             (static_cast<std::uint64_t>(::getpid()) << 32);
    for (std::size_t i = got; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(t >> (8 * (i % 8)));
  }
  std::string s;
  for (unsigned char b : bytes) s += kChars[b % 36];
  return s;
}

bool exists(const std::string& p) {
  struct stat st;
  return fileSystem().lstat(p.c_str(), &st) == 0;
}

// The file whose rights a new file at `target` takes: the target itself, else
// the file of the same base name beside it (a ".dbf" first).
// Only regular files count: a link planted in the folder must not hand its
// target's rights to our file.
std::optional<struct stat> rightsDonor(const std::string& target) {
  struct stat st;
  if (fileSystem().lstat(target.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) return st;
    return std::nullopt;
  }
  auto [dir, name] = splitPath(target);
  const std::string_view base = baseOf(name);
  std::vector<std::string> names;
  if (fileSystem().listFolder(dir.empty() ? "." : dir.c_str(), names) != 0) return std::nullopt;
  std::optional<struct stat> found;
  bool foundTable = false;
  for (const std::string& entry : names) {
    std::string_view n = entry;
    if (n == name || isTempName(n) || !equalsIgnoringAsciiCase(baseOf(n), base)) continue;
    const bool table = equalsIgnoringAsciiCase(n.substr(baseOf(n).size()), ".dbf");
    if (found && (foundTable || !table)) continue;
    struct stat s;
    if (fileSystem().lstat((dir + std::string(n)).c_str(), &s) == 0 && S_ISREG(s.st_mode)) {
      found = s;
      foundTable = table;
    }
  }
  return found;
}

void takeRights(int fd, const std::string& target) {
  auto donor = rightsDonor(target);
  if (!donor) return;  // a new file: the folder's defaults, as any new file gets
  // The owner only when we may (root); the group when we belong to it. A
  // change of owner clears the set-id bits, so the mode comes last.
  const uid_t owner = ::geteuid() == 0 ? donor->st_uid : static_cast<uid_t>(-1);
  FileSystem& fs = fileSystem();
  if (fs.fchown(fd, owner, donor->st_gid) != 0 && owner != static_cast<uid_t>(-1))
    (void)!fs.fchown(fd, static_cast<uid_t>(-1), donor->st_gid);
  (void)!fs.fchmod(fd, donor->st_mode & 07777);
}

bool syncFolder(const std::string& path) { return syncFolderOf(path); }

std::string journalOf(const std::string& path) { return path + std::string(kJournalSuffix); }

// `p` relative to folder `dir` ("x.ntx", "sub/x.ntx"), or "" when it is not below it.
std::string relativeTo(const std::string& dir, const std::string& p) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path a = fs::absolute(fs::path(dir), ec).lexically_normal();
  fs::path b = fs::absolute(fs::path(p), ec).lexically_normal();
  fs::path r = b.lexically_relative(a);
  if (r.empty() || *r.begin() == "..") return {};
  return r.string();
}

// A journal line names a temporary file of its own target, in the target's folder.
bool plausibleRename(const std::string& from, const std::string& to) {
  auto [fromDir, fromName] = splitPath(from);
  auto [toDir, toName] = splitPath(to);
  return fromDir == toDir && isTempName(fromName) && fromName.size() > toName.size() + 1 &&
         fromName.compare(0, toName.size() + 1, toName + ".") == 0;
}

}  // namespace

bool isTempName(std::string_view n) {
  auto ends = [&](std::string_view s) { return n.size() > s.size() && n.substr(n.size() - s.size()) == s; };
  return ends(kTempSuffix) || ends(kJournalSuffix);
}

// ---------------------------------------------------------------- names

std::string pathForWrite(std::string_view stored) {
  std::string p = resolvePath(stored);
  if (p.empty() || p.back() == '/' || exists(p)) return p;
  auto [dir, name] = splitPath(p);
  std::string base(baseOf(name));
  std::string ext = name.substr(base.size());
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::vector<std::string> names;
  if (fileSystem().listFolder(dir.empty() ? "." : dir.c_str(), names) == 0) {
    bool table = false;
    for (const std::string& entry : names) {
      std::string_view n = entry;
      if (isTempName(n) || !equalsIgnoringAsciiCase(baseOf(n), base)) continue;
      const bool isTable = equalsIgnoringAsciiCase(n.substr(baseOf(n).size()), ".dbf");
      if (table && !isTable) continue;
      base = std::string(baseOf(n));
      table = isTable;
    }
  }
  return dir + base + ext;
}

// ---------------------------------------------------------------- TempFile

std::string tempPathBeside(const std::string& target) { return target + "." + randomPart() + std::string(kTempSuffix); }

TempFile::TempFile(std::string target) : target_(std::move(target)) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = tempPathBeside(target_);
    // 0666 less the umask, as any new file; O_EXCL never opens an existing
    // name, a symbolic link included, and O_NOFOLLOW says so twice.
    int fd = fileSystem().open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error_ = target_ + ": cannot create a temporary file: " + std::strerror(errno);
      return;
    }
    fd_.reset(fd);
    path_ = std::move(candidate);
    tryLock(fd, kShareByte, 1, LockKind::Write);
    return;
  }
  error_ = target_ + ": cannot create a temporary file: every name taken";
}

TempFile::~TempFile() {
  if (!placed_ && !path_.empty()) fileSystem().unlink(path_.c_str());
}

bool TempFile::prepare() {
  if (!ok()) {
    if (error_.empty()) error_ = target_ + ": no temporary file";
    return false;
  }
  takeRights(fd_.get(), target_);
  if (fileSystem().fdatasync(fd_.get()) != 0) {
    error_ = target_ + ": cannot write: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool TempFile::replaceTarget() { return prepare() && place(); }

bool TempFile::place() {
  if (fileSystem().rename(path_.c_str(), target_.c_str()) != 0) {
    error_ = target_ + ": cannot replace: " + std::strerror(errno);
    return false;
  }
  placed_ = true;
  if (!syncFolder(target_)) {  // in place, but a power loss may undo the rename
    error_ = target_ + ": cannot sync its folder: " + std::strerror(errno);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- together

bool replaceTogether(const std::vector<TempFile*>& files, const std::vector<std::string>& drop, std::string& error) {
  if (files.empty()) return true;
  for (TempFile* f : files)
    if (!f->prepare()) {
      error = f->error();
      return false;
    }
  if (files.size() == 1 && drop.empty()) {
    if (files[0]->place()) return true;
    error = files[0]->error();
    return false;
  }
  // The journal: written under a temporary name, then renamed into place,
  // which is the moment the new files count as in place. It stays locked
  // while this station works, so that no other station finishes it meanwhile.
  const std::string journal = journalOf(files[0]->target());
  const std::string dir = folderOf(journal);
  std::string text = std::string(kJournalMagic) + "\n";
  for (TempFile* f : files) {
    std::string from = relativeTo(dir, f->path()), to = relativeTo(dir, f->target());
    if (from.empty() || to.empty() || from.find('\n') != std::string::npos || to.find('\n') != std::string::npos) {
      error = f->target() + ": cannot be replaced together with " + files[0]->target();
      return false;
    }
    text += "R\t" + from + "\t" + to + "\n";
  }
  for (const std::string& d : drop) {
    std::string rel = relativeTo(dir, d);
    if (rel.empty() || rel.find('\n') != std::string::npos) {
      error = d + ": cannot be removed together with " + files[0]->target();
      return false;
    }
    text += "D\t" + rel + "\n";
  }
  TempFile j(journal);
  if (!j.ok() || !writeAt(j.fd(), text.data(), text.size(), 0) || !j.prepare()) {
    error = j.error().empty() ? journal + ": cannot write: " + std::strerror(errno) : j.error();
    return false;
  }
  if (fileSystem().rename(j.path().c_str(), journal.c_str()) != 0) {
    error = journal + ": cannot write: " + std::strerror(errno);
    return false;
  }
  j.placed_ = true;
  FileHandle journalLock = j.takeHandle();
  if (!syncFolder(journal)) {
    // The journal may not survive a power loss: nothing is replaced.
    error = journal + ": cannot sync its folder: " + std::strerror(errno);
    fileSystem().unlink(journal.c_str());
    return false;
  }
  // From here on the replacement happens: an open after a crash finishes it.
  bool ok = true;
  for (TempFile* f : files) {
    // A file that cannot be renamed now stays for the next open to finish.
    f->placed_ = true;
    if (fileSystem().rename(f->path().c_str(), f->target().c_str()) != 0) {
      error = f->target() + ": cannot replace: " + std::strerror(errno) + "; the next open finishes the replacement";
      ok = false;
      continue;
    }
    }
  for (const std::string& d : drop) {
    if (fileSystem().unlink(d.c_str()) != 0 && errno != ENOENT) {
      error = d + ": cannot remove: " + std::strerror(errno);
      ok = false;
    }
    }
  if (!syncFolder(journal) && ok) {
    // The renames may not survive a power loss: the journal stays, and the
    // next open syncs them before it retires it.
    error = files[0]->target() + ": cannot sync its folder: " + std::strerror(errno) +
            "; the next open finishes the replacement";
    ok = false;
  }
  // Only a complete replacement retires its journal; otherwise the next open
  // tries the missing steps again.
  if (ok) fileSystem().unlink(journal.c_str());
  return ok;
}

bool replacePending(const std::string& path) { return exists(journalOf(path)); }

PendingReplace finishPendingReplace(const std::string& path) {
  const std::string journal = journalOf(path);
  int fd = fileSystem().open(journal.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return PendingReplace::None;  // none (a link in its place is no journal of ours)
  FileHandle h(fd);
  if (!tryLock(fd, kShareByte, 1, LockKind::Write)) return PendingReplace::Busy;
  // The journal we locked must still be the one at that name: it may have
  // been retired (and even a new one written) since we opened it.
  struct stat mine {}, there {};
  if (fileSystem().fstat(fd, &mine) != 0 || mine.st_nlink == 0 || fileSystem().lstat(journal.c_str(), &there) != 0 ||
      mine.st_ino != there.st_ino || mine.st_dev != there.st_dev)
    return PendingReplace::Busy;
  std::string text(static_cast<std::size_t>(std::max<std::int64_t>(0, std::min<std::int64_t>(fileSize(fd), 1 << 16))), '\0');
  if (!text.empty() && !readAt(fd, text.data(), text.size(), 0)) return PendingReplace::Busy;
  const std::string dir = folderOf(journal);
  bool ok = text.compare(0, kJournalMagic.size() + 1, std::string(kJournalMagic) + "\n") == 0;
  std::size_t at = kJournalMagic.size() + 1;
  while (ok && at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    std::string line = text.substr(at, end - at);
    at = end + 1;
    auto tab1 = line.find('\t');
    if (tab1 == std::string::npos) continue;
    std::string kind = line.substr(0, tab1);
    std::string rest = line.substr(tab1 + 1);
    if (kind == "R") {
      auto tab2 = rest.find('\t');
      if (tab2 == std::string::npos) continue;
      std::string from = dir + rest.substr(0, tab2), to = dir + rest.substr(tab2 + 1);
      if (!plausibleRename(from, to) || !exists(from)) continue;  // renamed already
      if (fileSystem().rename(from.c_str(), to.c_str()) != 0) ok = false;
    } else if (kind == "D") {
      std::string victim = dir + rest;
      if (rest.find("..") != std::string::npos) continue;
      if (fileSystem().unlink(victim.c_str()) != 0 && errno != ENOENT) ok = false;
    }
  }
  if (!ok) return PendingReplace::Busy;  // cannot finish: the files must not be used as they are
  // The files are in place; the journal is retired only once the renames are
  // on the disk (a journal that comes back after a power loss finds nothing
  // left to rename).
  if (syncFolder(journal)) {
    fileSystem().unlink(journal.c_str());
    (void)syncFolder(journal);
  }
  return PendingReplace::Finished;
}

void removeStaleTemps(const std::string& path) {
  auto [dir, name] = splitPath(path);
  const std::string_view base = baseOf(name);
  std::vector<std::string> names;
  if (fileSystem().listFolder(dir.empty() ? "." : dir.c_str(), names) != 0) return;
  std::vector<std::string> stale;
  for (const std::string& entry : names) {
    std::string_view n = entry;
    if (!n.ends_with(kTempSuffix) || n.size() <= base.size() || n[base.size()] != '.' ||
        !equalsIgnoringAsciiCase(n.substr(0, base.size()), base))
      continue;
    stale.emplace_back(n);
  }
  for (const std::string& n : stale) {
    const std::string p = dir + n;
    int fd = fileSystem().open(p.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) continue;
    FileHandle h(fd);
    // A station still writing it holds its lock.
    if (tryLock(fd, kShareByte, 1, LockKind::Write)) fileSystem().unlink(p.c_str());
  }
}

}  // namespace wb::dbf
