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
      reloadIfClean();
      return true;
    case SharingProtocol::Claim::Taken:
      if (rec == cur_.at.rec) reloadIfClean();  // another station may have changed it before we got the lock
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
  reloadIfClean();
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
  if (!healLeftovers()) return false;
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
