// The change of a work area's current record (record_change.h): the field
// writes under the area's locks, and the flush of a changed record with its
// keys; a new record that cannot be written whole is taken back.
#include "data/dbf/record_change.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdint>

#include "data/dbf/area_internal.h"
#include "data/dbf/record_file.h"
#include "data/dbf/sharing_protocol.h"
#include "data/dbf/workspace.h"

namespace wb::dbf {

void RecordChange::startNew() {
  isNew_ = true;
  dirty_ = true;
  oldKeys_.clear();
}

bool RecordChange::flush() {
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
    OrderSet::Order& o = orders_[i];
    std::string k = area_.keyOf(o);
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

void RecordChange::beginChange() {
  if (dirty_) return;
  if (!isNew_) {
    oldKeys_.clear();
    for (auto& o : orders_) oldKeys_.push_back(area_.keyOf(o));
  }
  dirty_ = true;
}

// True when the current record may be written (the table open, a record
// current, locked in a shared open), with the change begun; false (after a
// fault where one is due) otherwise.
bool RecordChange::writable(const char* op) {
  if (!file_.isOpen()) {
    ws_.raise(FaultRecord{
        .genCode = gencode::NoTable, .description = "Work area not in use", .operation = op, .canDefault = true});
    return false;
  }
  if (cur_.at.eof) return false;
  if (!file_.exclusive() && !sharing_.isRecordLocked(cur_.at.rec)) {
    file_.fault({.genCode = gencode::Unlocked, .description = "Lock required", .operation = op, .canDefault = true});
    return false;
  }
  beginChange();
  return true;
}

bool RecordChange::numberText(int f, double v, std::string& text) {
  const Field& fl = file_.fields()[static_cast<std::size_t>(f)];
  if (fl.type != 'N' && fl.type != 'F') {
    file_.fault({.genCode = gencode::DataType,
           .description = "Data type error: field " + fl.name + " is not numeric",
           .operation = "REPLACE",
           .canDefault = true});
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
    file_.fault({.genCode = gencode::DataWidth,
           .description = "Data width error: value does not fit field " + fl.name,
           .operation = "REPLACE",
           .canDefault = true});
    return false;
  }
  text.assign(static_cast<std::size_t>(fl.width - n), ' ');
  text.append(tmp, static_cast<std::size_t>(n));
  return true;
}

bool RecordChange::dateFits(std::string_view d) {
  bool blank = d.find_first_not_of(' ') == std::string_view::npos;
  if (!blank && (d.size() != 8 || d.find_first_not_of("0123456789") != std::string_view::npos)) {
    file_.fault({.genCode = gencode::DataType,
           .description = "Data type error: '" + std::string(d) + "' is not a date",
           .operation = "REPLACE",
           .canDefault = true});
    return false;
  }
  return true;
}

namespace {

bool isField(const RecordFile& file, int f) { return f >= 0 && f < static_cast<int>(file.fields().size()); }

}  // namespace

// Each write: its own checks first, then the record's (writable), then the bytes.
bool RecordChange::putChar(int f, std::string_view bytes) {
  if (!isField(file_, f) || !writable("REPLACE")) return false;
  rec_.setChar(f, bytes);
  return true;
}

bool RecordChange::putNum(int f, double v) {
  std::string text;
  if (!isField(file_, f) || !numberText(f, v, text) || !writable("REPLACE")) return false;
  rec_.setText(f, text);
  return true;
}

bool RecordChange::putDate(int f, std::string_view d) {
  if (!isField(file_, f) || !dateFits(d) || !writable("REPLACE")) return false;
  rec_.setDate(f, d);
  return true;
}

bool RecordChange::putLogical(int f, bool value) {
  if (!isField(file_, f) || !writable("REPLACE")) return false;
  rec_.setLogical(f, value);
  return true;
}

bool RecordChange::putRecordBytes(std::string_view bytes) {
  if (!writable("REPLACE")) return false;
  rec_.setBytes(bytes);
  return true;
}

bool RecordChange::deleted() const { return !cur_.at.eof && rec_.deletedMark(); }

bool RecordChange::setDeleted(bool mark) {
  if (!writable(mark ? "DELETE" : "RECALL")) return false;
  rec_.setDeletedMark(mark);
  return true;
}

bool RecordChange::ordersSound(const char* op) {
  for (auto& o : orders_)
    if (o.ntx->damaged()) {
      reportIndexDamage(o.ntx.get(), op);
      return false;
    }
  return true;
}

void RecordChange::reportIndexDamage(NtxIndex* x, const char* op) {
  FaultRecord f;
  if (x->writeError() != 0) {  // a failed page write: the file holds a part of the change
    f.genCode = gencode::Write;
    f.osCode = osCodeFor(x->writeError(), true);
    f.description = "Write error: " + x->damageText() + " (rebuild the indexes)";
  } else if (x->readError() != 0) {  // nothing is judged of the file: the next use reads it again
    f.genCode = gencode::Read;
    f.osCode = osCodeFor(x->readError());
    f.description = "Read error: " + x->damageText();
    x->forgetReadFailure();
  } else {
    f.genCode = gencode::Corruption;
    f.description = "Corruption detected: " + x->damageText() + " (rebuild the indexes)";
  }
  f.fileName = x->path();
  f.operation = op;
  f.canDefault = true;
  ws_.raise(f);
}

// The slot claim taken back, for a new record that could not be written
// whole: while it is still the last row (the header counts it, and the lock
// of the slot after it can be had, so no station is appending there), its
// bytes are blanked, the header lowered and the file cut back to where it
// ended before. A station dying between these steps leaves a state the slot
// protocol reads already: a blank row without keys at the end (the next
// append marks it deleted and keys it), then a blank slot past the header
// (the next append takes it). False, leaving the row as it is, when another
// row follows it or a step fails.
bool RecordChange::withdrawAppend() {
  const long n = cur_.at.rec;
  if (!isNew_ || n < 1 || cur_.at.eof) return false;
  if (!sharing_.withdrawSlot(n)) return false;
  file_.setKnownCount(n - 1);
  isNew_ = dirty_ = false;
  oldKeys_.clear();
  cur_.toPhantom();
  return true;
}

// A new record whose keys could not all be written (a page write or read
// failed): each such index is read again as its file holds it, the record's
// keys are taken out of every index that has them, and the record is
// withdrawn; one write (or read) fault tells it, and
// the indexes go on in use. When any of this fails the indexes stay damaged
// (every write through them is refused until they are rebuilt), told once.
void RecordChange::takeBackNewRecord(const std::vector<NtxIndex*>& failed) {
  const std::string text = failed.front()->damageText();
  const bool writing = failed.front()->writeError() != 0;
  const int err = writing ? failed.front()->writeError() : failed.front()->readError();
  for (NtxIndex* x : failed) {
    x->dropFailedWrite();
    x->forgetReadFailure();
  }
  bool ok = true;
  for (auto& o : orders_) {
    const IndexEntry e{area_.keyOf(o), static_cast<std::uint32_t>(cur_.at.rec)};
    if (o.ntx->contains(e)) o.ntx->remove(e.key, e.rec);
    ok = ok && !o.ntx->damaged() && !o.ntx->contains(e);
  }
  ok = ok && withdrawAppend();
  if (!ok)
    for (NtxIndex* x : failed)
      if (!x->damaged()) x->markDamaged(text.substr(std::min(text.size(), x->path().size() + 2)));
  FaultRecord f;
  f.genCode = writing ? gencode::Write : gencode::Read;
  f.osCode = osCodeFor(err, writing);
  f.description = (writing ? "Write error: " : "Read error: ") + text + (ok ? "" : " (rebuild the indexes)");
  f.fileName = failed.front()->path();
  f.operation = "COMMIT";
  f.canDefault = true;
  ws_.raise(f);
}

}  // namespace wb::dbf
