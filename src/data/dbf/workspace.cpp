#include "data/dbf/workspace.h"

#include "data/dbf/map_guard.h"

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

#include "data/dbf/default_fault_handler.h"
#include "data/dbf/file_replace.h"
#include "data/dbf/file_system.h"
#include "data/dbf/paths.h"
#include "data/dbf/table_file.h"

namespace wb::dbf {

namespace {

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

constexpr std::size_t kChunk = 4u << 20;

// Refuses to replace a file that another station has open: the caller holds
// the returned handle (with the exclusive share lock) until the file is replaced.
bool claimForOverwrite(const std::string& path, FileHandle& hold) {
  int fd = fileSystem().open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT;
  hold.reset(fd);
  if (!tryLock(fd, kShareByte, 1, LockKind::Write)) return false;
  removeStaleTemps(path);
  return true;
}

}  // namespace

std::string tablePath(const std::string& file, const char* defaultExt) {
  std::string f = file;
  std::string base = f;
  for (char& c : base)
    if (c == '\\') c = '/';
  auto slash = base.rfind('/');
  std::string last = slash == std::string::npos ? base : base.substr(slash + 1);
  if (last.find('.') == std::string::npos) f += defaultExt;
  return pathForWrite(f);
}

// ---------------------------------------------------------------- Area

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
  if (finishPendingReplace(path) == PendingReplace::Busy) {  // a station is replacing the files right now
    f.genCode = gencode::Open;
    f.osCode = oscode::SharingViolation;
    f.description = "Open error: the table is being replaced by another station";
    f.canRetry = true;
    f.canDefault = true;
    return false;
  }
  int fd = fileSystem().open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) {
    int e = errno;
    f.genCode = gencode::Open;
    f.osCode = osCodeFor(e);
    f.description = std::string("Open error: ") + std::strerror(e);
    f.canRetry = true;
    f.canDefault = true;
    return false;
  }
  FileHandle h(fd);
  if (!tryLock(fd, kShareByte, 1, exclusive ? LockKind::Write : LockKind::Read)) {
    f.genCode = gencode::Open;
    f.osCode = oscode::SharingViolation;
    f.description = "Open error: the table is in use by another station";
    f.canRetry = true;
    f.canDefault = true;
    return false;
  }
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
  if (size < 0) return readError(errno);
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
  knownCount_ = 0;
  exclusive_ = false;  // countNow() reads the file size
  countNow();
  exclusive_ = exclusive;
  dirty_ = isNew_ = false;
  unsynced_ = false;
  dropImage();
  imageTried_ = false;
  fileLocked_ = false;
  lockedRecs_.clear();
  order_ = 0;
  goTop();
  return true;
}

void Area::closeFile() {
  if (!fd_.valid()) return;
  ++ws_.layoutGen_;
  flush();
  for (auto& o : orders_) o.ntx->close();
  orders_.clear();
  order_ = 0;
  relations_.clear();
  unmapHeader();
  dropImage();
  fd_.reset();  // drops every lock of this open
  lockedRecs_.clear();
  fileLocked_ = false;
  path_.clear();
  alias_.clear();
  fields_.clear();
  buf_.clear();
  recNo_ = 0;
  bof_ = false;
  eof_ = true;
  found_ = false;
  dirty_ = isNew_ = false;
  curEntryValid_ = false;
  walkSteps_ = -1;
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
  long n = size > headerLen_ ? static_cast<long>((size - headerLen_) / recLen_) : 0;
  knownCount_ = n;
  return n;
}

long Area::recCount() { return countNow(); }

void Area::toPhantom() {
  recNo_ = countNow() + 1;
  eof_ = true;
  std::fill(buf_.begin(), buf_.end(), ' ');
  curEntryValid_ = false;
}

bool Area::load(long rec) {
  if (exclusive_ && rec >= 1 && rec <= knownCount_ && imageHolds(rec)) {
    std::memcpy(buf_.data(), image_.data() + static_cast<std::size_t>(rec - 1) * recLen_, buf_.size());
    recNo_ = rec;
    eof_ = false;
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
  recNo_ = rec;
  eof_ = false;
  return true;
}

// An exclusive open of a small table (a template work table) keeps a copy of
// its records, read at the first move: no other open can change them, so a
// move costs no read. Every write of this area goes to the copy as well.
bool Area::imageHolds(long rec) {
  constexpr std::int64_t kImageLimit = 1 << 20;
  if (imageCount_ < 0) {
    if (imageTried_ || static_cast<std::int64_t>(knownCount_) * recLen_ > kImageLimit) return false;
    imageTried_ = true;
    image_.resize(static_cast<std::size_t>(knownCount_) * recLen_);
    if (!image_.empty() && !readAt(fd_.get(), image_.data(), image_.size(), headerLen_)) {
      dropImage();
      return false;
    }
    imageCount_ = knownCount_;
  }
  return rec <= imageCount_;
}

// The record `rec` (its bytes in `bytes`) was written to the file.
void Area::imageWrote(long rec, const char* bytes) {
  if (imageCount_ < 0) return;
  if (rec == imageCount_ + 1 && image_.size() + buf_.size() <= (1u << 20)) {
    image_.insert(image_.end(), bytes, bytes + buf_.size());
    ++imageCount_;
  } else if (rec >= 1 && rec <= imageCount_) {
    std::memcpy(image_.data() + static_cast<std::size_t>(rec - 1) * recLen_, bytes, buf_.size());
  } else {
    dropImage();
  }
}

void Area::dropImage() {
  image_ = {};
  imageCount_ = -1;
}

void Area::reloadIfClean() {
  if (!dirty_ && !eof_) load(recNo_);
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
    if (!load(recNo_)) toPhantom();
    return false;
  }
  dirty_ = false;
  unsynced_ = true;
  bool ok = writeAt(fd_.get(), buf_.data(), buf_.size(), headerLen_ + static_cast<std::int64_t>(recNo_ - 1) * recLen_);
  if (!ok) {
    dropImage();
    fault(gencode::Write, osCodeFor(errno, true), "Write error", "COMMIT");
    return false;
  }
  imageWrote(recNo_, buf_.data());
  for (std::size_t i = 0; i < orders_.size(); ++i) {
    Order& o = orders_[i];
    std::string k = keyOf(o);
    if (isNew_) {
      o.ntx->insert(k, static_cast<std::uint32_t>(recNo_));
    } else if (i < oldKeys_.size() && oldKeys_[i] != k) {
      o.ntx->remove(oldKeys_[i], static_cast<std::uint32_t>(recNo_));
      o.ntx->insert(k, static_cast<std::uint32_t>(recNo_));
    }
    if (o.ntx->damaged()) {
      reportIndexDamage(o.ntx.get(), "COMMIT");
      ok = false;
    }
    if (static_cast<int>(i) + 1 == order_) {
      curEntry_.key = k;
      curEntry_.rec = static_cast<std::uint32_t>(recNo_);
      curEntryValid_ = true;
    }
  }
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
    ws_.raise(FaultRecord{gencode::NoTable, 0, 2, "DBFNTX", 0, "Work area not in use", "", op, std::nullopt, false, true});
    return false;
  }
  if (eof_) return false;
  if (!exclusive_ && !isRecordLocked(recNo_)) {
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

bool Area::deleted() const { return !eof_ && !buf_.empty() && (view_ ? view_ : buf_.data())[0] == '*'; }

bool Area::setDeleted(bool mark) {
  if (!writable(mark ? "DELETE" : "RECALL")) return false;
  beginChange();
  buf_[0] = mark ? '*' : ' ';
  return true;
}

void Area::afterMove() {
  if (relations_.empty()) return;
  static thread_local int depth = 0;
  if (depth > 16) return;  // a ring of relations stops here
  ++depth;
  for (auto& r : relations_) {
    Area* c = ws_.area(r.childAlias);
    if (!c || c == this || !r.fn) continue;
    KeyValue v = ws_.withCurrent(*this, r.fn);
    if (c->controllingIndex())
      c->seek(v, false);
    else if (v.kind == KeyValue::Kind::Number)
      c->goTo(static_cast<long>(v.number));
    else
      c->goTo(0);
  }
  --depth;
}

bool Area::positionFromEntry(bool ok, const IndexEntry& e) {
  if (ok && load(static_cast<long>(e.rec))) {
    curEntry_ = e;
    curEntryValid_ = true;
    if (!entryMatchesRecord(e)) {
      controllingIndex()->markDamaged("the entry for record " + std::to_string(e.rec) +
                                      " does not hold that record's key");
      toPhantom();
      return false;
    }
    return true;
  }
  const bool readFailed = loadReadFailed_;
  toPhantom();
  if (ok && !readFailed) {
    // A key is inserted only after its record is written: an entry that
    // points past the last record is damage, not a missing row.
    if (NtxIndex* x = controllingIndex()) {
      x->markDamaged("entry for record " + std::to_string(e.rec) + " past the last record " +
                     std::to_string(countNow()));
    }
  }
  return false;
}

// An entry leads to a record with the same key, unless another station is
// changing that record right now (its record and then its keys are written
// under its lock): a changed byte in a key or a record number of an index page
// is damage, found as soon as the walk or seek reaches it.
bool Area::entryMatchesRecord(const IndexEntry& e) {
  Order& o = orders_[static_cast<std::size_t>(order_ - 1)];
  if (!o.fn) return true;
  std::string k = keyOf(o);
  if (k.size() == e.key.size() && std::memcmp(k.data(), e.key.data(), k.size()) == 0) return true;
  if (exclusive_ || isRecordLocked(static_cast<long>(e.rec))) return false;
  const std::uint32_t seenAt = o.ntx->changeCount();
  if (lockedByOther(fd_.get(), kRecordBase + static_cast<std::int64_t>(e.rec), 1)) return true;
  // Nobody holds the record now; a station that changed it meanwhile has
  // changed the index too before letting go.
  return o.ntx->freshChangeCount() != seenAt;
}

// At the end of a walk from the top: every record has one entry, so a walk
// that met fewer (or more) entries than there are records went past damage.
// In a shared open only a walk that no other station disturbed is judged.
void Area::checkWalkEnd(NtxIndex* x) {
  long steps = walkSteps_;
  walkSteps_ = -1;
  if (steps < 0 || x->damaged()) return;
  if (steps != countNow()) judgeEntryCount(x, steps);
}

// A walk met a number of entries other than the records: judged while no
// station can change a record (a read lock over every record's lock byte,
// taken only if free), against a fresh count of the index's entries.
void Area::judgeEntryCount(NtxIndex* x, long seen) {
  if (!exclusive_) {
    if (!lockedRecs_.empty() || fileLocked_) return;  // our own locks would be turned into read locks
    if (!tryLock(fd_.get(), kRecordBase, kRecordSpan, LockKind::Read)) return;
  }
  long entries = x->count();
  long records = countNow();
  bool quiet = x->changeCount() == walkCounter_ && records == walkRecords_;
  // The last records may have no keys: a station that died between its
  // append and the end of its commit left them (a row counts as saved once
  // its commit is over), which is no damage of the index.
  long unkeyed = entries < records ? trailingUnkeyed(x, records, records - entries) : 0;
  if (!exclusive_) dbf::unlock(fd_.get(), kRecordBase, kRecordSpan);
  if (x->damaged()) return;
  if (entries + unkeyed != records)
    x->markDamaged("the index holds " + std::to_string(entries) + " entries for " + std::to_string(records) +
                   " records");
  else if (quiet && seen + unkeyed != records)
    x->markDamaged("a walk in key order met " + std::to_string(seen) + " entries for " + std::to_string(records) +
                   " records");
}

// How many of the last records (at most `most`, and at most a few) have no
// entry in the index; the area's position is left as it was.
long Area::trailingUnkeyed(NtxIndex* x, long records, long most) {
  if (order_ == 0 || !orders_[static_cast<std::size_t>(order_ - 1)].fn) return 0;
  const std::vector<char> savedBuf = buf_;
  const long savedRec = recNo_;
  const bool savedEof = eof_, savedBof = bof_, savedFound = found_, savedValid = curEntryValid_;
  const IndexEntry savedEntry = curEntry_;
  long n = 0;
  for (long r = records; r > records - std::min<long>(most, 8) && r >= 1; --r) {
    if (!readAt(fd_.get(), buf_.data(), buf_.size(), headerLen_ + static_cast<std::int64_t>(r - 1) * recLen_)) break;
    recNo_ = r;
    eof_ = false;
    IndexEntry e{keyOf(orders_[static_cast<std::size_t>(order_ - 1)]), static_cast<std::uint32_t>(r)};
    if (x->position(e) > 0 || x->damaged()) break;
    ++n;
  }
  buf_ = savedBuf;
  recNo_ = savedRec;
  eof_ = savedEof;
  bof_ = savedBof;
  found_ = savedFound;
  curEntryValid_ = savedValid;
  curEntry_ = savedEntry;
  return n;
}

bool Area::indexSound(NtxIndex* x, const char* op) {
  if (!x || !x->damaged()) return true;
  toPhantom();
  reportIndexDamage(x, op);
  return false;
}

bool Area::currentEntry(IndexEntry& e) {
  if (curEntryValid_ && curEntry_.rec == static_cast<std::uint32_t>(recNo_)) {
    e = curEntry_;
    return true;
  }
  if (order_ == 0 || eof_) return false;
  e.key = keyOf(orders_[static_cast<std::size_t>(order_ - 1)]);
  e.rec = static_cast<std::uint32_t>(recNo_);
  return true;
}

NtxIndex* Area::controllingIndex() { return order_ > 0 ? orders_[static_cast<std::size_t>(order_ - 1)].ntx.get() : nullptr; }

void Area::goTo(long rec) {
  if (!fd_.valid()) return;
  flush();
  walkSteps_ = -1;
  bof_ = found_ = false;
  curEntryValid_ = false;
  load(rec);
  afterMove();
}

void Area::goTop() {
  if (!fd_.valid()) return;
  flush();
  found_ = false;
  if (NtxIndex* x = controllingIndex()) {
    IndexEntry e;
    bool ok = x->first(e);
    positionFromEntry(ok, e);
    walkSteps_ = eof_ ? -1 : 1;
    walkCounter_ = x->changeCount();
    walkRecords_ = countNow();
    if (eof_ && !x->damaged() && walkRecords_ > 0) judgeEntryCount(x, 0);
    indexSound(x, "GO TOP");
  } else {
    curEntryValid_ = false;
    load(1);
  }
  bof_ = eof_;
  afterMove();
}

void Area::goBottom() {
  if (!fd_.valid()) return;
  flush();
  walkSteps_ = -1;
  found_ = false;
  if (NtxIndex* x = controllingIndex()) {
    IndexEntry e;
    bool ok = x->last(e);
    positionFromEntry(ok, e);
    indexSound(x, "GO BOTTOM");
  } else {
    curEntryValid_ = false;
    load(countNow());
  }
  bof_ = eof_;
  afterMove();
}

void Area::skip(long n) {
  if (!fd_.valid()) return;
  flush();
  found_ = false;
  bof_ = false;
  if (n == 0) {
    reloadIfClean();
    afterMove();
    return;
  }
  if (NtxIndex* x = controllingIndex()) {
    IndexEntry& cur = scratchCur_;
    IndexEntry& e = scratchNext_;
    if (n > 0) {
      for (long i = 0; i < n && !eof_; ++i) {
        if (!currentEntry(cur)) break;
        bool more = x->next(cur, e);
        positionFromEntry(more, e);
        if (!more && walkSteps_ >= 0)
          checkWalkEnd(x);
        else if (walkSteps_ >= 0)
          ++walkSteps_;
      }
    } else {
      walkSteps_ = -1;
      for (long i = 0; i < -n; ++i) {
        if (eof_) {
          if (!positionFromEntry(x->last(e), e)) {
            bof_ = true;
            break;
          }
          continue;
        }
        if (!currentEntry(cur)) break;
        if (!x->prev(cur, e)) {
          bof_ = true;
          reloadIfClean();
          break;
        }
        positionFromEntry(true, e);
      }
    }
    if (!indexSound(x, "SKIP")) bof_ = false;
  } else {
    curEntryValid_ = false;
    long target = recNo_ + n;
    if (n > 0) {
      load(target);  // past the last record: the phantom
    } else if (target < 1) {
      bof_ = true;
      load(1);
      if (eof_) bof_ = true;
    } else {
      load(target);
    }
  }
  afterMove();
}

bool Area::seekBytes(std::string_view key, bool soft) {
  if (!fd_.valid()) return false;
  flush();
  walkSteps_ = -1;
  found_ = false;
  bof_ = false;
  NtxIndex* x = controllingIndex();
  if (!x) {
    fault(gencode::NoOrder, 0, "No controlling order", "SEEK");
    toPhantom();
    afterMove();
    return false;
  }
  std::string_view k = key.substr(0, std::min<std::size_t>(key.size(), static_cast<std::size_t>(x->keySize())));
  IndexEntry& e = scratchNext_;
  bool ok = x->lowerBound(k, e);
  if (ok && e.key.compare(0, k.size(), k) == 0) {
    found_ = positionFromEntry(true, e);
  } else if (ok && soft) {
    positionFromEntry(true, e);
  } else {
    toPhantom();
  }
  if (!indexSound(x, "SEEK")) found_ = false;
  afterMove();
  return found_;
}

bool Area::seek(const KeyValue& key, bool soft) {
  NtxIndex* x = controllingIndex();
  if (x && key.kind == KeyValue::Kind::Number) {
    KeyValue v = KeyValue::numeric(key.number, x->keySize(), x->keyDecimals());
    return seekBytes(keyBytes(v), soft);
  }
  return seekBytes(keyBytes(key), soft);
}

void Area::seekPast(std::string_view prefix) {
  if (!fd_.valid()) return;
  flush();
  walkSteps_ = -1;
  found_ = false;
  bof_ = false;
  NtxIndex* x = controllingIndex();
  IndexEntry e;
  if (x && x->upperBound(prefix, e))
    positionFromEntry(true, e);
  else
    toPhantom();
  indexSound(x, "SEEK");
  afterMove();
}

long Area::keyPosition() {
  if (!fd_.valid() || eof_) return 0;
  NtxIndex* x = controllingIndex();
  if (!x) return recNo_;
  flush();
  IndexEntry e;
  if (!currentEntry(e)) return 0;
  long pos = x->position(e);
  if (x->damaged()) {
    reportIndexDamage(x, "ORDKEYNO");
    return 0;
  }
  return pos;
}

// ---------------------------------------------------------------- locks

bool Area::isRecordLocked(long rec) const {
  return exclusive_ || fileLocked_ || std::find(lockedRecs_.begin(), lockedRecs_.end(), rec) != lockedRecs_.end();
}

void Area::releaseLocks() {
  for (long r : lockedRecs_) dbf::unlock(fd_.get(), kRecordBase + r, 1);
  lockedRecs_.clear();
  if (fileLocked_) dbf::unlock(fd_.get(), kRecordBase, kRecordSpan);
  fileLocked_ = false;
}

bool Area::lockRecord() { return lockRecord(recNo_); }

bool Area::lockRecord(long rec) {
  lockBusy_ = false;
  if (!fd_.valid()) return false;
  flush();
  if (exclusive_) return true;
  if (!fileLocked_ && std::find(lockedRecs_.begin(), lockedRecs_.end(), rec) != lockedRecs_.end()) {
    for (long r : lockedRecs_)
      if (r != rec) dbf::unlock(fd_.get(), kRecordBase + r, 1);
    lockedRecs_.assign(1, rec);
    reloadIfClean();
    return true;
  }
  releaseLocks();
  if (rec < 1) return false;
  if (!tryLock(fd_.get(), kRecordBase + rec, 1, LockKind::Write)) {
    lockBusy_ = true;
    return false;
  }
  lockedRecs_.push_back(rec);
  if (rec == recNo_) reloadIfClean();  // another station may have changed it before we got the lock
  return true;
}

bool Area::lockFile() {
  lockBusy_ = false;
  if (!fd_.valid()) return false;
  flush();
  if (exclusive_) return true;
  if (fileLocked_) return true;
  releaseLocks();
  fileLocked_ = tryLock(fd_.get(), kRecordBase, kRecordSpan, LockKind::Write);
  lockBusy_ = !fileLocked_;
  if (fileLocked_) reloadIfClean();
  return fileLocked_;
}

void Area::unlock() {
  if (!fd_.valid()) return;
  flush();  // the record and its keys reach the files before the lock goes
  releaseLocks();
}

void Area::mapHeader() {
  unmapHeader();
  if (network_) return;  // mapped pages are not coherent between machines
  header_ = static_cast<char*>(mapGuarded(fd_.get(), 32));
}

void Area::unmapHeader() {
  unmapGuarded(header_, 32);
  header_ = nullptr;
}

namespace {
// The header count is little-endian on disk.
std::uint32_t littleEndian(std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap32(v);
  return v;
}
std::atomic_ref<std::uint32_t> mappedCount(char* header) {
  // Offset 4 of a page-aligned mapping: aligned for one 4-byte access.
  return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(header + 4));
}
constexpr int kSlotSpins = 1000;
}  // namespace

long Area::headerCount() const {
  if (header_) {
    // One aligned load of a count that is stored with one aligned store: it
    // is never seen half written (a count read with its low byte new and its
    // high bytes old named a slot far below the end, and two stations then
    // wrote one record).
    const auto count = littleEndian(mappedCount(header_).load(std::memory_order_acquire));
    if (!mapCutOff(header_)) return static_cast<long>(count);
    errno = EIO;  // the file was cut below its header after the size was looked at
    return -1;
  }
  unsigned char b[4];
  if (!readAt(fd_.get(), b, 4, 4)) return -1;
  return static_cast<long>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
}

bool Area::writeHeaderCount(long count) {
  char h[7];
  stampHeader(h, static_cast<std::uint32_t>(count));
  // A store into the mapped page saves a system call, but once this area
  // commits to disk a store into a page just synced waits in the file system,
  // so from then on the header is written with a system call.
  if (header_ && !syncing_) {
    std::memcpy(header_ + 1, h, 3);  // the date of the last change
    mappedCount(header_).store(littleEndian(static_cast<std::uint32_t>(count)), std::memory_order_release);
    if (!mapCutOff(header_)) return true;
    errno = EIO;
    return false;
  }
  return writeAt(fd_.get(), h, 7, 1);
}

long Area::recordsIn(std::int64_t size) const {
  return size > headerLen_ ? static_cast<long>((size - headerLen_) / recLen_) : 0;
}

bool Area::slotIsBlank(long rec) {
  std::vector<char> r(static_cast<std::size_t>(recLen_));
  if (!readAt(fd_.get(), r.data(), r.size(), headerLen_ + static_cast<std::int64_t>(rec - 1) * recLen_)) return false;
  return std::all_of(r.begin(), r.end(), [](char c) { return c == ' '; });
}

// `mine` is a fresh fstat of the open file. A file deleted or renamed over has
// no link left; one renamed away or replaced is no longer the file at its
// path (on a network folder the link count may not tell, so the path is
// always looked up).
bool Area::stillAtPath(const struct stat& mine, const char* op) {
  struct stat there {};
  if (mine.st_nlink > 0 && fileSystem().stat(path_.c_str(), &there) == 0 &&
      static_cast<std::uint64_t>(there.st_dev) == dev_ && static_cast<std::uint64_t>(there.st_ino) == ino_)
    return true;
  fault(gencode::Write, oscode::FileNotFound,
        "Write error: " + path_ + " was deleted or replaced while open; nothing was written", op);
  return false;
}

bool Area::ordersSound(const char* op) {
  for (auto& o : orders_)
    if (o.ntx->damaged()) {
      reportIndexDamage(o.ntx.get(), op);
      return false;
    }
  return true;
}

void Area::reportIndexDamage(NtxIndex* x, const char* op) {
  FaultRecord f;
  if (x->writeError() != 0) {  // a failed page write: the file holds a part of the change
    f.genCode = gencode::Write;
    f.osCode = osCodeFor(x->writeError(), true);
    f.description = "Write error: " + x->damageText() + " (rebuild the indexes)";
  } else {
    f.genCode = gencode::Corruption;
    f.description = "Corruption detected: " + x->damageText() + " (rebuild the indexes)";
  }
  f.fileName = x->path();
  f.operation = op;
  f.canDefault = true;
  ws_.raise(f);
}

// The slot protocol in a shared open: the header count names the new
// record's slot. Whoever holds the slot's lock while the header still shows
// the count it read owns the slot; it writes a blank record there and then
// raises the header, all before anyone else can own the next slot. So
// committed records are always within the header count, and a slot past it
// can only hold the blank record of a station that died while appending.
// The file size is checked as well: a header that counts fewer records than
// the file holds (damage) never makes an append overwrite one.
bool Area::append() {
  ws_.netErr_ = false;
  lockBusy_ = false;
  if (!fd_.valid()) {
    ws_.raise(FaultRecord{gencode::NoTable, 0, 2, "DBFNTX", 0, "Work area not in use", "", "APPEND", std::nullopt, false, true});
    return false;
  }
  if (!flush()) return false;
  if (!ordersSound("APPEND")) return false;
  if (!healLeftovers()) return false;
  const bool slotLocks = !exclusive_ && !fileLocked_;
  auto readFault = [&](int err) {
    fault(gencode::Read, osCodeFor(err), std::string("Read error: ") + std::strerror(err), "APPEND");
    return false;
  };
  long n = 0, slot = 0, reportHeader = -1, reportRecords = 0;
  for (int tries = 0;; ++tries) {
    // One look at the file: still the one at its path, and long enough for
    // its header, which is read through a mapping (a cut file would fault).
    // Its size also serves the check under the slot's lock below: while the
    // header stays at h no record is added but the blank one of a station that
    // died, which the new record may replace; a header that moved past it
    // before it was read is checked against a fresh size.
    struct stat st {};
    if (fileSystem().fstat(fd_.get(), &st) != 0) return readFault(errno);
    if (tries == 0 && !stillAtPath(st, "APPEND")) return false;
    std::int64_t size = st.st_size;
    if (size < headerLen_) {
      fault(gencode::Corruption, 0,
            "Corruption detected: " + path_ + ": the table was cut to " + std::to_string(size) + " bytes while open",
            "APPEND");
      return false;
    }
    long h = headerCount();
    if (h < 0) return readFault(errno);
    slot = h + 1;
    if (slotLocks && !tryLock(fd_.get(), kRecordBase + slot, 1, LockKind::Write)) {
      // Another station is appending this slot right now: it is done within
      // microseconds. A lock of the whole table is waited for by the caller.
      if (!heldAsRange(fd_.get(), kRecordBase + slot) && tries < kSlotSpins) {
        std::this_thread::yield();
        continue;
      }
      lockBusy_ = true;
      if (fault(gencode::AppendLock, 0, "Append lock failed", "APPEND", false, true) == FaultAnswer::Retry) {
        lockBusy_ = false;
        tries = 0;
        continue;
      }
      return false;
    }
    auto release = [&] {
      if (slotLocks) dbf::unlock(fd_.get(), kRecordBase + slot, 1);
    };
    if (slotLocks && headerCount() != h) {  // somebody appended this slot in the meantime
      release();
      continue;
    }
    long m = recordsIn(size);
    if (h > m) {
      size = fileSize(fd_.get());
      m = recordsIn(size);
    }
    n = slot;
    if (h > m) {
      release();
      fault(gencode::Corruption, 0,
            "Corruption detected: " + path_ + ": the header counts " + std::to_string(h) + " records, the file holds " +
                std::to_string(m),
            "APPEND");
      return false;
    }
    if (m > h && !(m == h + 1 && slotIsBlank(slot))) {
      // The header counts fewer records than the file holds: take the larger.
      n = m + 1;
      if (slotLocks && !tryLock(fd_.get(), kRecordBase + n, 1, LockKind::Write)) {
        release();
        std::this_thread::yield();
        continue;
      }
      reportHeader = h;
      reportRecords = m;
    }
    break;
  }
  blank_.assign(static_cast<std::size_t>(recLen_) + 1, ' ');
  blank_.back() = 0x1A;
  unsynced_ = true;
  bool ok = writeAt(fd_.get(), blank_.data(), blank_.size(), headerLen_ + static_cast<std::int64_t>(n - 1) * recLen_) &&
            writeHeaderCount(n);
  int err = errno;
  if (slotLocks) {
    if (n != slot) dbf::unlock(fd_.get(), kRecordBase + slot, 1);
    if (!ok) dbf::unlock(fd_.get(), kRecordBase + n, 1);
  }
  if (!ok) {
    dropImage();
    fault(gencode::Write, osCodeFor(err, true), std::string("Write error: ") + std::strerror(err), "APPEND");
    return false;
  }
  imageWrote(n, blank_.data());
  if (slotLocks) {
    for (long r : lockedRecs_) dbf::unlock(fd_.get(), kRecordBase + r, 1);
    lockedRecs_.assign(1, n);
  }
  knownCount_ = std::max(knownCount_, n);
  std::fill(buf_.begin(), buf_.end(), ' ');
  recNo_ = n;
  eof_ = bof_ = found_ = false;
  curEntryValid_ = false;
  isNew_ = true;
  dirty_ = true;
  oldKeys_.clear();
  if (reportHeader >= 0) {
    // Reported once the record is safe; the header now counts every record.
    FaultRecord f;
    f.genCode = gencode::Corruption;
    f.severity = 1;
    f.description = "Corruption detected: " + path_ + ": the header counted " + std::to_string(reportHeader) +
                    " records, the file holds " + std::to_string(reportRecords) + "; the new record is record " +
                    std::to_string(n);
    f.fileName = path_;
    f.operation = "APPEND";
    f.canDefault = true;
    ws_.raise(f);
  }
  afterMove();
  return true;
}

bool Area::commit(bool durable) {
  if (!fd_.valid()) return false;
  bool ok = flush();
  if (durable) {
    syncing_ = true;
    // Only files written since their last sync are synced, the table and its
    // indexes side by side: one wait, not one per file.
    std::vector<int> fds;
    if (unsynced_) fds.push_back(fd_.get());
    for (auto& o : orders_) {
      const bool failedBefore = o.ntx->writeError() != 0;
      if (int fd = o.ntx->prepareSync(); fd >= 0) fds.push_back(fd);
      if (!failedBefore && o.ntx->writeError() != 0) {  // pending pages could not be written
        reportIndexDamage(o.ntx.get(), "COMMIT");
        ok = false;
      }
    }
    if (fds.empty()) return ok;
    if (!syncFiles(fds)) return false;
    unsynced_ = false;
    for (auto& o : orders_) o.ntx->markSynced();
  }
  return ok;
}

// ---------------------------------------------------------------- orders

bool Area::buildIndexFile(const std::string& path, const std::string& keyText, KeyFn& fn, bool retire, int& keySize,
                          std::unique_ptr<TempFile>* unrenamed) {
  long n = countNow();
  // Keys are computed from each record in turn, read where it lies in the
  // chunk just read; the area's own position is restored afterwards.
  const long savedRec = recNo_;
  const bool savedEof = eof_;
  // Keys go end to end into one buffer, each cut or padded to the size of the first.
  std::vector<char> keys;
  std::vector<std::uint32_t> recs;
  recs.reserve(static_cast<std::size_t>(n));
  int dec = 0;
  keySize = -1;
  std::size_t used = 0;
  auto take = [&](long rec) {
    recNo_ = rec;
    eof_ = false;
    KeyValue v = ws_.withCurrent(*this, fn);
    std::string k = v.kind == KeyValue::Kind::Character ? std::move(v.text) : keyBytes(v);
    if (keySize < 0) {
      keySize = std::max<int>(1, static_cast<int>(k.size()));
      if (v.kind == KeyValue::Kind::Number) dec = v.decimals;
      if (keySize <= 250) keys.resize(static_cast<std::size_t>(std::max<long>(n, 1)) * static_cast<std::size_t>(keySize));
    }
    std::size_t ks = static_cast<std::size_t>(keySize);
    if (used + ks > keys.size()) keys.resize(used + ks);
    char* at = keys.data() + used;
    const std::size_t c = std::min(ks, k.size());
    std::memcpy(at, k.data(), c);
    if (c < ks) std::memset(at + c, ' ', ks - c);
    used += ks;
    recs.push_back(static_cast<std::uint32_t>(rec));
  };
  std::vector<char> chunk;
  std::size_t per = std::max<std::size_t>(1, kChunk / static_cast<std::size_t>(recLen_));
  bool readOk = true;
  for (long first = 1; first <= n && readOk; first += static_cast<long>(per)) {
    long cnt = std::min<long>(static_cast<long>(per), n - first + 1);
    chunk.resize(static_cast<std::size_t>(cnt) * recLen_);
    readOk = readAt(fd_.get(), chunk.data(), chunk.size(), headerLen_ + static_cast<std::int64_t>(first - 1) * recLen_);
    for (long i = 0; i < cnt && readOk; ++i) {
      view_ = chunk.data() + static_cast<std::size_t>(i) * recLen_;
      take(first + i);
    }
    view_ = nullptr;
  }
  if (keySize < 0) {  // empty table: the size comes from the blank record
    const std::vector<char> blank(static_cast<std::size_t>(recLen_), ' ');
    view_ = blank.data();
    take(1);
    view_ = nullptr;
    used = 0;
    recs.clear();
  }
  keys.resize(used);
  recNo_ = savedRec;
  eof_ = savedEof;
  if (!readOk) {
    fault(gencode::Read, osCodeFor(errno), "Read error while building index " + path, "INDEX");
    return false;
  }
  std::string err;
  if (!NtxIndex::buildFromKeys(path, keyText, keySize, dec, keys, recs, err, retire, unrenamed)) {
    FaultRecord f;
    f.genCode = gencode::Create;
    f.osCode = osCodeFor(errno, true);
    f.description = "Create error: " + err;
    f.fileName = path;
    f.operation = "INDEX";
    f.canDefault = true;
    ws_.raise(f);
    return false;
  }
  return true;
}

bool Area::keyFnFor(KeyFn& fn, const std::string& keyText, const std::string& path, const char* op) {
  if (!fn && ws_.keyCompiler()) fn = ws_.keyCompiler()(keyText);
  if (fn) return true;
  FaultRecord f;
  f.genCode = gencode::Arg;
  f.description = "No key for index expression '" + keyText + "'";
  f.fileName = path;
  f.operation = op;
  f.canDefault = true;
  ws_.raise(f);
  return false;
}

bool Area::keyFieldsThere(const std::string& keyText, const std::string& path, const char* op) {
  const std::string missing = unknownKeyField(keyText, fields_);
  if (missing.empty()) return true;
  FaultRecord f;
  f.genCode = gencode::Corruption;
  f.description = "Corruption detected: " + path + ": its key '" + keyText + "' names " + missing +
                  ", which is not a field of " + path_;
  f.fileName = path;
  f.operation = op;
  f.canDefault = true;
  ws_.raise(f);
  return false;
}

bool Area::openIndex(const std::string& path, KeyFn fn) {
  if (exclusive_) removeStaleTemps(path);  // left by a station that died while rebuilding it
  auto x = std::make_unique<NtxIndex>();
  std::string err;
  if (!x->open(path, !exclusive_, err, network_)) {
    bool missing = fileSystem().access(path.c_str(), F_OK) != 0;
    FaultRecord f;
    f.genCode = missing ? gencode::Open : gencode::Corruption;
    f.osCode = missing ? oscode::FileNotFound : 0;
    f.description = (missing ? "Open error: " : "Corruption detected: ") + err;
    f.fileName = path;
    f.operation = "SET INDEX";
    f.canDefault = true;
    ws_.raise(f);
    return false;
  }
  if (!keyFieldsThere(x->keyText(), path, "SET INDEX")) return false;
  if (!keyFnFor(fn, x->keyText(), path, "SET INDEX")) return false;
  orders_.push_back(Order{std::move(x), std::move(fn)});
  return true;
}

bool Area::openOrBuildIndex(const std::string& file, const std::string& keyText, KeyFn fn, bool rebuild) {
  if (!fd_.valid()) return false;
  flush();
  std::string path = tablePath(file, ".ntx");
  if (!keyFieldsThere(keyText, path, "INDEX") || !keyFnFor(fn, keyText, path, "INDEX")) return false;
  clearOrders();
  bool ok = true;
  // One station builds a missing index; the others wait and then open it.
  if (!exclusive_) waitLock(fd_.get(), kBuildByte, 1, LockKind::Write);
  bool exists = fileSystem().access(path.c_str(), F_OK) == 0;
  if (rebuild || !exists) {
    // No station appends or changes a row while the keys are read: a read
    // lock over every record's lock byte (this area's own locks go first).
    if (!exclusive_) {
      releaseLocks();
      waitLock(fd_.get(), kRecordBase, kRecordSpan, LockKind::Read);
    }
    int ks = 0;
    ok = buildIndexFile(path, keyText, fn, !exclusive_ && exists, ks);
    if (!exclusive_) dbf::unlock(fd_.get(), kRecordBase, kRecordSpan);
  }
  if (!exclusive_) dbf::unlock(fd_.get(), kBuildByte, 1);
  if (!ok || !openIndex(path, fn)) return false;
  order_ = 1;
  goTop();
  return true;
}

bool Area::createIndex(const std::string& file, const std::string& keyText, KeyFn fn) {
  return openOrBuildIndex(file, keyText, std::move(fn), true);
}

bool Area::setOrders(const std::vector<std::string>& files) {
  if (!fd_.valid()) return false;
  clearOrders();
  bool ok = true;
  for (const auto& f : files) ok = openIndex(tablePath(f, ".ntx"), {}) && ok;
  order_ = orders_.empty() ? 0 : 1;
  goTop();
  return ok;
}

void Area::clearOrders() {
  flush();
  for (auto& o : orders_) o.ntx->close();
  orders_.clear();
  order_ = 0;
  curEntryValid_ = false;
  walkSteps_ = -1;
}

bool Area::setOrder(int n) {
  if (n < 0 || n > static_cast<int>(orders_.size())) return false;
  flush();
  order_ = n;
  curEntryValid_ = false;
  walkSteps_ = -1;
  return true;
}

// ---------------------------------------------------------------- relations

bool Area::setRelation(const std::string& childAlias, KeyFn key, const std::string& keyText) {
  if (!fd_.valid() || !key) return false;
  relations_.push_back(Relation{childAlias, keyText, std::move(key)});
  afterMove();
  return true;
}

void Area::clearRelations() { relations_.clear(); }

// ---------------------------------------------------------------- bulk

bool Area::pack() { return packAll({}); }

bool Area::packWithIndex(const std::string& file, const std::string& keyText, KeyFn fn) {
  if (!fd_.valid()) return false;
  std::string path = tablePath(file, ".ntx");
  if (!keyFieldsThere(keyText, path, "PACK") || !keyFnFor(fn, keyText, path, "PACK")) return false;
  return packAll({IndexPlan{path, keyText, std::move(fn)}});
}

bool Area::packAll(std::vector<IndexPlan> extra) {
  if (!fd_.valid()) return false;
  if (!exclusive_) {
    fault(gencode::Shared, 0, "Exclusive open required for pack", "PACK");
    return false;
  }
  flush();
  // The indexes the packed table gets: its open orders and those asked for.
  std::vector<IndexPlan> plans;
  for (auto& o : orders_) plans.push_back(IndexPlan{o.ntx->path(), o.ntx->keyText(), o.fn});
  for (auto& x : extra) {
    auto same = std::find_if(plans.begin(), plans.end(), [&](const IndexPlan& p) { return p.path == x.path; });
    if (same != plans.end())
      *same = std::move(x);
    else
      plans.push_back(std::move(x));
  }
  long n = countNow();
  std::string header(static_cast<std::size_t>(headerLen_), '\0');
  if (!readAt(fd_.get(), header.data(), header.size(), 0)) {
    fault(gencode::Read, osCodeFor(errno), "Read error", "PACK");
    return false;
  }
  TableWriter w(path_, header, recLen_);
  std::vector<char> chunk;
  std::size_t per = std::max<std::size_t>(1, kChunk / static_cast<std::size_t>(recLen_));
  for (long first = 1; first <= n && w.ok(); first += static_cast<long>(per)) {
    long cnt = std::min<long>(static_cast<long>(per), n - first + 1);
    chunk.resize(static_cast<std::size_t>(cnt) * recLen_);
    if (!readAt(fd_.get(), chunk.data(), chunk.size(), headerLen_ + static_cast<std::int64_t>(first - 1) * recLen_)) {
      fault(gencode::Read, osCodeFor(errno), "Read error", "PACK");
      return false;
    }
    for (long i = 0; i < cnt; ++i) {
      const char* r = chunk.data() + static_cast<std::size_t>(i) * recLen_;
      if (r[0] != '*') w.add(r);
    }
  }
  if (!w.writeOut()) {
    fault(gencode::Write, 0, "Write error: " + w.error(), "PACK");
    return false;
  }
  // The new file is complete but not yet in place. Its indexes are built from
  // it while it is synced to disk; then the table and its indexes replace the
  // old files together, so that a crash never leaves a packed table beside
  // an old index.
  dropImage();
  std::vector<Order> old = std::move(orders_);
  orders_.clear();
  int keepOrder = order_;
  order_ = 0;
  FileHandle oldFd = std::move(fd_);
  unmapHeader();
  fd_.reset(fileSystem().dup(w.fd()));
  knownCount_ = (fileSize(fd_.get()) - headerLen_) / recLen_;
  bool synced = true;
  std::thread syncer([&] { synced = fileSystem().fdatasync(w.fd()) == 0; });
  for (auto& o : old) o.ntx->close();
  std::vector<std::unique_ptr<TempFile>> built;
  bool indexesOk = true;
  for (auto& p : plans) {
    int ks = 0;
    std::unique_ptr<TempFile> tmp;
    if (indexesOk && buildIndexFile(p.path, p.keyText, p.fn, false, ks, &tmp))
      built.push_back(std::move(tmp));
    else
      indexesOk = false;  // the build has reported why
  }
  syncer.join();
  std::string error;
  std::vector<TempFile*> files{&w.file()};
  for (auto& b : built) files.push_back(b.get());
  bool ok = indexesOk && synced && replaceTogether(files, {}, error);
  if (!ok && replacePending(path_)) {
    // Some files are new, some not yet: the next open finishes the job, so
    // this area lets go of the table rather than go on with a mix.
    fault(gencode::Write, 0, "Write error: " + error, "PACK");
    oldFd.reset();
    closeFile();
    return false;
  }
  if (!ok) {
    fd_ = std::move(oldFd);  // the old table and its indexes are still in place
    mapHeader();
    knownCount_ = n;
    for (auto& o : old) openIndex(o.ntx->path(), o.fn);
    order_ = std::min<int>(keepOrder, static_cast<int>(orders_.size()));
    if (indexesOk) fault(gencode::Write, 0, "Write error: " + (synced ? error : path_ + ": cannot sync"), "PACK");
    goTop();
    return false;
  }
  fd_ = w.file().takeHandle();  // holds the exclusive lock on the new file
  unsynced_ = false;            // the new file was synced before it took the old one's place
  mapHeader();
  // Freeing the old file's blocks takes a while; nobody needs to wait for it.
  closeLater(oldFd.release());
  built.clear();
  for (auto& p : plans) indexesOk = openIndex(p.path, p.fn) && indexesOk;
  order_ = std::min<int>(keepOrder, static_cast<int>(orders_.size()));
  goTop();
  return indexesOk;
}

long Area::copyTo(const std::string& file, const std::function<bool()>& condition) {
  if (!fd_.valid()) return -1;
  flush();
  std::string path = tablePath(file, ".dbf");
  FileHandle hold;
  if (!claimForOverwrite(path, hold)) {
    FaultRecord f{gencode::Create, oscode::SharingViolation, 2, "DBFNTX", 0, "Create error: the table is in use", path,
                  "COPY TO", std::nullopt, false, true};
    ws_.raise(f);
    return -1;
  }
  std::vector<FieldDef> defs(fields_.begin(), fields_.end());
  std::string header = makeDbfHeader(defs, 0);
  TableWriter w(path, header, recLen_);
  long copied = 0;
  // A walk cut short by a failed read or by a fault (damage met on the way)
  // must not pass for the whole copy: the temporary file is then dropped,
  // and the target stays as it was.
  readError_ = 0;
  const std::uint64_t errorsBefore = ws_.errorsRaised();
  for (goTop(); !eof_ && w.ok(); skip(1)) {
    if (!condition || ws_.withCurrent(*this, condition)) {
      w.add(buf_.data());
      ++copied;
    }
  }
  if (ws_.errorsRaised() != errorsBefore) return -1;  // reported already (a failed read among them)
  if (readError_ != 0) {
    fault(gencode::Read, osCodeFor(readError_), std::string("Read error: ") + std::strerror(readError_), "COPY TO");
    return -1;
  }
  if (!w.finish()) {
    FaultRecord f{gencode::Create, 0, 2, "DBFNTX", 0, "Create error: " + w.error(), path, "COPY TO", std::nullopt, false, true};
    ws_.raise(f);
    return -1;
  }
  return copied;
}

long Area::evalFor(const std::function<void()>& action, const std::function<bool()>& condition) {
  if (!fd_.valid()) return 0;
  long n = 0;
  for (goTop(); !eof_; skip(1)) {
    if (!condition || ws_.withCurrent(*this, condition)) {
      if (action) ws_.withCurrent(*this, action);
      ++n;
    }
  }
  return n;
}

long Area::importText(const std::string& file) {
  if (!fd_.valid()) return -1;
  std::string path = resolvePath(file);
  int fd = fileSystem().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    int e = errno;
    FaultRecord f{gencode::Open, osCodeFor(e), 2, "DBFNTX", 0, std::string("Open error: ") + std::strerror(e), path,
                  "APPEND FROM", std::nullopt, true, true};
    ws_.raise(f);
    return -1;
  }
  FileHandle h(fd);
  std::string text;
  std::int64_t size = fileSize(fd);
  text.resize(static_cast<std::size_t>(size > 0 ? size : 0));
  if (size > 0 && !readAt(fd, text.data(), text.size(), 0)) {
    fault(gencode::Read, osCodeFor(errno), "Read error: " + path, "APPEND FROM");
    return -1;
  }
  text.erase(std::remove(text.begin(), text.end(), '\x1A'), text.end());
  long added = 0;
  std::size_t start = 0, i = 0;
  auto addLine = [&](std::string_view line) {
    if (!append()) return false;
    putRecordBytes(line);
    ++added;
    return true;
  };
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (!addLine(std::string_view(text).substr(start, i - start))) return -1;
      char pair = c == '\r' ? '\n' : '\r';
      i += (i + 1 < text.size() && text[i + 1] == pair) ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size() && !addLine(std::string_view(text).substr(start))) return -1;
  flush();
  return added;
}

AreaInfo Area::info() const {
  AreaInfo a;
  a.area = number_;
  a.alias = alias_;
  a.current = ws_.selected() == number_;
  a.recNo = recNo_;
  a.recCount = knownCount_;
  a.bof = bof_;
  a.eof = eof_;
  for (std::size_t i = 0; i < orders_.size(); ++i) {
    IndexInfo x;
    x.keyText = orders_[i].ntx->keyText();
    x.name = baseName(orders_[i].ntx->path());
    x.controlling = static_cast<int>(i) + 1 == order_;
    a.indexes.push_back(x);
  }
  for (const auto& r : relations_) a.relations.push_back(RelationInfo{r.keyText, r.childAlias});
  return a;
}

// ---------------------------------------------------------------- Workspace

Workspace::Workspace() {
  for (int i = 1; i <= kAreas; ++i) areas_[static_cast<std::size_t>(i)] = std::make_unique<Area>(*this, i);
  defaultHandler_ = std::make_unique<DefaultFaultHandler>([this](bool on) { netErr_ = on; });
}

Workspace::~Workspace() { closeAll(); }

FaultHandler& Workspace::faultHandler() { return handler_ ? *handler_ : *defaultHandler_; }

bool Workspace::select(int n) {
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
  a.closeFile();
  std::string path = tablePath(file, ".dbf");
  std::string al = alias.empty() ? baseName(file) : alias;
  for (;;) {
    netErr_ = false;
    Area* other = area(al);
    if (other && other != &a) {
      FaultRecord f{gencode::Open, 0, 2, "DBFNTX", 0, "Alias already in use: " + al, path, "USE", std::nullopt, false, true};
      if (raise(f) == FaultAnswer::Retry) continue;
      return false;
    }
    FaultRecord f;
    if (a.openFile(path, al, exclusive, f)) return true;
    if (raise(f) == FaultAnswer::Retry) continue;
    return false;
  }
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
  std::string why = checkFieldDefs(fields);
  if (!why.empty()) {
    raise(FaultRecord{gencode::Create, 0, 2, "DBFNTX", 0, "Create error: " + why, path, "CREATE", std::nullopt, false, true});
    return false;
  }
  for (;;) {
    netErr_ = false;
    FileHandle hold;
    if (!claimForOverwrite(path, hold)) {
      // Another station has the table open: the same silent fault as a
      // refused open, so that the caller's open retry and message follow.
      FaultRecord f{gencode::Open, oscode::SharingViolation, 2, "DBFNTX", 0,
                    "Open error: the table is in use by another station", path, "CREATE", std::nullopt, true, true};
      if (raise(f) == FaultAnswer::Retry) continue;
      return false;
    }
    std::string header = makeDbfHeader(fields, 0);
    int recLen = static_cast<unsigned char>(header[10]) | (static_cast<unsigned char>(header[11]) << 8);
    TableWriter w(path, header, recLen);
    if (!w.finish()) {
      raise(FaultRecord{gencode::Create, 0, 2, "DBFNTX", 0, "Create error: " + w.error(), path, "CREATE", std::nullopt, false, true});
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
    raise(FaultRecord{gencode::Open, osCodeFor(e), 2, "DBFNTX", 0, std::string("Open error: ") + std::strerror(e), src,
                      "COPY FILE", std::nullopt, false, true});
    return false;
  }
  FileHandle in(fd);
  FileHandle hold;
  if (!claimForOverwrite(dst, hold)) {
    raise(FaultRecord{gencode::Create, oscode::SharingViolation, 2, "DBFNTX", 0, "Create error: the file is in use", dst,
                      "COPY FILE", std::nullopt, false, true});
    return false;
  }
  TempFile out(dst);
  if (!out.ok()) {
    raise(FaultRecord{gencode::Create, osCodeFor(errno, true), 2, "DBFNTX", 0, "Create error: " + out.error(), dst,
                      "COPY FILE", std::nullopt, false, true});
    return false;
  }
  std::vector<char> chunk(kChunk);
  std::int64_t size = fileSize(fd), at = 0;
  bool ok = true;
  while (ok && at < size) {
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), size - at));
    ok = readAt(fd, chunk.data(), n, at) && writeAt(out.fd(), chunk.data(), n, at);
    at += static_cast<std::int64_t>(n);
  }
  int e = errno;
  std::string error = ok ? std::string() : std::string(std::strerror(e));
  if (ok) {
    std::vector<std::string> drop;
    for (const auto& d : dropWith) {
      std::string p = resolvePath(d);
      if (fileSystem().access(p.c_str(), F_OK) == 0) drop.push_back(p);
    }
    ok = replaceTogether({&out}, drop, error);
    e = errno;
  }
  if (!ok) {
    raise(FaultRecord{gencode::Write, osCodeFor(e, true), 2, "DBFNTX", 0, "Write error: " + error, dst, "COPY FILE",
                      std::nullopt, false, true});
    return false;
  }
  return true;
}

}  // namespace wb::dbf
