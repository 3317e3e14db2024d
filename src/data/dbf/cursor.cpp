// The cursor of a work area (cursor.h): loading records into the position,
// go top and bottom, skip, seek, key position over the controlling order,
// and the judgments that turn an index which disagrees with its table into
// damage (and not into rows shown twice or lost).
#include "data/dbf/cursor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "data/dbf/fault.h"
#include "data/dbf/io.h"
#include "data/dbf/ntx.h"
#include "data/dbf/record_file.h"
#include "data/dbf/sharing_protocol.h"

namespace wb::dbf {

Cursor::Cursor(Host& host, RecordFile& file, SharingProtocol& sharing, OrderSet& orders)
    : host_(host), file_(file), sharing_(sharing), orders_(orders) {}

void Cursor::toPhantom() {
  at.rec = file_.count() + 1;
  at.eof = true;
  file_.blank();
  at.entryValid = false;
}

bool Cursor::load(long rec) {
  switch (file_.read(rec)) {
    case RecordFile::Read::Done:
      at.rec = rec;
      at.eof = false;
      return true;
    case RecordFile::Read::Absent:
      toPhantom();
      return false;
    case RecordFile::Read::Failed:
      break;
  }
  const int err = file_.readError();
  toPhantom();
  file_.fault({.genCode = gencode::Read,
               .osCode = osCodeFor(err),
               .description = std::string("Read error: ") + std::strerror(err),
               .operation = "GOTO",
               .canDefault = true});
  return false;
}

void Cursor::reloadIfClean() {
  if (!host_.changePending() && !at.eof) load(at.rec);
}

void Cursor::reset() {
  at.rec = 0;
  at.bof = false;
  at.eof = true;
  at.found = false;
  at.entryValid = false;
  walk.stop();
}

bool Cursor::positionFromEntry(bool ok, IndexEntry& e, int dir) {
  while (ok && load(static_cast<long>(e.rec))) {
    switch (entryFits(e)) {
      case EntryFit::Match:
        at.entry = e;
        at.entryValid = true;
        return true;
      case EntryFit::Passed: {
        const IndexEntry from = e;
        ok = dir > 0 ? orders_.controllingIndex()->next(from, e) : orders_.controllingIndex()->prev(from, e);
        continue;
      }
      case EntryFit::Wrong:
        break;
    }
    orders_.controllingIndex()->markDamaged("the entry for record " + std::to_string(e.rec) +
                                            " does not hold that record's key");
    toPhantom();
    return false;
  }
  const bool readFailed = file_.lastReadFailed();
  toPhantom();
  if (ok && !readFailed) {
    // A key is inserted only after its record is written: an entry that
    // points past the last record is damage, not a missing row.
    if (NtxIndex* x = orders_.controllingIndex()) {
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
Cursor::EntryFit Cursor::entryFits(const IndexEntry& e) {
  OrderSet::Order& o = *orders_.controlling();
  if (!o.fn) return EntryFit::Match;
  std::string k = host_.keyOf(o);
  if (k.size() == e.key.size() && std::memcmp(k.data(), e.key.data(), k.size()) == 0) return EntryFit::Match;
  const std::uint32_t seenAt = o.ntx->changeCount();
  if (o.ntx->contains(IndexEntry{std::move(k), e.rec})) return EntryFit::Passed;
  if (o.ntx->damaged() || file_.exclusive() || sharing_.isRecordLocked(static_cast<long>(e.rec)))
    return EntryFit::Wrong;
  if (sharing_.heldByOther(static_cast<long>(e.rec))) return EntryFit::Match;
  // Nobody holds the record now; a station that changed it meanwhile has
  // changed the index too before letting go.
  return o.ntx->freshChangeCount() != seenAt ? EntryFit::Match : EntryFit::Wrong;
}

// At the end of a walk from the top: every record has one entry, so a walk
// that met fewer (or more) entries than there are records went past damage.
// In a shared open only a walk that no other station disturbed is judged.
void Cursor::checkWalkEnd(NtxIndex* x) {
  long steps = walk.finish();
  if (steps < 0 || x->damaged()) return;
  if (steps != file_.count()) judgeEntryCount(x, steps);
}

// A walk met a number of entries other than the records: judged while no
// station can change a record (a read lock over every record's lock byte,
// taken only if free), against a fresh count of the index's entries.
void Cursor::judgeEntryCount(NtxIndex* x, long seen) {
  if (!file_.exclusive()) {
    if (sharing_.holdsLocks()) return;  // our own locks would be turned into read locks
    if (!sharing_.tryHoldRows()) return;
  }
  long entries = x->count() - host_.leftoverEntries(x);
  long records = file_.count();
  bool quiet = walk.undisturbed(x->changeCount(), records);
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
long Cursor::trailingUnkeyed(NtxIndex* x, long records, long most) {
  if (!orders_.controlling() || !orders_.controlling()->fn) return 0;
  const Keeper kept(*this, file_.buffer(), file_.view());
  long n = 0;
  for (long r = records; r > records - std::min<long>(most, 8) && r >= 1; --r) {
    if (!file_.readRecords(r, 1, file_.buffer().data())) break;
    at.rec = r;
    at.eof = false;
    IndexEntry e{host_.keyOf(*orders_.controlling()), static_cast<std::uint32_t>(r)};
    if (x->position(e) > 0 || x->damaged()) break;
    ++n;
  }
  return n;
}

bool Cursor::indexSound(NtxIndex* x, const char* op) {
  if (!x || !x->damaged()) return true;
  toPhantom();
  host_.reportIndexDamage(x, op);
  return false;
}

bool Cursor::currentEntry(IndexEntry& e) {
  if (at.entryValid && at.entry.rec == static_cast<std::uint32_t>(at.rec)) {
    e = at.entry;
    return true;
  }
  if (!orders_.controlling() || at.eof) return false;
  e.key = host_.keyOf(*orders_.controlling());
  e.rec = static_cast<std::uint32_t>(at.rec);
  return true;
}

void Cursor::goTo(long rec) {
  if (!file_.isOpen()) return;
  host_.flush();
  walk.stop();
  at.bof = at.found = false;
  at.entryValid = false;
  load(rec);
  host_.afterMove();
}

void Cursor::goTop() {
  if (!file_.isOpen()) return;
  host_.flush();
  at.found = false;
  if (NtxIndex* x = orders_.controllingIndex()) {
    IndexEntry e;
    bool ok = x->first(e);
    positionFromEntry(ok, e);
    walk.begin(at.eof, x->changeCount(), file_.count());
    // A first row that could not be read (told by its read fault) is no
    // sign of an index without entries.
    const bool readFailed = ok && file_.lastReadFailed();
    if (at.eof && !readFailed && !x->damaged() && walk.records() > 0) judgeEntryCount(x, 0);
    indexSound(x, "GO TOP");
  } else {
    at.entryValid = false;
    load(1);
  }
  at.bof = at.eof;
  host_.afterMove();
}

void Cursor::goBottom() {
  if (!file_.isOpen()) return;
  host_.flush();
  walk.stop();
  at.found = false;
  if (NtxIndex* x = orders_.controllingIndex()) {
    IndexEntry e;
    bool ok = x->last(e);
    positionFromEntry(ok, e, -1);
    indexSound(x, "GO BOTTOM");
  } else {
    at.entryValid = false;
    load(file_.count());
  }
  at.bof = at.eof;
  host_.afterMove();
}

void Cursor::skip(long n) {
  if (!file_.isOpen()) return;
  host_.flush();
  at.found = false;
  at.bof = false;
  if (n == 0) {
    reloadIfClean();
    host_.afterMove();
    return;
  }
  if (NtxIndex* x = orders_.controllingIndex()) {
    IndexEntry& cur = scratchCur_;
    IndexEntry& e = scratchNext_;
    if (n > 0) {
      for (long i = 0; i < n && !at.eof; ++i) {
        if (!currentEntry(cur)) break;
        bool more = x->next(cur, e);
        positionFromEntry(more, e);
        if (!more && walk.underWay())
          checkWalkEnd(x);
        else
          walk.step();
      }
    } else {
      walk.stop();
      for (long i = 0; i < -n; ++i) {
        if (at.eof) {
          if (!positionFromEntry(x->last(e), e, -1)) {
            at.bof = true;
            break;
          }
          continue;
        }
        if (!currentEntry(cur)) break;
        if (!x->prev(cur, e)) {
          at.bof = true;
          reloadIfClean();
          break;
        }
        if (!positionFromEntry(true, e, -1) && !x->damaged() && !file_.lastReadFailed()) {
          // Only entries a key rewrite left lay before: the first row is this one.
          at.bof = true;
          e = cur;
          positionFromEntry(true, e);
          break;
        }
      }
    }
    if (!indexSound(x, "SKIP")) at.bof = false;
  } else {
    at.entryValid = false;
    long target = at.rec + n;
    if (n > 0) {
      load(target);  // past the last record: the phantom
    } else if (target < 1) {
      at.bof = true;
      load(1);
      if (at.eof) at.bof = true;
    } else {
      load(target);
    }
  }
  host_.afterMove();
}

bool Cursor::seekBytes(std::string_view key, bool soft) {
  if (!file_.isOpen()) return false;
  host_.flush();
  walk.stop();
  at.found = false;
  at.bof = false;
  NtxIndex* x = orders_.controllingIndex();
  if (!x) {
    file_.fault(
        {.genCode = gencode::NoOrder, .description = "No controlling order", .operation = "SEEK", .canDefault = true});
    toPhantom();
    host_.afterMove();
    return false;
  }
  std::string_view k = key.substr(0, std::min<std::size_t>(key.size(), static_cast<std::size_t>(x->keySize())));
  IndexEntry& e = scratchNext_;
  const bool ok = x->lowerBound(k, e);
  if (ok && (soft || e.key.compare(0, k.size(), k) == 0)) {
    if (positionFromEntry(true, e)) {
      at.found = e.key.compare(0, k.size(), k) == 0;
      if (!at.found && !soft) toPhantom();
    }
  } else {
    toPhantom();
  }
  if (!indexSound(x, "SEEK")) at.found = false;
  host_.afterMove();
  return at.found;
}

bool Cursor::seek(const KeyValue& key, bool soft) {
  NtxIndex* x = orders_.controllingIndex();
  if (x && key.kind == KeyValue::Kind::Number) {
    KeyValue v = KeyValue::numeric(key.number, x->keySize(), x->keyDecimals());
    return seekBytes(keyBytes(v), soft);
  }
  return seekBytes(keyBytes(key), soft);
}

void Cursor::seekPast(std::string_view prefix) {
  if (!file_.isOpen()) return;
  host_.flush();
  walk.stop();
  at.found = false;
  at.bof = false;
  NtxIndex* x = orders_.controllingIndex();
  IndexEntry e;
  if (x && x->upperBound(prefix, e))
    positionFromEntry(true, e);
  else
    toPhantom();
  indexSound(x, "SEEK");
  host_.afterMove();
}

long Cursor::keyPosition() {
  if (!file_.isOpen() || at.eof) return 0;
  NtxIndex* x = orders_.controllingIndex();
  if (!x) return at.rec;
  host_.flush();
  IndexEntry e;
  if (!currentEntry(e)) return 0;
  long pos = x->position(e);
  if (x->damaged()) {
    host_.reportIndexDamage(x, "ORDKEYNO");
    return 0;
  }
  return pos;
}

}  // namespace wb::dbf
