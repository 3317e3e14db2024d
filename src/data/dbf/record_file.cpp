// The record file of a work area (record_file.h): the header and field
// layout checks of an open, and record reads and writes through the image
// of a small exclusive table.
#include "data/dbf/record_file.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "data/dbf/area_internal.h"
#include "data/dbf/workspace.h"

namespace wb::dbf {

FaultAnswer RecordFile::fault(FaultRecord f) {
  f.fileName = path_;
  return ws_.raise(f);
}

bool RecordFile::open(FileHandle& h, const std::string& path, bool exclusive, FaultRecord& f) {
  const int fd = h.get();
  auto corrupt = [&](const std::string& why) {
    f.genCode = gencode::Corruption;
    f.osCode = 0;
    f.description = "Corruption detected: " + path + ": " + why;
    f.canDefault = true;
    return false;
  };
  // A status or read call that fails is a read error, not damage.
  auto readError = [&](int e) {
    f.genCode = gencode::Read;
    f.osCode = osCodeFor(e);
    f.description = std::string("Read error: ") + std::strerror(e);
    f.canRetry = true;
    f.canDefault = true;
    return false;
  };
  errno = 0;
  std::int64_t size = fileSize(fd);
  if (size < 0) {  // the size cannot be learnt: no judgment of the file on that
    const int e = errno;
    f.genCode = gencode::Open;
    f.osCode = osCodeFor(e);
    f.description = std::string("Open error: ") + std::strerror(e);
    f.canRetry = true;
    f.canDefault = true;
    return false;
  }
  char head[32];
  if (size < 32 || !readAt(fd, head, 32, 0))
    return errno != 0 ? readError(errno) : corrupt("file too short for a table header");
  int hdrLen = static_cast<unsigned char>(head[8]) | (static_cast<unsigned char>(head[9]) << 8);
  int recLen = static_cast<unsigned char>(head[10]) | (static_cast<unsigned char>(head[11]) << 8);
  if (hdrLen < 65 || hdrLen > size || recLen < 2) return corrupt("not a DBF table (bad header or record length)");
  std::string hdr(static_cast<std::size_t>(hdrLen), '\0');
  if (!readAt(fd, hdr.data(), hdr.size(), 0)) return errno != 0 ? readError(errno) : corrupt("cannot read the header");
  std::vector<Field> fields;
  const std::string layout = readFieldLayout(hdr, recLen, fields);
  if (!layout.empty()) return corrupt(layout);
  fd_ = std::move(h);
  path_ = path;
  exclusive_ = exclusive;
  headerLen_ = hdrLen;
  recLen_ = recLen;
  fields_ = std::move(fields);
  rec_.buf_.assign(static_cast<std::size_t>(recLen_), ' ');
  knownCount_ = recordsIn(size);  // the size read above: a second look that failed must not read as empty
  unsynced_ = false;
  image_.reset();
  return true;
}

void RecordFile::close() {
  image_.drop();
  fd_.reset();  // drops every lock of this open
  path_.clear();
  fields_.clear();
  rec_.buf_.clear();
}

long RecordFile::count() {
  if (!fd_.valid()) return 0;
  if (exclusive_) return knownCount_;
  // The file size is the truth: a header whose count disagrees (a crash between
  // writing a record and the header) loses no record that is there.
  std::int64_t size = fileSize(fd_.get());
  if (size < 0) {  // not an empty table: what was known stays
    fault({.genCode = gencode::Read,
           .osCode = osCodeFor(errno),
           .description = std::string("Read error: ") + std::strerror(errno),
           .operation = "COUNT",
           .canDefault = true});
    return knownCount_;
  }
  long n = size > headerLen_ ? static_cast<long>((size - headerLen_) / recLen_) : 0;
  knownCount_ = n;
  return n;
}

RecordFile::Read RecordFile::read(long rec) {
  if (exclusive_ && rec >= 1 && rec <= knownCount_ && image_.holds(rec, fd_.get(), knownCount_, headerLen_, recLen_)) {
    std::memcpy(rec_.buf_.data(), image_.record(rec, recLen_), rec_.buf_.size());
    return Read::Done;
  }
  // In a shared open a record exists when all of its bytes are in the file.
  readFailed_ = false;
  if (rec < 1 || (exclusive_ && rec > knownCount_)) return Read::Absent;
  // A read that fails (not one that meets the file's end) is told as such.
  errno = 0;
  if (!readAt(fd_.get(), rec_.buf_.data(), rec_.buf_.size(), offsetOf(rec))) {
    const int err = errno;
    if (err == 0) return Read::Absent;
    readError_ = err;
    readFailed_ = true;
    return Read::Failed;
  }
  return Read::Done;
}

bool RecordFile::readRecords(long first, long n, char* into) const {
  return readAt(fd_.get(), into, static_cast<std::size_t>(n) * static_cast<std::size_t>(recLen_), offsetOf(first));
}

bool RecordFile::isBlank(long rec) const {
  std::vector<char> r(static_cast<std::size_t>(recLen_));
  if (!readAt(fd_.get(), r.data(), r.size(), offsetOf(rec))) return false;
  return std::all_of(r.begin(), r.end(), [](char c) { return c == ' '; });
}

bool RecordFile::write(long rec, const char* op) {
  unsynced_ = true;
  if (!writeAt(fd_.get(), rec_.buf_.data(), rec_.buf_.size(), offsetOf(rec))) {
    image_.drop();
    fault({.genCode = gencode::Write,
           .osCode = osCodeFor(errno, true),
           .description = "Write error",
           .operation = op,
           .canDefault = true});
    return false;
  }
  image_.wrote(rec, rec_.buf_.data(), recLen_);
  return true;
}

bool RecordFile::writeBlank(long rec) {
  blank_.assign(static_cast<std::size_t>(recLen_) + 1, ' ');
  blank_.back() = 0x1A;
  unsynced_ = true;
  if (!writeAt(fd_.get(), blank_.data(), blank_.size(), offsetOf(rec))) {
    image_.drop();
    return false;
  }
  image_.wrote(rec, blank_.data(), recLen_);
  return true;
}

bool RecordFile::writeHead(long rec, const char* bytes, std::size_t n) {
  unsynced_ = true;
  return writeAt(fd_.get(), bytes, n, offsetOf(rec));
}

}  // namespace wb::dbf
