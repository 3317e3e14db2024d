#pragma once
// The record file of a work area: one open DBF table seen as a header, a
// field layout (record_layout.h) and numbered records of fixed length, read
// into and written from the area's current record (record_buffer.h).
//
// It knows nothing of locks, orders or positions: the work area (workspace.h)
// decides when a record may be read or written, and this class does it.
//
// Guarantees:
// - A table is taken only when its header and field layout are sound; the
//   open fills a fault record and keeps nothing otherwise.
// - A read that fails is never taken for the end of the file: read() says
//   Failed (errno kept in readError()) apart from Absent, and count() keeps
//   what was known when the file's size cannot be learnt (a fault is raised).
// - A record written goes to the file first and then to the image of an
//   exclusive open (record_image.h); a write that failed drops the image, so
//   the image never holds what the file does not.
// - `unsynced` is set by every write, so a commit knows the file needs a sync.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/dbf/fault.h"
#include "data/dbf/file_handle.h"
#include "data/dbf/record_buffer.h"
#include "data/dbf/record_image.h"
#include "data/dbf/record_layout.h"

namespace wb::dbf {

class Workspace;

class RecordFile : public RecordLayout {
 public:
  // `record` is the buffer it reads records into and writes them from.
  RecordFile(Workspace& ws, RecordBuffer& record) : ws_(ws), rec_(record) { rec_.layout_ = this; }
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Takes `h`, opened (and share-locked) at `path`, when its header and
  // layout are sound. False with `f` filled (and nothing kept) otherwise.
  bool open(FileHandle& h, const std::string& path, bool exclusive, FaultRecord& f);
  // Forgets the table; closing the descriptor drops every lock of the open.
  void close();
  bool isOpen() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  FileHandle& handle() { return fd_; }
  const std::string& path() const { return path_; }
  bool exclusive() const { return exclusive_; }

  // Records in the file: what the exclusive open knows, else the file's size.
  long count();
  long knownCount() const { return knownCount_; }
  void setKnownCount(long n) { knownCount_ = n; }

  // The record buffer's bytes, and the record read in their place while an
  // index is built (record_buffer.h).
  std::vector<char>& buffer() { return rec_.buf_; }
  const char*& view() { return rec_.view_; }
  void blank() { std::fill(rec_.buf_.begin(), rec_.buf_.end(), ' '); }

  // Reads record `rec` into the buffer (from the image when it holds it).
  enum class Read { Done, Absent, Failed };
  Read read(long rec);
  bool lastReadFailed() const { return readFailed_; }
  int readError() const { return readError_; }
  void clearReadError() { readError_ = 0; }
  // `n` records from `first` into `into` (bulk work; the image is bypassed).
  bool readRecords(long first, long n, char* into) const;
  // True when record `rec` can be read and holds only blanks.
  bool isBlank(long rec) const;

  // Writes the buffer as record `rec`; false after a fault for `op`.
  bool write(long rec, const char* op);
  // Writes a blank record with the end-of-file mark after it as record `rec`
  // (nothing reported: the caller reports with errno); the image follows.
  bool writeBlank(long rec);
  // Writes the first `n` bytes of `bytes` over record `rec` (nothing reported).
  bool writeHead(long rec, const char* bytes, std::size_t n);

  RecordImage& image() { return image_; }
  bool unsynced() const { return unsynced_; }
  void setUnsynced(bool on) { unsynced_ = on; }

  // Raises fault `f` about this table (its file name is the table's).
  FaultAnswer fault(FaultRecord f);

 private:
  Workspace& ws_;
  RecordBuffer& rec_;  // the current record (the work area's read face)
  FileHandle fd_;
  std::string path_;
  bool exclusive_ = false;
  RecordImage image_;  // an exclusive open's copy of a small table's records (record_image.h)
  std::vector<char> blank_;
  long knownCount_ = 0;
  bool unsynced_ = false;    // written to since the last sync
  bool readFailed_ = false;  // the last read met a read error (not the file's end)
  int readError_ = 0;        // the error of the last read that failed, other than at the end
};

}  // namespace wb::dbf
