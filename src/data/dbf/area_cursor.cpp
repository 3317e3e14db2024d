// The work area's cursor over its controlling order: go top and bottom,
// skip, seek, key position, and the judgments that turn an index which
// disagrees with its table into damage (and not into rows shown twice or lost).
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

void Area::afterMove() {
  if (orders_.relations().empty()) return;
  static thread_local int depth = 0;
  if (depth > 16) return;  // a ring of relations stops here
  ++depth;
  for (auto& r : orders_.relations()) {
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

bool Area::positionFromEntry(bool ok, IndexEntry& e, int dir) {
  while (ok && load(static_cast<long>(e.rec))) {
    switch (entryFits(e)) {
      case EntryFit::Match:
        cur_.at.entry = e;
        cur_.at.entryValid = true;
        return true;
      case EntryFit::Passed: {
        const IndexEntry from = e;
        ok = dir > 0 ? controllingIndex()->next(from, e) : controllingIndex()->prev(from, e);
        continue;
      }
      case EntryFit::Wrong:
        break;
    }
    controllingIndex()->markDamaged("the entry for record " + std::to_string(e.rec) +
                                    " does not hold that record's key");
    toPhantom();
    return false;
  }
  const bool readFailed = file_.lastReadFailed();
  toPhantom();
  if (ok && !readFailed) {
    // A key is inserted only after its record is written: an entry that
    // points past the last record is damage, not a missing row.
    if (NtxIndex* x = controllingIndex()) {
      x->markDamaged("entry for record " + std::to_string(e.rec) + " past the last record " +
                     std::to_string(file_.count()));
    }
  }
  return false;
}

// An entry leads to a record with the same key. A record whose key is being
// rewritten, or was when its station died, has a second entry with the key
// it had before or is about to have (area_rewrite.cpp): while the index holds
// the entry of the key the record holds, the other one is passed. Otherwise
// another station may be changing that record right now (under its lock);
// else a changed byte in a key or a record number of an index page is damage,
// found as soon as the walk or seek reaches it.
Area::EntryFit Area::entryFits(const IndexEntry& e) {
  Order& o = *orders_.controlling();
  if (!o.fn) return EntryFit::Match;
  std::string k = keyOf(o);
  if (k.size() == e.key.size() && std::memcmp(k.data(), e.key.data(), k.size()) == 0) return EntryFit::Match;
  const std::uint32_t seenAt = o.ntx->changeCount();
  if (o.ntx->contains(IndexEntry{std::move(k), e.rec})) return EntryFit::Passed;
  if (o.ntx->damaged() || file_.exclusive() || isRecordLocked(static_cast<long>(e.rec))) return EntryFit::Wrong;
  if (sharing_.heldByOther(static_cast<long>(e.rec))) return EntryFit::Match;
  // Nobody holds the record now; a station that changed it meanwhile has
  // changed the index too before letting go.
  return o.ntx->freshChangeCount() != seenAt ? EntryFit::Match : EntryFit::Wrong;
}

// At the end of a walk from the top: every record has one entry, so a walk
// that met fewer (or more) entries than there are records went past damage.
// In a shared open only a walk that no other station disturbed is judged.
void Area::checkWalkEnd(NtxIndex* x) {
  long steps = cur_.walk.finish();
  if (steps < 0 || x->damaged()) return;
  if (steps != file_.count()) judgeEntryCount(x, steps);
}

// A walk met a number of entries other than the records: judged while no
// station can change a record (a read lock over every record's lock byte,
// taken only if free), against a fresh count of the index's entries.
void Area::judgeEntryCount(NtxIndex* x, long seen) {
  if (!file_.exclusive()) {
    if (sharing_.holdsLocks()) return;  // our own locks would be turned into read locks
    if (!sharing_.tryHoldRows()) return;
  }
  long entries = x->count() - leftoverEntries(x);
  long records = file_.count();
  bool quiet = cur_.walk.undisturbed(x->changeCount(), records);
  // The last records may have no keys: a station that died between its
  // append and the end of its commit left them (a row counts as saved once
  // its commit is over), which is no damage of the index.
  long unkeyed = entries < records ? trailingUnkeyed(x, records, records - entries) : 0;
  if (!file_.exclusive()) sharing_.letRowsGo();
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
  if (!orders_.controlling() || !orders_.controlling()->fn) return 0;
  const Cursor::Keeper kept(cur_, file_.buffer(), file_.view());
  long n = 0;
  for (long r = records; r > records - std::min<long>(most, 8) && r >= 1; --r) {
    if (!file_.readRecords(r, 1, file_.buffer().data())) break;
    cur_.at.rec = r;
    cur_.at.eof = false;
    IndexEntry e{keyOf(*orders_.controlling()), static_cast<std::uint32_t>(r)};
    if (x->position(e) > 0 || x->damaged()) break;
    ++n;
  }
  return n;
}

bool Area::indexSound(NtxIndex* x, const char* op) {
  if (!x || !x->damaged()) return true;
  toPhantom();
  reportIndexDamage(x, op);
  return false;
}

bool Area::currentEntry(IndexEntry& e) {
  if (cur_.at.entryValid && cur_.at.entry.rec == static_cast<std::uint32_t>(cur_.at.rec)) {
    e = cur_.at.entry;
    return true;
  }
  if (!orders_.controlling() || cur_.at.eof) return false;
  e.key = keyOf(*orders_.controlling());
  e.rec = static_cast<std::uint32_t>(cur_.at.rec);
  return true;
}

NtxIndex* Area::controllingIndex() { return orders_.controllingIndex(); }

void Area::goTo(long rec) {
  if (!file_.isOpen()) return;
  flush();
  cur_.walk.stop();
  cur_.at.bof = cur_.at.found = false;
  cur_.at.entryValid = false;
  load(rec);
  afterMove();
}

void Area::goTop() {
  if (!file_.isOpen()) return;
  flush();
  cur_.at.found = false;
  if (NtxIndex* x = controllingIndex()) {
    IndexEntry e;
    bool ok = x->first(e);
    positionFromEntry(ok, e);
    cur_.walk.begin(cur_.at.eof, x->changeCount(), file_.count());
    // A first row that could not be read (told by its read fault) is no
    // sign of an index without entries.
    const bool readFailed = ok && file_.lastReadFailed();
    if (cur_.at.eof && !readFailed && !x->damaged() && cur_.walk.records() > 0) judgeEntryCount(x, 0);
    indexSound(x, "GO TOP");
  } else {
    cur_.at.entryValid = false;
    load(1);
  }
  cur_.at.bof = cur_.at.eof;
  afterMove();
}

void Area::goBottom() {
  if (!file_.isOpen()) return;
  flush();
  cur_.walk.stop();
  cur_.at.found = false;
  if (NtxIndex* x = controllingIndex()) {
    IndexEntry e;
    bool ok = x->last(e);
    positionFromEntry(ok, e, -1);
    indexSound(x, "GO BOTTOM");
  } else {
    cur_.at.entryValid = false;
    load(file_.count());
  }
  cur_.at.bof = cur_.at.eof;
  afterMove();
}

void Area::skip(long n) {
  if (!file_.isOpen()) return;
  flush();
  cur_.at.found = false;
  cur_.at.bof = false;
  if (n == 0) {
    reloadIfClean();
    afterMove();
    return;
  }
  if (NtxIndex* x = controllingIndex()) {
    IndexEntry& cur = cur_.scratchCur;
    IndexEntry& e = cur_.scratchNext;
    if (n > 0) {
      for (long i = 0; i < n && !cur_.at.eof; ++i) {
        if (!currentEntry(cur)) break;
        bool more = x->next(cur, e);
        positionFromEntry(more, e);
        if (!more && cur_.walk.underWay())
          checkWalkEnd(x);
        else
          cur_.walk.step();
      }
    } else {
      cur_.walk.stop();
      for (long i = 0; i < -n; ++i) {
        if (cur_.at.eof) {
          if (!positionFromEntry(x->last(e), e, -1)) {
            cur_.at.bof = true;
            break;
          }
          continue;
        }
        if (!currentEntry(cur)) break;
        if (!x->prev(cur, e)) {
          cur_.at.bof = true;
          reloadIfClean();
          break;
        }
        if (!positionFromEntry(true, e, -1) && !x->damaged() && !file_.lastReadFailed()) {
          // Only entries a key rewrite left lay before: the first row is this one.
          cur_.at.bof = true;
          e = cur;
          positionFromEntry(true, e);
          break;
        }
      }
    }
    if (!indexSound(x, "SKIP")) cur_.at.bof = false;
  } else {
    cur_.at.entryValid = false;
    long target = cur_.at.rec + n;
    if (n > 0) {
      load(target);  // past the last record: the phantom
    } else if (target < 1) {
      cur_.at.bof = true;
      load(1);
      if (cur_.at.eof) cur_.at.bof = true;
    } else {
      load(target);
    }
  }
  afterMove();
}

bool Area::seekBytes(std::string_view key, bool soft) {
  if (!file_.isOpen()) return false;
  flush();
  cur_.walk.stop();
  cur_.at.found = false;
  cur_.at.bof = false;
  NtxIndex* x = controllingIndex();
  if (!x) {
    file_.fault(
        {.genCode = gencode::NoOrder, .description = "No controlling order", .operation = "SEEK", .canDefault = true});
    toPhantom();
    afterMove();
    return false;
  }
  std::string_view k = key.substr(0, std::min<std::size_t>(key.size(), static_cast<std::size_t>(x->keySize())));
  IndexEntry& e = cur_.scratchNext;
  const bool ok = x->lowerBound(k, e);
  if (ok && (soft || e.key.compare(0, k.size(), k) == 0)) {
    if (positionFromEntry(true, e)) {
      cur_.at.found = e.key.compare(0, k.size(), k) == 0;
      if (!cur_.at.found && !soft) toPhantom();
    }
  } else {
    toPhantom();
  }
  if (!indexSound(x, "SEEK")) cur_.at.found = false;
  afterMove();
  return cur_.at.found;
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
  if (!file_.isOpen()) return;
  flush();
  cur_.walk.stop();
  cur_.at.found = false;
  cur_.at.bof = false;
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
  if (!file_.isOpen() || cur_.at.eof) return 0;
  NtxIndex* x = controllingIndex();
  if (!x) return cur_.at.rec;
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

}  // namespace wb::dbf
