#pragma once
// How one open of a table shares it with the other stations' opens: the
// share mode, the record and file locks, the shared header count (mapped on
// a local disk, read and written under the locks on a network folder), and
// the slot claim of an append with its damage checks. The byte ranges and
// the steps are written down in docs/engine-formats.md ("Locks", "Appending").
//
// It works on the area's record file (record_file.h) and knows nothing of
// orders or positions: the work area (workspace.h) flushes a change before it
// asks for a lock and reads the record again once it has one.
//
// Guarantees:
// - A shared open holds at most the locks listed here (the records it locked,
//   or the whole table); taking a record lock lets go of the others; an
//   exclusive open takes none and holds every record.
// - `busy()` is true only when the last lock or append failed because another
//   station holds the lock: the one failure that waiting can cure.
// - An append owns its slot only while the header still counts what it read
//   under the slot's lock; it writes the blank record, then raises the count,
//   and keeps the slot's lock as the new record's lock. It never writes over
//   a row the file holds: a header that counts fewer rows than the file is
//   passed (and told), one that counts more is refused as damage, and a file
//   deleted, replaced or cut while open is refused before anything is written.
#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "data/dbf/header_count.h"

namespace wb::dbf {

class RecordFile;

class SharingProtocol {
 public:
  explicit SharingProtocol(RecordFile& file) : file_(file) {}
  SharingProtocol(const SharingProtocol&) = delete;
  SharingProtocol& operator=(const SharingProtocol&) = delete;

  // The share mode of an open of `fd`: a read lock of the share byte for a
  // shared open, a write lock for an exclusive one. False when another
  // station's open conflicts (a sharing violation).
  static bool takeShareMode(int fd, bool exclusive);

  // Once the record file is open: chooses the local or network path, notes
  // which file is open, and maps the header count on a local disk.
  void attach();
  // Once the record file is closed: no mapping and no locks are left.
  void detach();
  // The header mapping alone (a pack changes the file under the open).
  void mapHeader();
  void unmapHeader();
  bool networkPath() const { return network_; }

  // Locks this open holds.
  bool isRecordLocked(long rec) const;
  bool fileLocked() const { return fileLocked_; }
  bool holdsLocks() const { return !locked_.empty() || fileLocked_; }
  void releaseLocks();
  // In a shared open: Kept when the record's lock was held already (the
  // others are let go), Taken when it was taken now, Busy when another
  // station holds it, Refused for no record.
  enum class Claim { Kept, Taken, Busy, Refused };
  Claim lockRecord(long rec);
  // In a shared open: the whole table (busy when another station holds a part).
  bool lockFile();
  bool busy() const { return busy_; }
  void clearBusy() { busy_ = false; }

  // Without waiting: record `rec`'s lock, for a look at a row nobody holds.
  bool tryLockRow(long rec);
  void unlockRow(long rec);
  // True when another open holds record `rec`'s lock.
  bool heldByOther(long rec) const;
  // A read lock over every record's lock byte: no station appends or changes
  // a row while it is held. `tryHoldRows` does not wait.
  bool tryHoldRows();
  void waitHoldRows();
  void letRowsGo();
  // The lock under which one station builds a missing index.
  void lockBuild();
  void unlockBuild();

  // The shared record count in the header (header_count.h).
  long headerCount() const;
  bool writeHeaderCount(long count);
  // This open has synced the table: the count goes through system calls from now on.
  void noteSyncing() { syncing_ = true; }

  // The slot claim of an append: a blank record written at the slot, the
  // header raised to count it, its lock held (in a shared open without a
  // file lock). False after a fault. `passedHeader` is the header's count
  // when it counted fewer rows than the file held (-1 otherwise): the caller
  // tells it once the record is current.
  struct NewRecord {
    long rec = 0;
    long passedHeader = -1;
    long rowsFound = 0;
  };
  bool claimSlot(NewRecord& made);
  // The slot claim of record `rec` taken back, while it is still the last
  // row (the header counts it, and the lock of the slot after it can be had,
  // so no station is appending there): its bytes blanked, the header lowered,
  // the file cut back to where it ended before, its lock let go. A station
  // dying between these steps leaves what the slot claim reads already. False
  // (nothing reported, the row left as it is) when another row follows it or
  // a step fails.
  bool withdrawSlot(long rec);

 private:
  // `mine` is a fresh status of the open file; false after a fault when it is
  // no longer the file at its path.
  bool stillAtPath(const struct stat& mine, const char* op);
  // True when the file at our path is the one we opened; `there` is then its
  // status (a fresh size of our file). False after a fault otherwise.
  bool pathHoldsOurs(struct stat* there, const char* op);
  // The fault of a file deleted or replaced while open; false.
  bool gone(const char* op);

  RecordFile& file_;
  bool network_ = false;  // counts through pread/pwrite, index pages read under the lock
  bool busy_ = false;
  bool syncing_ = false;  // this open has committed to disk
  std::uint64_t dev_ = 0, ino_ = 0;  // the file we opened, to notice it being deleted or replaced
  HeaderCount count_;
  std::vector<long> locked_;  // records this shared open holds
  bool fileLocked_ = false;
};

}  // namespace wb::dbf
