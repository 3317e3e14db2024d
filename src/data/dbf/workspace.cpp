// The workspace: areas by number and alias, opening and closing tables into
// them, creating and copying whole tables, and the fault handler in force.
// (The work area itself is in area_*.cpp, see workspace.h.)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "data/dbf/area_internal.h"
#include "data/dbf/default_fault_handler.h"
#include "data/dbf/file_replace.h"
#include "data/dbf/file_system.h"
#include "data/dbf/map_guard.h"
#include "data/dbf/paths.h"
#include "data/dbf/table_file.h"
#include "data/dbf/workspace.h"

namespace wb::dbf {

// Strips directories (either slash) and the last extension: 'C:\data\cust.dbf' gives 'cust', and a
// name with only a leading dot, such as '.cfg', is kept whole.
std::string baseName(const std::string& file) {
  std::string s = file;
  for (char& c : s)
    if (c == '\\') c = '/';
  auto slash = s.rfind('/');
  if (slash != std::string::npos) s = s.substr(slash + 1);
  auto dot = s.rfind('.');
  if (dot != std::string::npos && dot > 0) s = s.substr(0, dot);
  return s;
}

// ASCII-only case folding; bytes outside a..z must match exactly.
bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// True when path does not exist, or when the share byte's write lock was had without waiting. Any
// other open failure, or a lock another open holds, gives false. hold owns the descriptor the lock
// was taken on.
bool claimForOverwrite(const std::string& path, FileHandle& hold) {
  int fd = fileSystem().open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT;
  hold.reset(fd);
  if (!tryLock(fd, kShareByte, 1, LockKind::Write)) return false;
  // removeStaleTemps runs only once no other open holds the table.
  removeStaleTemps(path);
  return true;
}

std::string tablePath(const std::string& file, const char* defaultExt) {
  std::string f = file;
  std::string base = f;
  for (char& c : base)
    if (c == '\\') c = '/';
  auto slash = base.rfind('/');
  std::string last = slash == std::string::npos ? base : base.substr(slash + 1);
  // The extension is judged by the last component alone: 'v1.2/cust' gets '.dbf', and 'cust.txt'
  // keeps its own.
  if (last.find('.') == std::string::npos) f += defaultExt;
  return pathForWrite(f);
}

// ---------------------------------------------------------------- Workspace

Workspace::Workspace() {
  // Areas are indexed by their number, 1..kAreas; slot 0 is never filled.
  for (int i = 1; i <= kAreas; ++i) areas_[static_cast<std::size_t>(i)] = std::make_unique<Area>(*this, i);
  defaultHandler_ = std::make_unique<DefaultFaultHandler>();
}

Workspace::~Workspace() { closeAll(); }

// An installed handler wins; the default one serves otherwise.
FaultHandler& Workspace::faultHandler() { return handler_ ? *handler_ : *defaultHandler_; }

bool Workspace::select(int n) {
  // Area 0 asks for the lowest-numbered area with no table open; false when every area is in use.
  if (n == 0) {
    for (int i = 1; i <= kAreas; ++i)
      if (!areas_[static_cast<std::size_t>(i)]->isOpen()) {
        current_ = i;
        return true;
      }
    return false;
  }
  if (n < 1 || n > kAreas) return false;
  current_ = n;
  return true;
}

bool Workspace::select(std::string_view alias) {
  Area* a = area(alias);
  if (!a) return false;
  current_ = a->number();
  return true;
}

Area* Workspace::area(int n) {
  if (n < 1 || n > kAreas) return nullptr;
  return areas_[static_cast<std::size_t>(n)].get();
}

Area* Workspace::area(std::string_view alias) {
  while (!alias.empty() && alias.back() == ' ') alias.remove_suffix(1);
  for (int i = 1; i <= kAreas; ++i) {
    Area* a = areas_[static_cast<std::size_t>(i)].get();
    if (a->isOpen() && equalNoCase(a->alias(), alias)) return a;
  }
  return nullptr;
}

bool Workspace::open(const std::string& file, const std::string& alias, bool exclusive) {
  Area& a = current();
  // The current area is closed before anything is checked, so a failed open leaves it empty.
  a.closeFile();
  std::string path = tablePath(file, ".dbf");
  // Without an alias the file's base name serves: 'data/Cust.dbf' opens as 'Cust'.
  std::string al = alias.empty() ? baseName(file) : alias;
  refusedByOther_ = false;
  for (;;) {
    Area* other = area(al);
    // The same alias in this area is allowed, since the area was just closed; another area's alias
    // raises a fault, and Retry checks again.
    if (other && other != &a) {
      FaultRecord f{.genCode = gencode::Open,
                    .description = "Alias already in use: " + al,
                    .fileName = path,
                    .operation = "USE",
                    .canDefault = true};
      if (raise(f) == FaultAnswer::Retry) continue;
      return false;
    }
    FaultRecord f;
    if (a.openFile(path, al, exclusive, f)) return true;
    // Remembered for openTable and makeTable, which report Busy rather than Failed when another
    // station's hold caused the refusal.
    refusedByOther_ = isSilentNetFault(f);
    if (raise(f) == FaultAnswer::Retry) continue;
    return false;
  }
}

Outcome Workspace::openTable(const std::string& file, const std::string& alias, bool exclusive) {
  if (open(file, alias, exclusive)) return Outcome::Done;
  return refusedByOther_ ? Outcome::Busy : Outcome::Failed;
}

Outcome Workspace::makeTable(const std::string& file, const std::vector<FieldDef>& fields) {
  if (createTable(file, fields)) return Outcome::Done;
  return refusedByOther_ ? Outcome::Busy : Outcome::Failed;
}

void Workspace::close() { current().closeFile(); }

void Workspace::closeAll() {
  for (int i = 1; i <= kAreas; ++i) areas_[static_cast<std::size_t>(i)]->closeFile();
}

void Workspace::unlockAll() {
  for (int i = 1; i <= kAreas; ++i)
    if (areas_[static_cast<std::size_t>(i)]->isOpen()) areas_[static_cast<std::size_t>(i)]->unlock();
}

void Workspace::commitAll(bool durable) {
  for (int i = 1; i <= kAreas; ++i)
    if (areas_[static_cast<std::size_t>(i)]->isOpen()) areas_[static_cast<std::size_t>(i)]->commit(durable);
}

std::vector<AreaInfo> Workspace::describe() const {
  std::vector<AreaInfo> out;
  for (int i = 1; i <= kAreas; ++i)
    if (areas_[static_cast<std::size_t>(i)]->isOpen()) out.push_back(areas_[static_cast<std::size_t>(i)]->info());
  return out;
}

bool Workspace::createTable(const std::string& file, const std::vector<FieldDef>& fields) {
  std::string path = tablePath(file, ".dbf");
  refusedByOther_ = false;
  // A bad field list is raised once with no retry, since waiting cannot cure it.
  std::string why = checkFieldDefs(fields);
  if (!why.empty()) {
    raise(FaultRecord{.genCode = gencode::Create,
                      .description = "Create error: " + why,
                      .fileName = path,
                      .operation = "CREATE",
                      .canDefault = true});
    return false;
  }
  for (;;) {
    // A fresh handle on each attempt: the claim's lock lives until this iteration ends, covering
    // the write and the replacement.
    FileHandle hold;
    refusedByOther_ = false;
    if (!claimForOverwrite(path, hold)) {
      refusedByOther_ = true;
      // Another station has the table open: the same silent fault as a
      // refused open, so that the caller's open retry and message follow.
      FaultRecord f{.genCode = gencode::Open,
                    .osCode = oscode::SharingViolation,
                    .description = "Open error: the table is in use by another station",
                    .fileName = path,
                    .operation = "CREATE",
                    .canRetry = true,
                    .canDefault = true};
      if (raise(f) == FaultAnswer::Retry) continue;
      return false;
    }
    std::string header = makeDbfHeader(fields, 0);
    // The record length is read back from header bytes 10..11 (little-endian), so it matches what
    // makeDbfHeader computed.
    int recLen = static_cast<unsigned char>(header[10]) | (static_cast<unsigned char>(header[11]) << 8);
    TableWriter w(path, header, recLen);
    // finish writes the empty table with a count of 0 and puts it in place of any old file while
    // the claim is still held.
    if (!w.finish()) {
      raise(FaultRecord{.genCode = gencode::Create,
                        .description = "Create error: " + w.error(),
                        .fileName = path,
                        .operation = "CREATE",
                        .canDefault = true});
      return false;
    }
    return true;
  }
}

bool Workspace::copyFile(const std::string& from, const std::string& to, const std::vector<std::string>& dropWith) {
  std::string src = resolvePath(from), dst = pathForWrite(to);
  int fd = fileSystem().open(src.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    int e = errno;
    raise(FaultRecord{.genCode = gencode::Open,
                      .osCode = osCodeFor(e),
                      .description = std::string("Open error: ") + std::strerror(e),
                      .fileName = src,
                      .operation = "COPY FILE",
                      .canDefault = true});
    return false;
  }
  FileHandle in(fd);
  // The destination's claim stays in hold until the copy is in place.
  FileHandle hold;
  if (!claimForOverwrite(dst, hold)) {
    raise(FaultRecord{.genCode = gencode::Create,
                      .osCode = oscode::SharingViolation,
                      .description = "Create error: the file is in use",
                      .fileName = dst,
                      .operation = "COPY FILE",
                      .canDefault = true});
    return false;
  }
  TempFile out(dst);
  if (!out.ok()) {
    raise(FaultRecord{.genCode = gencode::Create,
                      .osCode = osCodeFor(errno, true),
                      .description = "Create error: " + out.error(),
                      .fileName = dst,
                      .operation = "COPY FILE",
                      .canDefault = true});
    return false;
  }
  std::vector<char> chunk(kChunk);
  std::int64_t size = fileSize(fd), at = 0;
  bool ok = size >= 0;  // a size that cannot be read is not an empty file
  while (ok && at < size) {
    // Each chunk is written at the offset it was read from, so the copy keeps the source's layout;
    // the last chunk is the remainder.
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), size - at));
    ok = readAt(fd, chunk.data(), n, at) && writeAt(out.fd(), chunk.data(), n, at);
    at += static_cast<std::int64_t>(n);
  }
  // errno is taken here, before the drop list is built, because the access calls may change it.
  int e = errno;
  std::string error = ok ? std::string() : std::string(std::strerror(e));
  if (ok) {
    std::vector<std::string> drop;
    for (const auto& d : dropWith) {
      std::string p = resolvePath(d);
      // Only files that exist are handed on; missing ones among dropWith are skipped.
      if (fileSystem().access(p.c_str(), F_OK) == 0) drop.push_back(p);
    }
    // The copy's temporary file and the files found go to replaceTogether in one call; the errno
    // it leaves gives the fault's OS code.
    ok = replaceTogether({&out}, drop, error);
    e = errno;
  }
  if (!ok) {
    raise(FaultRecord{.genCode = gencode::Write,
                      .osCode = osCodeFor(e, true),
                      .description = "Write error: " + error,
                      .fileName = dst,
                      .operation = "COPY FILE",
                      .canDefault = true});
    return false;
  }
  return true;
}

}  // namespace wb::dbf
