#pragma once
// The record count in a table's header (bytes 4..7, with the date of the
// last change in 1..3), as the stations that share the table see it.
//
// On a local disk the header's first page is mapped shared: the count is
// read with one aligned atomic load and written with one aligned atomic
// store, so no station ever sees it half written and a look costs no system
// call. Network and FUSE file systems do not keep mapped pages coherent
// between machines, so there (network path) the count is read and written
// with pread/pwrite, under the locks the caller holds.
//
// Guarantees:
// - read() gives the count or -1 (errno set) when it cannot be read,
//   including a file cut below its header while mapped (no bus error).
// - write() changes bytes 1..7 only; false (errno set) when it failed.
// - Once `syncing` is passed to write(), the count goes through a system
//   call: a store into a page just synced would wait in the file system.
#include <cstdint>

namespace wb::dbf {

class HeaderCount {
 public:
  HeaderCount() = default;
  ~HeaderCount() { detach(); }
  HeaderCount(const HeaderCount&) = delete;
  HeaderCount& operator=(const HeaderCount&) = delete;

  // Maps the header of open file `fd` unless `network`.
  void attach(int fd, bool network);
  void detach();
  // Through the mapping when there is one, else through `fd`.
  long read(int fd) const;
  bool write(int fd, long count, bool syncing);

 private:
  char* header_ = nullptr;  // the first bytes of the file, mapped shared
};

}  // namespace wb::dbf
