// The work area's sharing protocol: record and file locks, the shared header
// count (mapped on local disks, read and written under the locks on network
// folders), the slot claim of an append with its damage checks, and commit.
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

bool Area::isRecordLocked(long rec) const {
  return file_.exclusive() || fileLocked_ || std::find(lockedRecs_.begin(), lockedRecs_.end(), rec) != lockedRecs_.end();
}

void Area::releaseLocks() {
  for (long r : lockedRecs_) dbf::unlock(file_.fd(), kRecordBase + r, 1);
  lockedRecs_.clear();
  if (fileLocked_) dbf::unlock(file_.fd(), kRecordBase, kRecordSpan);
  fileLocked_ = false;
}

bool Area::lockRecord() { return lockRecord(cur_.at.rec); }

bool Area::lockRecord(long rec) {
  lockBusy_ = false;
  if (!file_.isOpen()) return false;
  flush();
  if (file_.exclusive()) return true;
  if (!fileLocked_ && std::find(lockedRecs_.begin(), lockedRecs_.end(), rec) != lockedRecs_.end()) {
    for (long r : lockedRecs_)
      if (r != rec) dbf::unlock(file_.fd(), kRecordBase + r, 1);
    lockedRecs_.assign(1, rec);
    reloadIfClean();
    return true;
  }
  releaseLocks();
  if (rec < 1) return false;
  if (!tryLock(file_.fd(), kRecordBase + rec, 1, LockKind::Write)) {
    lockBusy_ = true;
    return false;
  }
  lockedRecs_.push_back(rec);
  if (rec == cur_.at.rec) reloadIfClean();  // another station may have changed it before we got the lock
  return true;
}

bool Area::lockFile() {
  lockBusy_ = false;
  if (!file_.isOpen()) return false;
  flush();
  if (file_.exclusive()) return true;
  if (fileLocked_) return true;
  releaseLocks();
  fileLocked_ = tryLock(file_.fd(), kRecordBase, kRecordSpan, LockKind::Write);
  lockBusy_ = !fileLocked_;
  if (fileLocked_) reloadIfClean();
  return fileLocked_;
}

void Area::unlock() {
  if (!file_.isOpen()) return;
  flush();  // the record and its keys reach the files before the lock goes
  releaseLocks();
}

void Area::mapHeader() { count_.attach(file_.fd(), network_); }

void Area::unmapHeader() { count_.detach(); }

namespace {
constexpr int kSlotSpins = 1000;
}  // namespace

long Area::headerCount() const { return count_.read(file_.fd()); }

bool Area::writeHeaderCount(long count) { return count_.write(file_.fd(), count, syncing_); }

// `mine` is a fresh fstat of the open file. A file deleted or renamed over has
// no link left; one renamed away or replaced is no longer the file at its
// path (on a network folder the link count may not tell, so the path is
// always looked up).
bool Area::stillAtPath(const struct stat& mine, const char* op) {
  struct stat there {};
  if (mine.st_nlink > 0 && fileSystem().stat(file_.path().c_str(), &there) == 0 &&
      file_.sameFile(there))
    return true;
  fault(gencode::Write, oscode::FileNotFound,
        "Write error: " + file_.path() + " was deleted or replaced while open; nothing was written", op);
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
  if (!file_.isOpen()) {
    ws_.raise(FaultRecord{
        .genCode = gencode::NoTable, .description = "Work area not in use", .operation = "APPEND", .canDefault = true});
    return false;
  }
  if (!flush()) return false;
  if (!ordersSound("APPEND")) return false;
  if (!healLeftovers()) return false;
  const bool slotLocks = !file_.exclusive() && !fileLocked_;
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
    if (fileSystem().fstat(file_.fd(), &st) != 0) return readFault(errno);
    if (tries == 0 && !stillAtPath(st, "APPEND")) return false;
    std::int64_t size = st.st_size;
    if (size < file_.headerLength()) {
      fault(gencode::Corruption, 0,
            "Corruption detected: " + file_.path() + ": the table was cut to " + std::to_string(size) + " bytes while open",
            "APPEND");
      return false;
    }
    long h = headerCount();
    if (h < 0) return readFault(errno);
    slot = h + 1;
    if (slotLocks && !tryLock(file_.fd(), kRecordBase + slot, 1, LockKind::Write)) {
      // Another station is appending this slot right now: it is done within
      // microseconds. A lock of the whole table is waited for by the caller.
      if (!heldAsRange(file_.fd(), kRecordBase + slot) && tries < kSlotSpins) {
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
      if (slotLocks) dbf::unlock(file_.fd(), kRecordBase + slot, 1);
    };
    if (slotLocks && headerCount() != h) {  // somebody appended this slot in the meantime
      release();
      continue;
    }
    long m = file_.recordsIn(size);
    if (h > m) {
      size = fileSize(file_.fd());
      m = file_.recordsIn(size);
    }
    n = slot;
    if (h > m) {
      release();
      fault(gencode::Corruption, 0,
            "Corruption detected: " + file_.path() + ": the header counts " + std::to_string(h) + " records, the file holds " +
                std::to_string(m),
            "APPEND");
      return false;
    }
    if (m > h && !(m == h + 1 && file_.isBlank(slot))) {
      // The header counts fewer records than the file holds: take the larger.
      n = m + 1;
      if (slotLocks && !tryLock(file_.fd(), kRecordBase + n, 1, LockKind::Write)) {
        release();
        std::this_thread::yield();
        continue;
      }
      reportHeader = h;
      reportRecords = m;
    }
    break;
  }
  bool ok = file_.writeBlank(n) &&
            writeHeaderCount(n);
  int err = errno;
  if (slotLocks) {
    if (n != slot) dbf::unlock(file_.fd(), kRecordBase + slot, 1);
    if (!ok) dbf::unlock(file_.fd(), kRecordBase + n, 1);
  }
  if (!ok) {
    file_.image().drop();
    fault(gencode::Write, osCodeFor(err, true), std::string("Write error: ") + std::strerror(err), "APPEND");
    return false;
  }
  if (slotLocks) {
    for (long r : lockedRecs_) dbf::unlock(file_.fd(), kRecordBase + r, 1);
    lockedRecs_.assign(1, n);
  }
  file_.setKnownCount(std::max(file_.knownCount(), n));
  std::fill(file_.buffer().begin(), file_.buffer().end(), ' ');
  cur_.at.rec = n;
  cur_.at.eof = cur_.at.bof = cur_.at.found = false;
  cur_.at.entryValid = false;
  isNew_ = true;
  dirty_ = true;
  oldKeys_.clear();
  if (reportHeader >= 0) {
    // Reported once the record is safe; the header now counts every record.
    FaultRecord f;
    f.genCode = gencode::Corruption;
    f.severity = 1;
    f.description = "Corruption detected: " + file_.path() + ": the header counted " + std::to_string(reportHeader) +
                    " records, the file holds " + std::to_string(reportRecords) + "; the new record is record " +
                    std::to_string(n);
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
    a->syncing_ = true;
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
