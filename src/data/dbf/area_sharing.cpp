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
  return exclusive_ || fileLocked_ || std::find(lockedRecs_.begin(), lockedRecs_.end(), rec) != lockedRecs_.end();
}

void Area::releaseLocks() {
  for (long r : lockedRecs_) dbf::unlock(fd_.get(), kRecordBase + r, 1);
  lockedRecs_.clear();
  if (fileLocked_) dbf::unlock(fd_.get(), kRecordBase, kRecordSpan);
  fileLocked_ = false;
}

bool Area::lockRecord() { return lockRecord(cur_.at.rec); }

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
  if (rec == cur_.at.rec) reloadIfClean();  // another station may have changed it before we got the lock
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

void Area::mapHeader() { count_.attach(fd_.get(), network_); }

void Area::unmapHeader() { count_.detach(); }

namespace {
constexpr int kSlotSpins = 1000;
}  // namespace

long Area::headerCount() const { return count_.read(fd_.get()); }

bool Area::writeHeaderCount(long count) { return count_.write(fd_.get(), count, syncing_); }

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
    ws_.raise(FaultRecord{
        .genCode = gencode::NoTable, .description = "Work area not in use", .operation = "APPEND", .canDefault = true});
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
    image_.drop();
    fault(gencode::Write, osCodeFor(err, true), std::string("Write error: ") + std::strerror(err), "APPEND");
    return false;
  }
  image_.wrote(n, blank_.data(), recLen_);
  if (slotLocks) {
    for (long r : lockedRecs_) dbf::unlock(fd_.get(), kRecordBase + r, 1);
    lockedRecs_.assign(1, n);
  }
  knownCount_ = std::max(knownCount_, n);
  std::fill(buf_.begin(), buf_.end(), ' ');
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
  const bool slotLocks = !exclusive_ && !fileLocked_;
  if (slotLocks && !tryLock(fd_.get(), kRecordBase + n + 1, 1, LockKind::Write)) return false;
  const std::int64_t at = headerLen_ + static_cast<std::int64_t>(n - 1) * recLen_;
  const std::vector<char> blank(static_cast<std::size_t>(recLen_), ' ');
  const std::int64_t size = fileSize(fd_.get());
  unsynced_ = true;
  image_.drop();
  bool ok = headerCount() == n && size >= at && size <= at + recLen_ + 1 &&
            writeAt(fd_.get(), blank.data(), blank.size(), at) && writeHeaderCount(n - 1) &&
            fileSystem().ftruncate(fd_.get(), at + 1) == 0;
  // The end-of-file marker only tells other programs where the rows end; a
  // file without it holds the same rows.
  const char eof = 0x1A;
  if (ok) (void)writeAt(fd_.get(), &eof, 1, at);
  if (slotLocks) dbf::unlock(fd_.get(), kRecordBase + n + 1, 1);
  if (!ok) return false;
  if (slotLocks) {
    dbf::unlock(fd_.get(), kRecordBase + n, 1);
    lockedRecs_.erase(std::remove(lockedRecs_.begin(), lockedRecs_.end(), n), lockedRecs_.end());
  }
  knownCount_ = n - 1;
  isNew_ = dirty_ = false;
  oldKeys_.clear();
  toPhantom();
  return true;
}

// A new record whose keys could not all be written: each such index is read
// again as its file holds it, the record's keys are taken out of every index
// that has them, and the record is withdrawn; one write fault tells it, and
// the indexes go on in use. When any of this fails the indexes stay damaged
// (every write through them is refused until they are rebuilt), told once.
void Area::takeBackNewRecord(const std::vector<NtxIndex*>& failed) {
  const std::string text = failed.front()->damageText();
  const int err = failed.front()->writeError();
  for (NtxIndex* x : failed) x->dropFailedWrite();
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
  f.genCode = gencode::Write;
  f.osCode = osCodeFor(err, true);
  f.description = "Write error: " + text + (ok ? "" : " (rebuild the indexes)");
  f.fileName = failed.front()->path();
  f.operation = "COMMIT";
  f.canDefault = true;
  ws_.raise(f);
}

bool Area::commit(bool durable) {
  if (!fd_.valid()) return false;
  if (!durable) return flush();
  return commitTogether({this});
}

bool Area::commitTogether(const std::vector<Area*>& areas) {
  for (Area* a : areas)
    if (!a->fd_.valid()) return false;
  bool ok = true;
  // Only files written since their last sync are synced, the tables and
  // their indexes side by side: one wait, not one per file.
  std::vector<int> fds;
  for (Area* a : areas) {
    ok = a->flush() && ok;
    a->syncing_ = true;
    if (a->unsynced_) fds.push_back(a->fd_.get());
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
    a->unsynced_ = false;
    for (auto& o : a->orders_) o.ntx->markSynced();
  }
  return ok;
}

}  // namespace wb::dbf
