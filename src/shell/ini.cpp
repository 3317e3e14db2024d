#include "shell/ini.h"

#include "data/dbf/file_replace.h"
#include "data/dbf/file_system.h"
#include "data/dbf/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace wb {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kCrLf = "\r\n";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool sameName(std::string_view a, std::string_view b) { return equalsIgnoringAsciiCase(a, b); }

// One line of the file: its bytes without the line end, and the line end as
// it was ("\r\n", "\n" or nothing on a last line without one).
struct Line {
  std::string text;
  std::string eol;
};

enum class Kind { Other, Section, Key };

struct Classified {
  Kind kind = Kind::Other;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed, not cut
  size_t eq = 0;           // position of "=" in a key line
};

Classified classify(std::string_view text) {
  Classified c;
  std::string_view t = trim(text);
  if (t.empty() || t.front() == ';') return c;
  if (t.front() == '[') {
    size_t close = t.find(']');
    if (close == std::string_view::npos) return c;
    c.kind = Kind::Section;
    c.name = trim(t.substr(1, close - 1));
    return c;
  }
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return c;
  std::string_view name = trim(text.substr(0, eq));
  if (name.empty()) return c;
  c.kind = Kind::Key;
  c.name = name;
  c.value = trim(text.substr(eq + 1));
  c.eq = eq;
  return c;
}

std::vector<Line> splitLines(std::string_view content) {
  if (content.substr(0, kBom.size()) == kBom) content.remove_prefix(kBom.size());
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back({std::string(content.substr(pos)), ""});
      break;
    }
    size_t end = nl;
    if (end > pos && content[end - 1] == '\r') --end;
    lines.push_back({std::string(content.substr(pos, end - pos)),
                     std::string(content.substr(end, nl + 1 - end))});
    pos = nl + 1;
  }
  return lines;
}

// Where a section and a key lie in the file. Indexes are into the lines;
// npos when absent.
struct Located {
  static constexpr size_t npos = static_cast<size_t>(-1);
  size_t section = npos;  // header line of the first matching section
  size_t key = npos;      // first matching key line inside it
  size_t lastKey = npos;  // last key line inside it
};

Located locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  Located at;
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    Classified c = classify(lines[i].text);
    if (c.kind == Kind::Section) {
      if (inside) break;  // only the first matching section counts
      if (sameName(c.name, section)) {
        inside = true;
        at.section = i;
      }
      continue;
    }
    if (!inside || c.kind != Kind::Key) continue;
    at.lastKey = i;
    if (at.key == Located::npos && sameName(c.name, key)) at.key = i;
  }
  return at;
}

enum class ReadResult { Ok, Missing, Failed };

// Every call on the settings file goes through the engine's file system in
// force (data/dbf/file_system.h), so a fault plan reaches it as it reaches
// the tables.
dbf::FileSystem& files() { return dbf::fileSystem(); }

ReadResult readWhole(const std::string& path, std::string& out) {
  out.clear();
  int fd = files().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
  char buf[65536];
  for (;;) {
    ssize_t n = files().pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      files().close(fd);
      return ReadResult::Failed;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  files().close(fd);
  return ReadResult::Ok;
}

bool writeAll(int fd, std::string_view data) {
  off_t at = 0;
  while (!data.empty()) {
    ssize_t n = files().pwrite(fd, data.data(), data.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
    at += n;
  }
  return true;
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// May this user (its effective ids) do `mode` to `path`? (A question of
// rights that changes nothing: asked of the system itself, as is realpath.)
bool mayAccess(const std::string& path, int mode) { return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0; }

void syncFolder(const std::string& folder) {
  int dir = files().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir >= 0) {
    files().fsync(dir);
    files().close(dir);
  }
}

enum class Outcome { Done, NotPermitted, Failed };

// Writes `content` through a temporary file in the folder of `target` that
// is renamed over it. `st` is the file being replaced (mode and owner are
// kept) or nullptr for a new file. NotPermitted when the rights of this user
// do not allow it; nothing is left behind then.
Outcome replaceByRename(const std::string& target, std::string_view content, const struct stat* st) {
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // An unpredictable name, so that nobody can plant a file to block the save.
    temp = dbf::tempPathBeside(target);
    fd = files().open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST)
      return errno == EACCES || errno == EPERM || errno == EROFS ? Outcome::NotPermitted : Outcome::Failed;
  }
  if (fd < 0) return Outcome::Failed;

  Outcome out = Outcome::Done;
  // Owner and group first: changing them may clear set-id bits that the
  // mode then restores.
  if (st && (files().fchown(fd, st->st_uid, st->st_gid) != 0 || files().fchmod(fd, st->st_mode & 07777) != 0))
    out = errno == EPERM ? Outcome::NotPermitted : Outcome::Failed;
  if (out == Outcome::Done && (!writeAll(fd, content) || files().fsync(fd) != 0)) out = Outcome::Failed;
  if (files().close(fd) != 0 && out == Outcome::Done) out = Outcome::Failed;
  if (out == Outcome::Done && files().rename(temp.c_str(), target.c_str()) != 0) out = Outcome::Failed;
  if (out != Outcome::Done) {
    files().unlink(temp.c_str());
    return out;
  }
  // Make the rename itself durable; a failure here no longer loses anything.
  syncFolder(folderOf(target));
  return Outcome::Done;
}

// Rewrites the file in place: its inode, owner and mode stay as they are.
bool rewriteInPlace(const std::string& target, std::string_view content) {
  int fd = files().open(target.c_str(), O_WRONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = writeAll(fd, content);
  if (ok) ok = files().ftruncate(fd, static_cast<off_t>(content.size())) == 0;
  if (ok) ok = files().fsync(fd) == 0;
  if (files().close(fd) != 0) ok = false;
  return ok;
}

// Replaces the contents of the settings file at `path` (see the header for
// the rights it needs). A symbolic link is followed, so the link stays.
bool replaceFile(const std::string& path, std::string_view content) {
  std::string target = path;
  struct stat st;
  if (files().lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return false;
    // A new file: this user must be able to make it in its folder.
    if (!mayAccess(folderOf(target), W_OK | X_OK)) return false;
    return replaceByRename(target, content, nullptr) == Outcome::Done;
  }
  if (S_ISLNK(st.st_mode)) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return false;
    target = real;
    std::free(real);
    if (files().stat(target.c_str(), &st) != 0) return false;
  }
  if (!S_ISREG(st.st_mode)) return false;
  // The file's own rights decide, not the folder's.
  if (!mayAccess(target, W_OK)) return false;
  // A rename keeps the owner only when we may give the new file the old
  // one's owner and group; otherwise the file is written where it is.
  const uid_t me = ::geteuid();
  if ((me == 0 || me == st.st_uid) && mayAccess(folderOf(target), W_OK | X_OK)) {
    const Outcome out = replaceByRename(target, content, &st);
    if (out != Outcome::NotPermitted) return out == Outcome::Done;
  }
  return rewriteInPlace(target, content);
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool validName(std::string_view name) {
  return !name.empty() && trim(name).size() == name.size() && !hasLineBreak(name);
}

bool validKey(std::string_view section, std::string_view key) {
  if (!validName(section) || section.find(']') != std::string_view::npos) return false;
  return validName(key) && key.find('=') == std::string_view::npos && key.front() != '[' && key.front() != ';';
}

std::optional<std::string> valueIn(std::string_view content, std::string_view section, std::string_view key) {
  std::vector<Line> lines = splitLines(content);
  Located at = locate(lines, section, key);
  if (at.key == Located::npos) return std::nullopt;
  std::string_view value = classify(lines[at.key].text).value;
  return std::string(value.substr(0, kIniValueMax));
}

// The text of the file after writing one key, or nothing when reading the
// key back would already give `value`.
std::optional<std::string> withKey(std::string_view content, std::string_view section, std::string_view key,
                                   std::string_view value) {
  std::vector<Line> lines = splitLines(content);
  Located at = locate(lines, section, key);
  if (at.key != Located::npos) {
    Line& line = lines[at.key];
    Classified c = classify(line.text);
    if (c.value == trim(value)) return std::nullopt;
    line.text = line.text.substr(0, c.eq + 1) + std::string(value);
    line.eol = kCrLf;
  } else {
    Line added{std::string(key) + "=" + std::string(value), std::string(kCrLf)};
    if (at.section != Located::npos) {
      size_t after = at.lastKey != Located::npos ? at.lastKey : at.section;
      if (lines[after].eol.empty()) lines[after].eol = kCrLf;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after + 1), std::move(added));
    } else {
      if (!lines.empty() && lines.back().eol.empty()) lines.back().eol = kCrLf;
      lines.push_back({"[" + std::string(section) + "]", std::string(kCrLf)});
      lines.push_back(std::move(added));
    }
  }
  std::string out;
  out.reserve(content.size() + value.size() + key.size() + section.size() + 8);
  for (const Line& l : lines) {
    out += l.text;
    out += l.eol;
  }
  return out;
}

}  // namespace

struct IniFile::Batch {
  struct Write {
    std::string section, key, value;
  };
  ReadResult read = ReadResult::Missing;
  std::string content;  // the file as read, with the batch's writes applied
  std::vector<Write> writes;
};

std::optional<std::string> IniFile::read(std::string_view section, std::string_view key) const {
  if (batch_) {
    if (batch_->read == ReadResult::Failed) return std::nullopt;
    return valueIn(batch_->content, section, key);
  }
  std::string content;
  if (readWhole(path_, content) != ReadResult::Ok) return std::nullopt;
  return valueIn(content, section, key);
}

std::string IniFile::get(std::string_view section, std::string_view key, std::string_view dflt) {
  std::optional<std::string> stored = read(section, key);
  std::string value = stored ? *stored : std::string(dflt);
  if (value == dflt) write(section, key, dflt);  // the outcome is not needed: a failed write is ignored
  return value;
}

bool IniFile::write(std::string_view section, std::string_view key, std::string_view value) {
  if (!validKey(section, key)) return false;
  value = value.substr(0, value.find_first_of("\r\n"));

  if (batch_) {
    if (batch_->read == ReadResult::Failed) return false;
    if (std::optional<std::string> next = withKey(batch_->content, section, key, value)) {
      batch_->content = std::move(*next);
      batch_->writes.push_back({std::string(section), std::string(key), std::string(value)});
    }
    return true;
  }

  std::string content;
  if (readWhole(path_, content) == ReadResult::Failed) return false;  // never replace a file we could not read
  std::optional<std::string> next = withKey(content, section, key, value);
  if (!next) return true;
  return replaceFile(path_, *next);
}

void IniFile::beginBatch() {
  if (batch_) return;
  batch_ = std::make_shared<Batch>();
  batch_->read = readWhole(path_, batch_->content);
}

bool IniFile::commit() {
  if (!batch_) return true;
  std::shared_ptr<Batch> batch = std::move(batch_);
  batch_.reset();
  if (batch->writes.empty()) return batch->read != ReadResult::Failed;
  // Another station may have written meanwhile: the writes go onto the file
  // as it is now.
  std::string content;
  if (readWhole(path_, content) == ReadResult::Failed) return false;
  std::optional<std::string> out;
  for (const Batch::Write& w : batch->writes)
    if (std::optional<std::string> next = withKey(out ? *out : content, w.section, w.key, w.value)) out = std::move(next);
  if (!out) return true;
  return replaceFile(path_, *out);
}

}  // namespace wb
