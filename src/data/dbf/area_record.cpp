// The work area's record file: open and close of a table (header and field
// layout checks), the record buffer, the image of a small exclusive table,
// field reads and writes, and flushing a changed record with its keys.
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

Area::Area(Workspace& ws, int number) : ws_(ws), number_(number) {}

Area::~Area() { closeFile(); }

FaultAnswer Area::fault(int gen, int os, const std::string& description, const std::string& op, bool canRetry,
                        bool canDefault) {
  FaultRecord f;
  f.genCode = gen;
  f.osCode = os;
  f.description = description;
  f.fileName = path_;
  f.operation = op;
  f.canRetry = canRetry;
  f.canDefault = canDefault;
  return ws_.raise(f);
}

bool Area::openFile(const std::string& path, const std::string& alias, bool exclusive, FaultRecord& f) {
  f = FaultRecord{};
  f.fileName = path;
  f.operation = "USE";
  // The table cannot be opened now; the caller may try again.
  auto openError = [&](int os, const std::string& why) {
    f.genCode = gencode::Open;
    f.osCode = os;
    f.description = "Open error: " + why;
    f.canRetry = true;
    f.canDefault = true;
    return false;
  };
  if (finishPendingReplace(path) == PendingReplace::Busy)  // a station is replacing the files right now
    return openError(oscode::SharingViolation, "the table is being replaced by another station");
  int fd = fileSystem().open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) {
    const int e = errno;
    return openError(osCodeFor(e), std::strerror(e));
  }
  FileHandle h(fd);
  if (!tryLock(fd, kShareByte, 1, exclusive ? LockKind::Write : LockKind::Read))
    return openError(oscode::SharingViolation, "the table is in use by another station");
  if (exclusive) removeStaleTemps(path);  // left by a station that died while replacing it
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
  network_ = useNetworkPath(fd);
  struct stat st {};
  if (fileSystem().fstat(fd, &st) == 0) {
    dev_ = static_cast<std::uint64_t>(st.st_dev);
    ino_ = static_cast<std::uint64_t>(st.st_ino);
  }
  mapHeader();
  ++ws_.layoutGen_;
  path_ = path;
  alias_ = alias;
  exclusive_ = exclusive;
  version_ = static_cast<unsigned char>(head[0]);
  headerLen_ = hdrLen;
  recLen_ = recLen;
  fields_ = std::move(fields);
  buf_.assign(static_cast<std::size_t>(recLen_), ' ');
  knownCount_ = recordsIn(size);  // the size read above: a second look that failed must not read as empty
  keyedUpTo_ = 0;  // what an earlier open of this area knew says nothing of this file
  dirty_ = isNew_ = false;
  unsynced_ = false;
  image_.reset();
  fileLocked_ = false;
  lockedRecs_.clear();
  orders_.choose(0);
  goTop();
  return true;
}

void Area::closeFile() {
  if (!fd_.valid()) return;
  ++ws_.layoutGen_;
  flush();
  orders_.closeAll();
  orders_.relations().clear();
  unmapHeader();
  image_.drop();
  fd_.reset();  // drops every lock of this open
  lockedRecs_.clear();
  fileLocked_ = false;
  path_.clear();
  alias_.clear();
  fields_.clear();
  buf_.clear();
  cur_.at.rec = 0;
  cur_.at.bof = false;
  cur_.at.eof = true;
  cur_.at.found = false;
  dirty_ = isNew_ = false;
  cur_.at.entryValid = false;
  cur_.walk.stop();
  keyedUpTo_ = 0;
}

int Area::fieldIndex(std::string_view name) const {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (equalNoCase(fields_[i].name, name)) return static_cast<int>(i);
  return -1;
}

long Area::countNow() {
  if (!fd_.valid()) return 0;
  if (exclusive_) return knownCount_;
  // The file size is the truth: a header whose count disagrees (a crash between
  // writing a record and the header) loses no record that is there.
  std::int64_t size = fileSize(fd_.get());
  if (size < 0) {  // not an empty table: what was known stays
    fault(gencode::Read, osCodeFor(errno), std::string("Read error: ") + std::strerror(errno), "COUNT");
    return knownCount_;
  }
  long n = size > headerLen_ ? static_cast<long>((size - headerLen_) / recLen_) : 0;
  knownCount_ = n;
  return n;
}

long Area::recCount() { return countNow(); }

void Area::toPhantom() {
  cur_.at.rec = countNow() + 1;
  cur_.at.eof = true;
  std::fill(buf_.begin(), buf_.end(), ' ');
  cur_.at.entryValid = false;
}

bool Area::load(long rec) {
  if (exclusive_ && rec >= 1 && rec <= knownCount_ && image_.holds(rec, fd_.get(), knownCount_, headerLen_, recLen_)) {
    std::memcpy(buf_.data(), image_.record(rec, recLen_), buf_.size());
    cur_.at.rec = rec;
    cur_.at.eof = false;
    return true;
  }
  // In a shared open a record exists when all of its bytes are in the file.
  loadReadFailed_ = false;
  if (rec < 1 || (exclusive_ && rec > knownCount_)) {
    toPhantom();
    return false;
  }
  // A read that fails (not one that meets the file's end) is told as such.
  errno = 0;
  if (!readAt(fd_.get(), buf_.data(), buf_.size(), headerLen_ + static_cast<std::int64_t>(rec - 1) * recLen_)) {
    const int err = errno;
    toPhantom();
    if (err != 0) {
      readError_ = err;
      loadReadFailed_ = true;
      fault(gencode::Read, osCodeFor(err), std::string("Read error: ") + std::strerror(err), "GOTO");
    }
    return false;
  }
  cur_.at.rec = rec;
  cur_.at.eof = false;
  return true;
}

void Area::reloadIfClean() {
  if (!dirty_ && !cur_.at.eof) load(cur_.at.rec);
}

std::string Area::keyOf(Order& o) {
  std::size_t ks = static_cast<std::size_t>(o.ntx->keySize());
  if (!o.fn) return std::string(ks, ' ');
  KeyValue v = ws_.withCurrent(*this, o.fn);
  if (v.kind == KeyValue::Kind::Character) return fitKey(std::move(v.text), ks);
  if (v.kind == KeyValue::Kind::Number) {
    v.width = o.ntx->keySize();
    v.decimals = o.ntx->keyDecimals();
  }
  return fitKey(keyBytes(v), ks);
}

bool Area::flush() {
  if (!dirty_ || !fd_.valid()) return true;
  if (!ordersSound("COMMIT")) {
    // Nothing goes through a damaged index; the change is dropped and the
    // record reread, so what is shown is what the file holds.
    dirty_ = false;
    isNew_ = false;
    oldKeys_.clear();
    if (!load(cur_.at.rec)) toPhantom();
    return false;
  }
  dirty_ = false;
  unsynced_ = true;
  bool ok = writeAt(fd_.get(), buf_.data(), buf_.size(), headerLen_ + static_cast<std::int64_t>(cur_.at.rec - 1) * recLen_);
  if (!ok) {
    image_.drop();
    fault(gencode::Write, osCodeFor(errno, true), "Write error", "COMMIT");
    // A new record is taken back: no row is left that nobody saved. When a
    // row follows it already, it stays blank without keys, and the next
    // append marks it deleted and keys it (area_heal.cpp).
    if (isNew_) withdrawAppend();
    return false;
  }
  image_.wrote(cur_.at.rec, buf_.data(), recLen_);
  std::vector<NtxIndex*> unwritten;  // a new record's keys that could not be written
  for (std::size_t i = 0; i < orders_.size(); ++i) {
    Order& o = orders_[i];
    std::string k = keyOf(o);
    if (isNew_) {
      o.ntx->insert(k, static_cast<std::uint32_t>(cur_.at.rec));
    } else if (i < oldKeys_.size() && oldKeys_[i] != k) {
      o.ntx->remove(oldKeys_[i], static_cast<std::uint32_t>(cur_.at.rec));
      o.ntx->insert(k, static_cast<std::uint32_t>(cur_.at.rec));
    }
    if (o.ntx->damaged() && isNew_ && o.ntx->writeError() != 0) {
      unwritten.push_back(o.ntx.get());
      ok = false;
    } else if (o.ntx->damaged()) {
      reportIndexDamage(o.ntx.get(), "COMMIT");
      ok = false;
    }
    if (static_cast<int>(i) + 1 == orders_.controllingNumber()) {
      cur_.at.entry.key = k;
      cur_.at.entry.rec = static_cast<std::uint32_t>(cur_.at.rec);
      cur_.at.entryValid = true;
    }
  }
  if (!unwritten.empty()) takeBackNewRecord(unwritten);
  isNew_ = false;
  oldKeys_.clear();
  return ok;
}

void Area::beginChange() {
  if (dirty_) return;
  if (!isNew_) {
    oldKeys_.clear();
    for (auto& o : orders_) oldKeys_.push_back(keyOf(o));
  }
  dirty_ = true;
}

bool Area::writable(const char* op) {
  if (!fd_.valid()) {
    ws_.raise(FaultRecord{
        .genCode = gencode::NoTable, .description = "Work area not in use", .operation = op, .canDefault = true});
    return false;
  }
  if (cur_.at.eof) return false;
  if (!exclusive_ && !isRecordLocked(cur_.at.rec)) {
    fault(gencode::Unlocked, 0, "Lock required", op);
    return false;
  }
  return true;
}

std::string_view Area::raw(int f) const {
  if (f < 0 || f >= static_cast<int>(fields_.size())) return {};
  const Field& fl = fields_[static_cast<std::size_t>(f)];
  return std::string_view((view_ ? view_ : buf_.data()) + fl.offset, static_cast<std::size_t>(fl.width));
}

std::string Area::getChar(int f) const { return std::string(raw(f)); }

double Area::getNum(int f) const {
  std::string_view r = raw(f);
  char tmp[80];
  std::size_t n = std::min<std::size_t>(r.size(), sizeof tmp - 1);
  std::memcpy(tmp, r.data(), n);
  tmp[n] = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (tmp[i] == ',') tmp[i] = '.';
  double v = std::strtod(tmp, nullptr);
  return std::isfinite(v) ? v : 0.0;
}

std::string Area::getDate(int f) const {
  std::string_view r = raw(f);
  if (r.find_first_not_of(' ') == std::string_view::npos) return {};
  return std::string(r.substr(0, 8));
}

bool Area::getLogical(int f) const {
  std::string_view r = raw(f);
  return !r.empty() && (r[0] == 'T' || r[0] == 't' || r[0] == 'Y' || r[0] == 'y');
}

bool Area::putChar(int f, std::string_view bytes) {
  if (f < 0 || f >= static_cast<int>(fields_.size())) return false;
  if (!writable("REPLACE")) return false;
  beginChange();
  const Field& fl = fields_[static_cast<std::size_t>(f)];
  std::size_t n = std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(fl.width));
  char* dst = buf_.data() + fl.offset;
  std::memcpy(dst, bytes.data(), n);
  std::memset(dst + n, ' ', static_cast<std::size_t>(fl.width) - n);
  return true;
}

bool Area::putNum(int f, double v) {
  if (f < 0 || f >= static_cast<int>(fields_.size())) return false;
  const Field& fl = fields_[static_cast<std::size_t>(f)];
  if (fl.type != 'N' && fl.type != 'F') {
    fault(gencode::DataType, 0, "Data type error: field " + fl.name + " is not numeric", "REPLACE");
    return false;
  }
  // to_chars in fixed form gives the same text as printf's "%.*f", several times faster.
  char tmp[400];
  int n = -1;
  if (std::isfinite(v)) {
    auto r = std::to_chars(tmp, tmp + sizeof tmp - 1, v, std::chars_format::fixed, fl.decimals);
    if (r.ec == std::errc()) {
      n = static_cast<int>(r.ptr - tmp);
      tmp[n] = 0;
    } else {
      n = static_cast<int>(sizeof tmp);  // far too wide for any field
      tmp[0] = 0;
    }
  }
  if (n > 0 && tmp[0] == '-' && std::strspn(tmp + 1, "0.") == static_cast<std::size_t>(n - 1)) {
    std::memmove(tmp, tmp + 1, static_cast<std::size_t>(n));  // no "-0.00"
    --n;
  }
  if (n < 0 || n > fl.width) {
    fault(gencode::DataWidth, 0, "Data width error: value does not fit field " + fl.name, "REPLACE");
    return false;
  }
  if (!writable("REPLACE")) return false;
  beginChange();
  char* dst = buf_.data() + fl.offset;
  std::memset(dst, ' ', static_cast<std::size_t>(fl.width - n));
  std::memcpy(dst + (fl.width - n), tmp, static_cast<std::size_t>(n));
  return true;
}

bool Area::putDate(int f, std::string_view d) {
  if (f < 0 || f >= static_cast<int>(fields_.size())) return false;
  const Field& fl = fields_[static_cast<std::size_t>(f)];
  bool blank = d.find_first_not_of(' ') == std::string_view::npos;
  if (!blank && (d.size() != 8 || d.find_first_not_of("0123456789") != std::string_view::npos)) {
    fault(gencode::DataType, 0, "Data type error: '" + std::string(d) + "' is not a date", "REPLACE");
    return false;
  }
  if (!writable("REPLACE")) return false;
  beginChange();
  char* dst = buf_.data() + fl.offset;
  std::memset(dst, ' ', static_cast<std::size_t>(fl.width));
  if (!blank) std::memcpy(dst, d.data(), std::min<std::size_t>(8, static_cast<std::size_t>(fl.width)));
  return true;
}

bool Area::putLogical(int f, bool value) {
  if (f < 0 || f >= static_cast<int>(fields_.size())) return false;
  if (!writable("REPLACE")) return false;
  beginChange();
  const Field& fl = fields_[static_cast<std::size_t>(f)];
  buf_[static_cast<std::size_t>(fl.offset)] = value ? 'T' : 'F';
  return true;
}

bool Area::putRecordBytes(std::string_view bytes) {
  if (!writable("REPLACE")) return false;
  beginChange();
  std::size_t n = std::min<std::size_t>(bytes.size(), buf_.size() - 1);
  std::memcpy(buf_.data() + 1, bytes.data(), n);
  std::memset(buf_.data() + 1 + n, ' ', buf_.size() - 1 - n);
  return true;
}

bool Area::deleted() const { return !cur_.at.eof && !buf_.empty() && (view_ ? view_ : buf_.data())[0] == '*'; }

bool Area::setDeleted(bool mark) {
  if (!writable(mark ? "DELETE" : "RECALL")) return false;
  beginChange();
  buf_[0] = mark ? '*' : ' ';
  return true;
}

AreaInfo Area::info() const {
  AreaInfo a;
  a.area = number_;
  a.alias = alias_;
  a.current = ws_.selected() == number_;
  a.recNo = cur_.at.rec;
  a.recCount = knownCount_;
  a.bof = cur_.at.bof;
  a.eof = cur_.at.eof;
  for (std::size_t i = 0; i < orders_.size(); ++i) {
    IndexInfo x;
    x.keyText = orders_[i].ntx->keyText();
    x.name = baseName(orders_[i].ntx->path());
    x.controlling = static_cast<int>(i) + 1 == orders_.controllingNumber();
    a.indexes.push_back(x);
  }
  for (const auto& r : orders_.relations()) a.relations.push_back(RelationInfo{r.keyText, r.childAlias});
  return a;
}

}  // namespace wb::dbf
