// The work area's locks, appends and commits over its sharing protocol
// (sharing_protocol.h): a change is flushed before a lock is taken and the
// record read again once it is held; an append makes its new record current;
// a commit syncs the tables and indexes written side by side.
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

// ---------------------------------------------------------------- locks

bool Area::lockRecord() { return lockRecord(cur_.at.rec); }

bool Area::lockRecord(long rec) {
  sharing_.clearBusy();
  if (!file_.isOpen()) return false;
  flush();
  if (file_.exclusive()) return true;
  switch (sharing_.lockRecord(rec)) {
    case SharingProtocol::Claim::Kept:
      cur_.reloadIfClean();
      return true;
    case SharingProtocol::Claim::Taken:
      if (rec == cur_.at.rec) cur_.reloadIfClean();  // another station may have changed it before we got the lock
      return true;
    case SharingProtocol::Claim::Busy:
    case SharingProtocol::Claim::Refused:
      break;
  }
  return false;
}

bool Area::lockFile() {
  sharing_.clearBusy();
  if (!file_.isOpen()) return false;
  flush();
  if (file_.exclusive()) return true;
  if (sharing_.fileLocked()) return true;
  if (!sharing_.lockFile()) return false;
  cur_.reloadIfClean();
  return true;
}

void Area::unlock() {
  if (!file_.isOpen()) return;
  flush();  // the record and its keys reach the files before the lock goes
  sharing_.releaseLocks();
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

// An append: the change under way is flushed, the indexes must be sound and
// what a dead station left at the end is mended first; then the slot claim
// (sharing_protocol.h) makes a blank record, locked, which becomes current.
bool Area::append() {
  sharing_.clearBusy();
  if (!file_.isOpen()) {
    ws_.raise(FaultRecord{
        .genCode = gencode::NoTable, .description = "Work area not in use", .operation = "APPEND", .canDefault = true});
    return false;
  }
  if (!flush()) return false;
  if (!ordersSound("APPEND")) return false;
  if (!heal_.run() && !ordersSound("APPEND")) return false;  // what a dead station left is keyed first
  if (!healRewrites("APPEND")) return false;
  SharingProtocol::NewRecord made;
  if (!sharing_.claimSlot(made)) return false;
  const long n = made.rec;
  file_.setKnownCount(std::max(file_.knownCount(), n));
  file_.blank();
  cur_.at.rec = n;
  cur_.at.eof = cur_.at.bof = cur_.at.found = false;
  cur_.at.entryValid = false;
  isNew_ = true;
  dirty_ = true;
  oldKeys_.clear();
  if (made.passedHeader >= 0) {
    // Reported once the record is safe; the header now counts every record.
    FaultRecord f;
    f.genCode = gencode::Corruption;
    f.severity = 1;
    f.description = "Corruption detected: " + file_.path() + ": the header counted " +
                    std::to_string(made.passedHeader) + " records, the file holds " + std::to_string(made.rowsFound) +
                    "; the new record is record " + std::to_string(n);
    f.fileName = file_.path();
    f.operation = "APPEND";
    f.canDefault = true;
    ws_.raise(f);
  }
  afterMove();
  return true;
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
bool Area::withdrawAppend() {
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
void Area::takeBackNewRecord(const std::vector<NtxIndex*>& failed) {
  const std::string text = failed.front()->damageText();
  const bool writing = failed.front()->writeError() != 0;
  const int err = writing ? failed.front()->writeError() : failed.front()->readError();
  for (NtxIndex* x : failed) {
    x->dropFailedWrite();
    x->forgetReadFailure();
  }
  bool ok = true;
  for (auto& o : orders_) {
    const IndexEntry e{keyOf(o), static_cast<std::uint32_t>(cur_.at.rec)};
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

bool Area::commit(bool durable) {
  if (!file_.isOpen()) return false;
  if (!durable) return flush();
  return commitTogether({this});
}

bool Area::commitTogether(const std::vector<Area*>& areas) {
  for (Area* a : areas)
    if (!a->file_.isOpen()) return false;
  bool ok = true;
  // Only files written since their last sync are synced, the tables and
  // their indexes side by side: one wait, not one per file.
  std::vector<int> fds;
  for (Area* a : areas) {
    ok = a->flush() && ok;
    a->sharing_.noteSyncing();
    if (a->file_.unsynced()) fds.push_back(a->file_.fd());
    for (auto& o : a->orders_) {
      const bool failedBefore = o.ntx->writeError() != 0;
      if (int fd = o.ntx->prepareSync(); fd >= 0) fds.push_back(fd);
      if (!failedBefore && o.ntx->writeError() != 0) {  // pending pages could not be written
        a->reportIndexDamage(o.ntx.get(), "COMMIT");
        ok = false;
      }
    }
  }
  if (fds.empty()) return ok;
  if (!syncFiles(fds)) return false;
  for (Area* a : areas) {
    a->file_.setUnsynced(false);
    for (auto& o : a->orders_) o.ntx->markSynced();
  }
  return ok;
}

}  // namespace wb::dbf
