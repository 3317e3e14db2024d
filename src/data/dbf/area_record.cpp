// The work area over its record file (record_file.h): open and close of a
// table, loading records into the position, field writes under the area's
// locks, and flushing a changed record with its keys.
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

Area::Area(Workspace& ws, int number)
    : ws_(ws), number_(number), file_(ws), sharing_(file_),
      cur_(*this, file_, sharing_, orders_),
      heal_(file_, sharing_, orders_, cur_, *this),
      indexes_(ws, *this, file_, sharing_, orders_, cur_),
      bulk_({ws, *this, *this, file_, sharing_, orders_, cur_, indexes_, heal_}) {}

Area::~Area() { closeFile(); }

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
  if (!SharingProtocol::takeShareMode(fd, exclusive))
    return openError(oscode::SharingViolation, "the table is in use by another station");
  if (exclusive) removeStaleTemps(path);  // left by a station that died while replacing it
  if (!file_.open(h, path, exclusive, f)) return false;
  sharing_.attach();
  ++ws_.layoutGen_;
  alias_ = alias;
  heal_.forget();  // what an earlier open of this area knew says nothing of this file
  dirty_ = isNew_ = false;
  orders_.choose(0);
  goTop();
  return true;
}

void Area::closeFile() {
  if (!file_.isOpen()) return;
  ++ws_.layoutGen_;
  flush();
  orders_.closeAll();
  orders_.relations().clear();
  sharing_.detach();
  file_.close();  // drops every lock of this open
  alias_.clear();
  cur_.reset();
  dirty_ = isNew_ = false;
  heal_.forget();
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
  if (!dirty_ || !file_.isOpen()) return true;
  if (!ordersSound("COMMIT")) {
    // Nothing goes through a damaged index; the change is dropped and the
    // record reread, so what is shown is what the file holds.
    dirty_ = false;
    isNew_ = false;
    oldKeys_.clear();
    if (!cur_.load(cur_.at.rec)) cur_.toPhantom();
    return false;
  }
  dirty_ = false;
  if (!isNew_ && keysMove()) return rewriteKeys();  // area_rewrite.cpp
  if (!file_.write(cur_.at.rec, "COMMIT")) {
    // A new record is taken back: no row is left that nobody saved. When a
    // row follows it already, it stays blank without keys, and the next
    // append marks it deleted and keys it (tail_heal.h).
    if (isNew_) withdrawAppend();
    return false;
  }
  bool ok = true;
  std::vector<NtxIndex*> unwritten;  // a new record's keys that could not be written
  for (std::size_t i = 0; i < orders_.size(); ++i) {
    Order& o = orders_[i];
    std::string k = keyOf(o);
    const bool keyChanged = !isNew_ && i < oldKeys_.size() && oldKeys_[i] != k;
    if (isNew_) {
      o.ntx->insert(k, static_cast<std::uint32_t>(cur_.at.rec));
    } else if (keyChanged) {
      o.ntx->remove(oldKeys_[i], static_cast<std::uint32_t>(cur_.at.rec));
      o.ntx->insert(k, static_cast<std::uint32_t>(cur_.at.rec));
    }
    if (o.ntx->damaged() && isNew_ && (o.ntx->writeError() != 0 || o.ntx->readError() != 0)) {
      unwritten.push_back(o.ntx.get());
      ok = false;
    } else if (o.ntx->damaged()) {
      // A key change that a failed read cut short leaves the row under its
      // old key, or under none.
      if (keyChanged) o.ntx->keepReadFailureAsDamage();
      reportIndexDamage(o.ntx.get(), "COMMIT");
      ok = false;
    }
    if (static_cast<int>(i) + 1 == orders_.controllingNumber()) {
      cur_.at.entry.key = k;
      cur_.at.entry.rec = static_cast<std::uint32_t>(cur_.at.rec);
      cur_.at.entryValid = true;
    }
  }
  if (!unwritten.empty())
    takeBackNewRecord(unwritten);
  else if (isNew_ && ok)
    heal_.keyed(cur_.at.rec);  // its keys are all in: no later append looks at it again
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
  if (!file_.isOpen()) {
    ws_.raise(FaultRecord{
        .genCode = gencode::NoTable, .description = "Work area not in use", .operation = op, .canDefault = true});
    return false;
  }
  if (cur_.at.eof) return false;
  if (!file_.exclusive() && !isRecordLocked(cur_.at.rec)) {
    file_.fault({.genCode = gencode::Unlocked, .description = "Lock required", .operation = op, .canDefault = true});
    return false;
  }
  return true;
}

bool Area::putChar(int f, std::string_view bytes) {
  if (f < 0 || f >= static_cast<int>(fields().size())) return false;
  if (!writable("REPLACE")) return false;
  beginChange();
  file_.putChar(f, bytes);
  return true;
}

bool Area::putNum(int f, double v) {
  if (f < 0 || f >= static_cast<int>(fields().size())) return false;
  std::string text;
  if (!file_.numberText(f, v, text)) return false;
  if (!writable("REPLACE")) return false;
  beginChange();
  file_.putText(f, text);
  return true;
}

bool Area::putDate(int f, std::string_view d) {
  if (f < 0 || f >= static_cast<int>(fields().size())) return false;
  if (!file_.dateFits(d)) return false;
  if (!writable("REPLACE")) return false;
  beginChange();
  file_.putDate(f, d);
  return true;
}

bool Area::putLogical(int f, bool value) {
  if (f < 0 || f >= static_cast<int>(fields().size())) return false;
  if (!writable("REPLACE")) return false;
  beginChange();
  file_.putLogical(f, value);
  return true;
}

bool Area::putRecordBytes(std::string_view bytes) {
  if (!writable("REPLACE")) return false;
  beginChange();
  file_.putRecordBytes(bytes);
  return true;
}

bool Area::deleted() const { return !cur_.at.eof && file_.deletedMark(); }

bool Area::setDeleted(bool mark) {
  if (!writable(mark ? "DELETE" : "RECALL")) return false;
  beginChange();
  file_.setDeletedMark(mark);
  return true;
}

AreaInfo Area::info() const {
  AreaInfo a;
  a.area = number_;
  a.alias = alias_;
  a.current = ws_.selected() == number_;
  a.recNo = cur_.at.rec;
  a.recCount = file_.knownCount();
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
