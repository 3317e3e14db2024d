/*
 * Writes, reads and locks the undo journal file. encode lays out a record as a magic line, a row
 * count, then per row a "table rec length" line, the image bytes and a newline, closed by an "END"
 * line carrying a 64-bit FNV-1a hash of everything before it; decode accepts only bytes that match
 * that layout exactly. claim opens the file and polls a one-byte write lock until a deadline.
 * leftover, record and clear act only while that lock is held, and end releases the lock and
 * closes the file.
 */
#include "weighing/ticket_writes_journal.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "data/dbf/file_system.h"
#include "data/dbf/io.h"

namespace wb::weighing {

namespace {

constexpr const char* kMagic = "WB-TICKET-JOURNAL 1\n";
constexpr std::int64_t kLockByte = 0;  // byte locks are advisory: reads and writes pass them

// FNV-1a over the first `n` bytes of `s` only, so decode can hash the body without the trailer.
std::uint64_t fnv1a(const std::string& s, std::size_t n) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(s[i]);
    h *= 1099511628211ull;
  }
  return h;
}

// Swaps the extension for ".jnl" only when the last dot follows the last slash: "/data/WData.dbf"
// gives "/data/WData.jnl", and "/d.v/WData" gives "/d.v/WData.jnl".
std::string journalPathFor(const std::string& tablePath) {
  const std::size_t slash = tablePath.find_last_of('/');
  const std::size_t dot = tablePath.find_last_of('.');
  const std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                               ? tablePath.substr(0, dot)
                               : tablePath;
  return base + ".jnl";
}

}  // namespace

TicketJournal::TicketJournal(const std::string& tablePath) : path_(journalPathFor(tablePath)) {}

std::string TicketJournal::encode(const std::vector<Row>& rows) {
  std::string out = kMagic;
  out += std::to_string(rows.size()) + "\n";
  for (const Row& r : rows) {
    out += std::string(1, r.table) + " " + std::to_string(r.rec) + " " + std::to_string(r.image.size()) + "\n";
    out += r.image;
    out += "\n";
  }
  char sum[40];
  std::snprintf(sum, sizeof sum, "END %016llx\n", static_cast<unsigned long long>(fnv1a(out, out.size())));
  return out + sum;
}

bool TicketJournal::decode(const std::string& bytes, std::vector<Row>& rows) {
  rows.clear();
  const std::string magic = kMagic;
  constexpr std::size_t kTrailer = 4 + 16 + 1;  // "END " + 16 hex digits + "\n"
  if (bytes.size() < magic.size() + kTrailer || bytes.compare(0, magic.size(), magic) != 0) return false;
  const std::size_t body = bytes.size() - kTrailer;
  char sum[40];
  std::snprintf(sum, sizeof sum, "END %016llx\n", static_cast<unsigned long long>(fnv1a(bytes, body)));
  // A record cut short or changed anywhere fails here, before any row is parsed.
  if (bytes.compare(body, kTrailer, sum) != 0) return false;
  std::size_t at = magic.size();
  // Never takes a newline at or past the trailer, so row headers cannot be read from the checksum
  // line.
  auto line = [&](std::string& out) {
    const std::size_t nl = bytes.find('\n', at);
    if (nl == std::string::npos || nl >= body) return false;
    out = bytes.substr(at, nl - at);
    at = nl + 1;
    return true;
  };
  std::string text;
  if (!line(text)) return false;
  const long count = std::strtol(text.c_str(), nullptr, 10);
  if (count < 0 || count > 10000) return false;
  for (long i = 0; i < count; ++i) {
    // The shortest row header is "W 1 1": a table letter, a blank, a record number and a length.
    if (!line(text) || text.size() < 5 || (text[0] != 'W' && text[0] != 'D') || text[1] != ' ') return false;
    Row r;
    r.table = text[0];
    char* end = nullptr;
    r.rec = std::strtol(text.c_str() + 2, &end, 10);
    const long len = std::strtol(end, nullptr, 10);
    // The image and its closing newline must both end before the trailer.
    if (r.rec < 1 || len < 1 || static_cast<std::size_t>(len) + 1 > body - at) return false;
    r.image = bytes.substr(at, static_cast<std::size_t>(len));
    at += static_cast<std::size_t>(len);
    if (bytes[at++] != '\n') return false;
    rows.push_back(std::move(r));
  }
  // Bytes left over after the counted rows mean the record is not whole, and no rows are returned.
  if (at != body) {
    rows.clear();
    return false;
  }
  return true;
}

TicketJournal::Claim TicketJournal::claimExisting(double seconds) { return claim(seconds, false); }

TicketJournal::Claim TicketJournal::claim(double seconds, bool create) {
  // A second claim while locked returns at once without waiting.
  if (locked_) return Claim::Locked;
  if (!fd_.valid()) {
    fd_.reset(dbf::fileSystem().open(path_.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666));
    // Absent is reported only when not creating and the file does not exist; any other open
    // failure is Failed.
    if (!fd_.valid()) return !create && errno == ENOENT ? Claim::Absent : Claim::Failed;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (dbf::tryLock(fd_.get(), kLockByte, 1, dbf::LockKind::Write)) break;
    // Refused for the whole wait: held by another station, unless the last
    // refusal had another cause.
    const bool held = errno == EAGAIN || errno == EACCES;
    if (std::chrono::steady_clock::now() >= until) {
      // A timeout also closes the file, so the next claim opens it again.
      end();
      return held ? Claim::Busy : Claim::Failed;
    }
    // The lock is retried every 5 ms until the deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  locked_ = true;
  return Claim::Locked;
}

bool TicketJournal::leftover(std::vector<Row>& rows) {
  rows.clear();
  if (!locked_) return false;
  const std::int64_t size = dbf::fileSize(fd_.get());
  if (size < 0) return false;
  // An empty journal means no operation was left part-way.
  if (size == 0) return true;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!dbf::readAt(fd_.get(), bytes.data(), bytes.size(), 0)) return false;
  // A record that does not decode still returns true, with no rows, because it was never followed
  // by a row write.
  if (!decode(bytes, rows)) rows.clear();  // a record cut short: no row was written after it
  return true;
}

bool TicketJournal::record(const std::vector<Row>& rows) {
  if (!locked_) return false;
  const std::string bytes = encode(rows);
  // Emptied first, so that no tail of a longer record stays behind this one.
  return dbf::fileSystem().ftruncate(fd_.get(), 0) == 0 && dbf::writeAt(fd_.get(), bytes.data(), bytes.size(), 0) &&
         dbf::fileSystem().fdatasync(fd_.get()) == 0;
}

bool TicketJournal::clear() {
  if (!locked_) return false;
  return dbf::fileSystem().ftruncate(fd_.get(), 0) == 0 && dbf::fileSystem().fdatasync(fd_.get()) == 0;
}

// Unlocks only when locked; the file is closed either way.
void TicketJournal::end() {
  if (fd_.valid() && locked_) dbf::unlock(fd_.get(), kLockByte, 1);
  locked_ = false;
  fd_.reset();
}

}  // namespace wb::weighing
