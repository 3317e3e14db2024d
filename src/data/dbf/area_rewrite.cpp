// Rewriting the keys of a row that is already stored (a part of the record
// change, record_change.h).
//
// A key change is a removal and an insert in each index, a change of the row
// in the table, and many page writes in all; a station may die after any of
// them, and any of them may fail. They go out in this order, under the row's
// lock:
//   1. each index whose key changes notes the rewrite in its header (the
//      record and both keys) and gains the new entry;
//   2. the row is written;
//   3. each index loses the old entry, then the note.
// In between, the record has two entries in such an index, and the one whose
// key the record does not hold is passed by every reader, since the index
// also holds the one it does (cursor.cpp, entryFits). A station that
// dies leaves at most that one entry per index, named by the note: the next
// station that writes the table (a key rewrite or an append) takes the
// record's lock, which a living station would hold, and removes it.
//
// A failed write is taken back as far as the row on disk says: before the
// row is written, the new entries go and the row is read again (its old
// values and keys stay); after it, the old entries go. One fault tells the
// failure, and the indexes stay in use; what could not be removed is passed
// by readers and removed by the next writer.
#include <cerrno>
#include <cstring>

#include "data/dbf/area_internal.h"
#include "data/dbf/record_change.h"
#include "data/dbf/record_file.h"
#include "data/dbf/sharing_protocol.h"
#include "data/dbf/workspace.h"

namespace wb::dbf {

namespace {

FaultRecord writeFault(NtxIndex* x, const char* op) {
  FaultRecord f;
  f.genCode = gencode::Write;
  f.osCode = osCodeFor(x->writeError(), true);
  f.description = "Write error: " + x->damageText();
  f.fileName = x->path();
  f.operation = op;
  f.canDefault = true;
  return f;
}

}  // namespace

bool RecordChange::keysMove() {
  for (std::size_t i = 0; i < orders_.size() && i < oldKeys_.size(); ++i)
    if (oldKeys_[i] != area_.keyOf(orders_[i])) return true;
  return false;
}

bool RecordChange::rewriteKeys() {
  const long rec = cur_.at.rec;
  const auto r = static_cast<std::uint32_t>(rec);
  struct Move {
    std::size_t order;
    NtxIndex* x;
    std::string from, to;
  };
  std::vector<Move> moves;
  std::string controllingKey;
  for (std::size_t i = 0; i < orders_.size(); ++i) {
    std::string k = area_.keyOf(orders_[i]);
    if (static_cast<int>(i) + 1 == orders_.controllingNumber()) controllingKey = k;
    if (i < oldKeys_.size() && oldKeys_[i] != k) moves.push_back(Move{i, orders_[i].ntx.get(), oldKeys_[i], std::move(k)});
  }
  oldKeys_.clear();
  cur_.at.entryValid = false;
  if (!healRewrites("COMMIT")) {
    cur_.load(rec);  // the change is not made; the row shows what the file holds
    return false;
  }
  bool told = false;
  bool ok = true;
  // 1. The new entries, each noted first.
  std::size_t touched = 0;
  while (ok && touched < moves.size()) {
    Move& m = moves[touched++];
    (void)m.x->noteRewrite(r, m.from, m.to);  // without room, no note: readers still pass the leftover
    if (m.x->writeError() == 0 && !m.x->damaged()) m.x->insert(m.to, r);
    if (m.x->writeError() != 0) {
      ws_.raise(writeFault(m.x, "COMMIT"));
      told = true;
      m.x->dropFailedWrite();
      ok = false;
    } else if (m.x->damaged()) {
      reportIndexDamage(m.x, "COMMIT");
      told = true;
      ok = false;
    }
  }
  // 2. The row (a failed write is told by the table).
  const bool written = ok && file_.write(rec, "COMMIT");
  told = told || (ok && !written);
  // 3. Each index keeps the entry of the key the row holds on disk: the new
  // one when it was written, else the one read back.
  if (!written && file_.read(rec) != RecordFile::Read::Done) {
    cur_.toPhantom();  // the notes stay for the next writer
    return false;
  }
  for (std::size_t i = 0; i < touched; ++i) {
    Move& m = moves[i];
    if (m.x->damaged()) continue;
    const std::string keep = written ? m.to : area_.keyOf(orders_[m.order]);
    for (const std::string* k : {&m.from, &m.to})
      if (*k != keep && m.x->writeError() == 0) m.x->remove(*k, r);
    if (m.x->writeError() == 0 && !m.x->damaged()) m.x->dropRewriteNote(r);
    if (m.x->writeError() != 0) {
      if (!told) ws_.raise(writeFault(m.x, "COMMIT"));
      told = true;
      m.x->dropFailedWrite();
      ok = false;
    } else if (m.x->damaged()) {
      if (!told) reportIndexDamage(m.x, "COMMIT");
      told = true;
      ok = false;
    }
  }
  if (written && !controllingKey.empty()) {
    cur_.at.entry = IndexEntry{controllingKey, r};
    cur_.at.entryValid = true;
  }
  return ok && written;
}

// The notes of rewrites whose station is gone (their record's lock is free,
// or it is this area's own): each index loses the noted entries whose key
// the record no longer holds, and then the note. A note whose record a
// living station holds is its station's to finish.
bool RecordChange::healRewrites(const char* op) {
  if (!file_.isOpen()) return true;
  for (auto& o : orders_) {
    NtxIndex* x = o.ntx.get();
    if (!o.fn) continue;
    const std::vector<NtxIndex::RewriteNote> notes = x->rewriteNotes();
    if (x->damaged()) {
      reportIndexDamage(x, op);
      return false;
    }
    if (notes.empty()) continue;
    const Cursor::Keeper kept(cur_, file_.buffer(), file_.view());
    file_.view() = nullptr;
    for (const auto& n : notes) {
      const long r = static_cast<long>(n.rec);
      const bool mine = sharing_.isRecordLocked(r);
      if (!mine && !sharing_.tryLockRow(r)) continue;
      if (r >= 1 && r <= file_.count() && file_.readRecords(r, 1, file_.buffer().data())) {
        cur_.at.rec = r;
        cur_.at.eof = false;
        const std::string k = area_.keyOf(o);
        for (const std::string* s : {&n.from, &n.to})
          if (*s != k && x->writeError() == 0) x->remove(*s, n.rec);
        if (x->writeError() == 0 && !x->damaged()) x->dropRewriteNote(n.rec);
      }
      if (!mine) sharing_.unlockRow(r);
      if (x->writeError() != 0) {
        ws_.raise(writeFault(x, op));
        x->dropFailedWrite();
        return false;
      }
      if (x->damaged()) {
        reportIndexDamage(x, op);
        return false;
      }
    }
  }
  return true;
}

// How many entries of the controlling index `x` are rewrites' leftovers: a
// noted entry whose key its record does not hold. For counting entries
// against records while no station holds a record.
long RecordChange::leftoverEntries(NtxIndex* x) {
  OrderSet::Order* o = orders_.controlling();
  if (!o || o->ntx.get() != x || !o->fn) return 0;
  const std::vector<NtxIndex::RewriteNote> notes = x->rewriteNotes();
  if (notes.empty()) return 0;
  const Cursor::Keeper kept(cur_, file_.buffer(), file_.view());
  file_.view() = nullptr;
  long n = 0;
  for (const auto& note : notes) {
    const long r = static_cast<long>(note.rec);
    if (r < 1 || r > file_.count() || !file_.readRecords(r, 1, file_.buffer().data())) continue;
    cur_.at.rec = r;
    cur_.at.eof = false;
    const std::string k = area_.keyOf(*o);
    for (const std::string* s : {&note.from, &note.to})
      if (*s != k && x->contains(IndexEntry{*s, note.rec})) ++n;
  }
  return n;
}

}  // namespace wb::dbf
