#pragma once
// Small POSIX helpers shared by the DBF and NTX files: whole-buffer reads and writes, and open-file-description byte
// locks. OFD locks belong to one open of a file, are dropped when the process
// dies, and are not lost when another descriptor of the same file closes.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/dbf/file_handle.h"

namespace wb::dbf {

// Reads or writes exactly `n` bytes at `offset`; false on error or short read.
bool readAt(int fd, void* buf, std::size_t n, std::int64_t offset);
bool writeAt(int fd, const void* buf, std::size_t n, std::int64_t offset);
std::int64_t fileSize(int fd);

enum class LockKind { Read, Write };
// Non-blocking: false when another open of the file holds a conflicting lock.
bool tryLock(int fd, std::int64_t start, std::int64_t len, LockKind kind);
// Waits until the lock is granted (used only for locks held for microseconds).
bool waitLock(int fd, std::int64_t start, std::int64_t len, LockKind kind);
void unlock(int fd, std::int64_t start, std::int64_t len);
// True when another open of the file holds any lock within the range.
bool lockedByOther(int fd, std::int64_t start, std::int64_t len);
// True when the lock that keeps us from byte `at` covers more than that byte
// (a lock of the whole range, not of one record).
bool heldAsRange(int fd, std::int64_t at);

// Byte ranges far beyond any real file offset, so locks never block reads.
inline constexpr std::int64_t kLockBase = std::int64_t(1) << 40;
inline constexpr std::int64_t kShareByte = kLockBase;       // shared/exclusive open
inline constexpr std::int64_t kBuildByte = kLockBase + 2;   // building a missing index
inline constexpr std::int64_t kRecordBase = kLockBase + 16; // record n locks kRecordBase + n
inline constexpr std::int64_t kRecordSpan = std::int64_t(1) << 33;
inline constexpr std::int64_t kIndexByte = kLockBase;       // on an NTX file: readers/writers

// The operating-system code a fault carries for a POSIX error number. Every
// number maps to one of the codes in wb::oscode, so the fault handler never
// mistakes an unknown number for one it settles silently (EIO is 5 on Linux,
// which is "access denied" in the numbering the handler speaks). `writing`
// tells a read fault from a write fault for the I/O errors.
int osCodeFor(int err, bool writing = false);

// The sharing path for an open file. On a local disk the engine shares header
// counts through a memory map and reads index pages without a lock while its
// cache is current. Network and FUSE file systems do not keep mapped pages
// coherent between machines, so there counts are read and written with
// pread/pwrite under the locks and index pages are read under a lock. The
// environment variable WB_NETWORK_SAFE=1 forces the network path everywhere.
bool networkSafePathForced();
bool onNetworkFileSystem(int fd);
inline bool useNetworkPath(int fd) { return networkSafePathForced() || onNetworkFileSystem(fd); }

// Syncs the data of the files to disk side by side (fdatasync): shared out
// one file at a time between the calling thread and up to three helper
// threads kept for the purpose, so the waits overlap (the file system can
// merge them) and no thread is started per commit. False when any sync
// failed.
bool syncFiles(const std::vector<int>& fds);
// Files synced by syncFiles in this process so far (for tests).
long filesSynced();

// fsync of the folder holding `path`, so a rename survives a power loss.
// False with errno set when the folder cannot be opened or synced.
bool syncFolderOf(const std::string& path);

}  // namespace wb::dbf
