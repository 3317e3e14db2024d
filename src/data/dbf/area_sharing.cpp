// The work area's locks, appends and commits over its sharing protocol
// (sharing_protocol.h): a change is flushed before a lock is taken and the
// record read again once it is held; an append makes its new record current;
// a commit syncs the tables and indexes written side by side. Each lock and
// append answers Done, Busy (another station holds what it needs) or Failed.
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

namespace {

// A call that was not done: busy when another station holds what it needed.
Outcome notDone(const SharingProtocol& sharing) { return sharing.busy() ? Outcome::Busy : Outcome::Failed; }

}  // namespace

Outcome Area::lockRecord() { return lockRecord(at.rec); }

Outcome Area::lockRecord(long rec) {
  sharing_.clearBusy();
  if (!file_.isOpen()) return Outcome::Failed;
  flush();
  if (file_.exclusive()) return Outcome::Done;
  switch (sharing_.lockRecord(rec)) {
    case SharingProtocol::Claim::Kept:
      reloadIfClean();
      return Outcome::Done;
    case SharingProtocol::Claim::Taken:
      if (rec == at.rec) reloadIfClean();  // another station may have changed it before we got the lock
      return Outcome::Done;
    case SharingProtocol::Claim::Busy:
    case SharingProtocol::Claim::Refused:
      break;
  }
  return notDone(sharing_);
}

Outcome Area::lockFile() {
  sharing_.clearBusy();
  if (!file_.isOpen()) return Outcome::Failed;
  flush();
  if (file_.exclusive()) return Outcome::Done;
  if (sharing_.fileLocked()) return Outcome::Done;
  if (!sharing_.lockFile()) return notDone(sharing_);
  reloadIfClean();
  return Outcome::Done;
}

void Area::unlock() {
  if (!file_.isOpen()) return;
  flush();  // the record and its keys reach the files before the lock goes
  sharing_.releaseLocks();
}

// An append: the change under way is flushed, the indexes must be sound and
// what a dead station left at the end is mended first; then the slot claim
// (sharing_protocol.h) makes a blank record, locked, which becomes current.
Outcome Area::append() {
  sharing_.clearBusy();
  if (!file_.isOpen()) {
    ws_.raise(FaultRecord{
        .genCode = gencode::NoTable, .description = "Work area not in use", .operation = "APPEND", .canDefault = true});
    return Outcome::Failed;
  }
  if (!flush()) return Outcome::Failed;
  if (!ordersSound("APPEND")) return Outcome::Failed;
  if (!heal_.run() && !ordersSound("APPEND")) return Outcome::Failed;  // what a dead station left is keyed first
  if (!healRewrites("APPEND")) return Outcome::Failed;
  SharingProtocol::NewRecord made;
  if (!sharing_.claimSlot(made)) return notDone(sharing_);
  const long n = made.rec;
  file_.setKnownCount(std::max(file_.knownCount(), n));
  file_.blank();
  at.rec = n;
  at.eof = at.bof = at.found = false;
  at.entryValid = false;
  startNew();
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
  return Outcome::Done;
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
