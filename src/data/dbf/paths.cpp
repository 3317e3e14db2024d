/*
 * Turns a stored path into a host path one component at a time: backslashes become slashes, the
 * path is split on slashes, and each component that does not exist as written is replaced by the
 * first entry of its folder equal to it ignoring ASCII case, or kept as written when none is.
 * Alongside are the case-blind comparison used for that match and the check that a name built from
 * data is a single usable component.
 */
#include "data/dbf/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

#include "data/dbf/file_system.h"

namespace wb {
namespace {

// lstat is used, so a symbolic link counts as existing even when what it points to does not.
bool exists(const std::string& p) {
  struct stat st;
  return dbf::fileSystem().lstat(p.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` ignoring case, or `name` itself.
std::string matchInFolder(const std::string& dir, const std::string& name) {
  std::vector<std::string> names;
  // An unreadable folder keeps the name as written; an empty prefix means the current folder, as
  // for the first part of a relative path.
  if (dbf::fileSystem().listFolder(dir.empty() ? "." : dir.c_str(), names) != 0) return name;
  for (const std::string& n : names)
    if (equalsIgnoringAsciiCase(n, name)) return n;
  return name;
}

}  // namespace

std::string resolvePath(std::string_view stored) {
  std::string p(stored);
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.empty()) return p;

  bool absolute = p[0] == '/';
  bool trailing = p.back() == '/';
  std::vector<std::string> parts;
  size_t start = 0;
  // The `<=` lets the piece after the last slash be taken; empty pieces from doubled, leading or
  // trailing slashes are skipped, so "a//b/" gives the parts "a" and "b".
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    if (end > start) parts.emplace_back(p.substr(start, end - start));
    start = end + 1;
  }

  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string candidate = out + part;
    // "." and ".." are never matched against entries; for example "/data/Work" with only "WORK" on
    // disk becomes "/data/WORK".
    if (part != "." && part != ".." && !exists(candidate))
      candidate = out + matchInFolder(out, part);
    out = candidate;
    if (i + 1 < parts.size()) out += '/';
  }
  // The split dropped the trailing slash, so it is put back here when the stored path had one.
  if (trailing && !out.empty() && out.back() != '/') out += '/';
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
    if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
    if (x != y) return false;
  }
  return true;
}

bool isSafeName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  return true;
}

}  // namespace wb
