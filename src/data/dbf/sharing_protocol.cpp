// The sharing protocol of a work area (sharing_protocol.h): the share mode,
// record and file locks, the shared header count, and the slot claim of an
// append with its damage checks.
#include "data/dbf/sharing_protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "data/dbf/file_system.h"
#include "data/dbf/io.h"
#include "data/dbf/record_file.h"

namespace wb::dbf {

namespace {
constexpr int kSlotSpins = 1000;
}  // namespace

bool SharingProtocol::takeShareMode(int fd, bool exclusive) {
  return tryLock(fd, kShareByte, 1, exclusive ? LockKind::Write : LockKind::Read);
}

void SharingProtocol::attach() {
  network_ = useNetworkPath(file_.fd());
  struct stat st {};
  if (fileSystem().fstat(file_.fd(), &st) == 0) {
    dev_ = static_cast<std::uint64_t>(st.st_dev);
    ino_ = static_cast<std::uint64_t>(st.st_ino);
  }
  mapHeader();
  fileLocked_ = false;
  locked_.clear();
}

void SharingProtocol::detach() {
  unmapHeader();
  locked_.clear();
  fileLocked_ = false;
}

void SharingProtocol::mapHeader() { count_.attach(file_.fd(), network_); }

void SharingProtocol::unmapHeader() { count_.detach(); }

// ---------------------------------------------------------------- locks

bool SharingProtocol::isRecordLocked(long rec) const {
  return file_.exclusive() || fileLocked_ || std::find(locked_.begin(), locked_.end(), rec) != locked_.end();
}

void SharingProtocol::releaseLocks() {
  for (long r : locked_) dbf::unlock(file_.fd(), kRecordBase + r, 1);
  locked_.clear();
  if (fileLocked_) dbf::unlock(file_.fd(), kRecordBase, kRecordSpan);
  fileLocked_ = false;
}

SharingProtocol::Claim SharingProtocol::lockRecord(long rec) {
  if (!fileLocked_ && std::find(locked_.begin(), locked_.end(), rec) != locked_.end()) {
    for (long r : locked_)
      if (r != rec) dbf::unlock(file_.fd(), kRecordBase + r, 1);
    locked_.assign(1, rec);
    return Claim::Kept;
  }
  releaseLocks();
  if (rec < 1) return Claim::Refused;
  if (!tryLock(file_.fd(), kRecordBase + rec, 1, LockKind::Write)) {
    busy_ = true;
    return Claim::Busy;
  }
  locked_.push_back(rec);
  return Claim::Taken;
}

bool SharingProtocol::lockFile() {
  releaseLocks();
  fileLocked_ = tryLock(file_.fd(), kRecordBase, kRecordSpan, LockKind::Write);
  busy_ = !fileLocked_;
  return fileLocked_;
}

bool SharingProtocol::tryLockRow(long rec) { return tryLock(file_.fd(), kRecordBase + rec, 1, LockKind::Write); }

void SharingProtocol::unlockRow(long rec) { dbf::unlock(file_.fd(), kRecordBase + rec, 1); }

bool SharingProtocol::heldByOther(long rec) const { return lockedByOther(file_.fd(), kRecordBase + rec, 1); }

bool SharingProtocol::tryHoldRows() { return tryLock(file_.fd(), kRecordBase, kRecordSpan, LockKind::Read); }

void SharingProtocol::waitHoldRows() { waitLock(file_.fd(), kRecordBase, kRecordSpan, LockKind::Read); }

void SharingProtocol::letRowsGo() { dbf::unlock(file_.fd(), kRecordBase, kRecordSpan); }

void SharingProtocol::lockBuild() { waitLock(file_.fd(), kBuildByte, 1, LockKind::Write); }

void SharingProtocol::unlockBuild() { dbf::unlock(file_.fd(), kBuildByte, 1); }

// ---------------------------------------------------------------- the header count

long SharingProtocol::headerCount() const { return count_.read(file_.fd()); }

bool SharingProtocol::writeHeaderCount(long count) { return count_.write(file_.fd(), count, syncing_); }

// ---------------------------------------------------------------- appends

// `mine` is a fresh fstat of the open file. A file deleted or renamed over has
// no link left; one renamed away or replaced is no longer the file at its
// path (on a network folder the link count may not tell, so the path is
// always looked up).
bool SharingProtocol::stillAtPath(const struct stat& mine, const char* op) {
  struct stat there {};
  if (mine.st_nlink > 0) return pathHoldsOurs(&there, op);
  return gone(op);
}

bool SharingProtocol::pathHoldsOurs(struct stat* there, const char* op) {
  if (fileSystem().stat(file_.path().c_str(), there) == 0 && static_cast<std::uint64_t>(there->st_dev) == dev_ &&
      static_cast<std::uint64_t>(there->st_ino) == ino_)
    return true;
  return gone(op);
}

bool SharingProtocol::gone(const char* op) {
  file_.fault(
      {.genCode = gencode::Write,
       .osCode = oscode::FileNotFound,
       .description = "Write error: " + file_.path() + " was deleted or replaced while open; nothing was written",
       .operation = op,
       .canDefault = true});
  return false;
}

// The slot protocol in a shared open: the header count names the new
// record's slot. Whoever holds the slot's lock while the header still shows
// the count it read owns the slot; it writes a blank record there and then
// raises the header, all before anyone else can own the next slot. So
// committed records are always within the header count, and a slot past it
// can only hold the blank record of a station that died while appending.
// The file size is checked as well: a header that counts fewer records than
// the file holds (damage) never makes an append overwrite one.
bool SharingProtocol::claimSlot(NewRecord& made) {
  const bool slotLocks = !file_.exclusive() && !fileLocked_;
  const int fd = file_.fd();
  auto readFault = [&](int err) {
    file_.fault({.genCode = gencode::Read,
                 .osCode = osCodeFor(err),
                 .description = std::string("Read error: ") + std::strerror(err),
                 .operation = "APPEND",
                 .canDefault = true});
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
    if (tries == 0 && !network_) {
      // On a local disk one look at the path tells both: the file there is
      // the one we opened (so it still has a link) and, being that file, its
      // size is ours.
      if (!pathHoldsOurs(&st, "APPEND")) return false;
    } else {
      if (fileSystem().fstat(fd, &st) != 0) return readFault(errno);
      if (tries == 0 && !stillAtPath(st, "APPEND")) return false;
    }
    std::int64_t size = st.st_size;
    if (size < file_.headerLength()) {
      file_.fault({.genCode = gencode::Corruption,
                   .description = "Corruption detected: " + file_.path() + ": the table was cut to " +
                                  std::to_string(size) + " bytes while open",
                   .operation = "APPEND",
                   .canDefault = true});
      return false;
    }
    long h = headerCount();
    if (h < 0) return readFault(errno);
    slot = h + 1;
    if (slotLocks && !tryLock(fd, kRecordBase + slot, 1, LockKind::Write)) {
      // Another station is appending this slot right now: it is done within
      // microseconds. A lock of the whole table is waited for by the caller.
      if (!heldAsRange(fd, kRecordBase + slot) && tries < kSlotSpins) {
        std::this_thread::yield();
        continue;
      }
      busy_ = true;
      if (file_.fault({.genCode = gencode::AppendLock,
                       .description = "Append lock failed",
                       .operation = "APPEND",
                       .canDefault = true}) == FaultAnswer::Retry) {
        busy_ = false;
        tries = 0;
        continue;
      }
      return false;
    }
    auto release = [&] {
      if (slotLocks) dbf::unlock(fd, kRecordBase + slot, 1);
    };
    if (slotLocks && headerCount() != h) {  // somebody appended this slot in the meantime
      release();
      continue;
    }
    long m = file_.recordsIn(size);
    if (h > m) {
      size = fileSize(fd);
      m = file_.recordsIn(size);
    }
    n = slot;
    if (h > m) {
      release();
      file_.fault({.genCode = gencode::Corruption,
                   .description = "Corruption detected: " + file_.path() + ": the header counts " + std::to_string(h) +
                                  " records, the file holds " + std::to_string(m),
                   .operation = "APPEND",
                   .canDefault = true});
      return false;
    }
    if (m > h && !(m == h + 1 && file_.isBlank(slot))) {
      // The header counts fewer records than the file holds: take the larger.
      n = m + 1;
      if (slotLocks && !tryLock(fd, kRecordBase + n, 1, LockKind::Write)) {
        release();
        std::this_thread::yield();
        continue;
      }
      reportHeader = h;
      reportRecords = m;
    }
    break;
  }
  bool ok = file_.writeBlank(n) && writeHeaderCount(n);
  int err = errno;
  if (slotLocks) {
    if (n != slot) dbf::unlock(fd, kRecordBase + slot, 1);
    if (!ok) dbf::unlock(fd, kRecordBase + n, 1);
  }
  if (!ok) {
    file_.image().drop();
    file_.fault({.genCode = gencode::Write,
                 .osCode = osCodeFor(err, true),
                 .description = std::string("Write error: ") + std::strerror(err),
                 .operation = "APPEND",
                 .canDefault = true});
    return false;
  }
  if (slotLocks) {
    for (long r : locked_) dbf::unlock(fd, kRecordBase + r, 1);
    locked_.assign(1, n);
  }
  made.rec = n;
  made.passedHeader = reportHeader;
  made.rowsFound = reportRecords;
  return true;
}

bool SharingProtocol::withdrawSlot(long n) {
  const bool slotLocks = !file_.exclusive() && !fileLocked_;
  const int fd = file_.fd();
  if (slotLocks && !tryLock(fd, kRecordBase + n + 1, 1, LockKind::Write)) return false;
  const std::int64_t at = file_.offsetOf(n);
  const int recLen = file_.recordLength();
  const std::vector<char> blank(static_cast<std::size_t>(recLen), ' ');
  const std::int64_t size = fileSize(fd);
  file_.setUnsynced(true);
  file_.image().drop();
  bool ok = headerCount() == n && size >= at && size <= at + recLen + 1 &&
            writeAt(fd, blank.data(), blank.size(), at) && writeHeaderCount(n - 1) &&
            fileSystem().ftruncate(fd, at + 1) == 0;
  // The end-of-file marker only tells other programs where the rows end; a
  // file without it holds the same rows.
  const char eof = 0x1A;
  if (ok) (void)writeAt(fd, &eof, 1, at);
  if (slotLocks) dbf::unlock(fd, kRecordBase + n + 1, 1);
  if (!ok) return false;
  if (slotLocks) {
    dbf::unlock(fd, kRecordBase + n, 1);
    locked_.erase(std::remove(locked_.begin(), locked_.end(), n), locked_.end());
  }
  return true;
}

}  // namespace wb::dbf
