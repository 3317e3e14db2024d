#pragma once
// The engine's one way to the operating system's files: every open, read,
// write, sync, lock, rename, removal, status query and mapping the table
// engine makes goes through the FileSystem in force, the way a storage
// engine reaches its disk through an environment object. The real one calls
// POSIX directly; a test (or the WB_IO_FAULT switch, io_faults.h) puts a
// wrapper in front that counts the calls by kind and fails or kills the
// process at a chosen one.
//
// Guarantees:
// - The methods behave as the POSIX calls of the same name: -1 (or nullptr,
//   MAP_FAILED) with errno set on failure; nothing else is changed, so a
//   program on the real file system writes the same bytes as without it.
// - The file system in force is process-wide and may be swapped at any time
//   between engine calls; calls already under way finish on the one they
//   started with (closeLater's too: the swap waits for them). A swapped-in
//   object must outlive its use.
// - Every method may be called from any thread (syncs run on a helper).
#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>

#include <string>
#include <vector>

struct flock;

namespace wb::dbf {

// The kinds of call a fault plan counts and picks from.
enum class IoCall {
  Open,      // open, dup
  Close,     // close
  Read,      // pread
  Write,     // pwrite
  Sync,      // fdatasync, fsync
  Lock,      // fcntl byte locks: set, wait, test, release
  Rename,    // rename
  Unlink,    // unlink
  Stat,      // fstat, stat, lstat, access, fstatfs
  Truncate,  // ftruncate
  Map,       // mmap and munmap of a file
  Attr,      // fchown, fchmod
  Folder,    // listing a folder
  Count      // (the number of kinds)
};
inline constexpr int kIoCallKinds = static_cast<int>(IoCall::Count);
// "open", "read", ...; and back (false for an unknown name; "any" is not a kind).
const char* ioCallName(IoCall c);
bool ioCallFromName(const std::string& name, IoCall& out);

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int open(const char* path, int flags, mode_t mode) = 0;
  virtual int dup(int fd) = 0;
  virtual int close(int fd) = 0;
  virtual ssize_t pread(int fd, void* buf, std::size_t n, off_t offset) = 0;
  virtual ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t offset) = 0;
  virtual int fdatasync(int fd) = 0;
  virtual int fsync(int fd) = 0;
  // fcntl(fd, cmd, lock) for F_OFD_SETLK, F_OFD_SETLKW and F_OFD_GETLK.
  virtual int lock(int fd, int cmd, struct flock* lock) = 0;
  virtual int rename(const char* from, const char* to) = 0;
  virtual int unlink(const char* path) = 0;
  virtual int fstat(int fd, struct stat* st) = 0;
  virtual int stat(const char* path, struct stat* st) = 0;
  virtual int lstat(const char* path, struct stat* st) = 0;
  virtual int access(const char* path, int mode) = 0;
  virtual int fstatfs(int fd, struct statfs* st) = 0;
  virtual int ftruncate(int fd, off_t len) = 0;
  virtual void* mmap(std::size_t len, int prot, int flags, int fd, off_t offset) = 0;
  virtual int munmap(void* base, std::size_t len) = 0;
  virtual int fchown(int fd, uid_t owner, gid_t group) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  // The names in folder `dir` ("." and ".." included, as readdir gives
  // them); -1 with errno when the folder cannot be read.
  virtual int listFolder(const char* dir, std::vector<std::string>& names) = 0;
};

// The POSIX calls themselves.
FileSystem& realFileSystem();

// The file system in force: the real one, or what WB_IO_FAULT asks for at
// the first use (io_faults.h), or what a test installed.
FileSystem& fileSystem();
// Puts `fs` in force (nullptr: the real one) and returns the one before.
// It first waits for the closes of closeLater() still under way, so the one
// before may be destroyed as soon as this returns.
FileSystem* installFileSystem(FileSystem* fs);

// Closes `fd` through the file system in force now, on a helper thread: for
// the last descriptor of a large replaced file, whose blocks take a while to
// free. The close never outlives the file system it was given to.
void closeLater(int fd);

}  // namespace wb::dbf
