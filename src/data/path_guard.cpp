/*
 * Decides whether a stored path may be used by settling it and each allowed folder the same way,
 * then comparing them component by component. settled produces the absolute, link-followed,
 * normalised form, and inside tests for a prefix of whole components. confinePath returns
 * resolvePath's text of the original path when some folder contains it. installationFolders
 * rebuilds the folder list from CDRV1 to CDRV4 on each call.
 */
#include "data/path_guard.h"

#include <filesystem>
#include <system_error>

#include "data/dbf/paths.h"
#include "data/expr/memvars.h"

namespace wb {

namespace fs = std::filesystem;

namespace {

// Absolute, without "." and "..", with the links of its existing part followed.
std::optional<fs::path> settled(std::string_view stored) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(resolvePath(stored)), ec);
  if (ec) return std::nullopt;
  fs::path c = fs::weakly_canonical(p, ec);
  if (ec) return std::nullopt;
  // weakly_canonical leaves the part that does not exist yet as written, so lexically_normal still
  // removes its "." and ".."; any filesystem error refuses the path.
  return c.lexically_normal();
}

bool inside(const fs::path& p, const fs::path& folder) {
  auto f = folder.begin();
  auto q = p.begin();
  for (; f != folder.end(); ++f, ++q) {
    if (f->empty()) continue;  // the empty last component of "dir/"
    // Whole components are compared, so "C:\WORK2" is not inside "C:\WORK"; the folder itself
    // counts as inside.
    if (q == p.end() || *q != *f) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> confinePath(std::string_view stored, const std::vector<std::string>& storedFolders) {
  if (stored.empty()) return std::nullopt;
  // A control byte such as a newline or NUL refuses the path before the filesystem is consulted.
  for (char c : stored)
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  const std::optional<fs::path> target = settled(stored);
  if (!target) return std::nullopt;
  for (const std::string& folder : storedFolders) {
    if (folder.empty()) continue;
    const std::optional<fs::path> root = settled(folder);
    // The text returned is resolvePath of the original, not the settled form.
    if (root && inside(*target, *root)) return resolvePath(stored);
  }
  return std::nullopt;
}

std::vector<std::string> installationFolders(const MemVars& vars) {
  std::vector<std::string> out;
  // CDRV1 is always listed, with ".\" as its default; the other three are listed only when set.
  out.push_back(vars.text("CDRV1", ".\\"));
  for (const char* name : {"CDRV2", "CDRV3", "CDRV4"}) {
    std::string f = vars.text(name, "");
    if (!f.empty()) out.push_back(std::move(f));
  }
  return out;
}

}  // namespace wb
