#pragma once
// The record file of a work area: one open DBF table seen as a header, a
// field layout and numbered records of fixed length, with the buffer that
// holds the current record and the reads and writes of its fields.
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
// - A field write changes only that field's bytes in the buffer; a value
//   that does not fit its field is a fault and changes nothing.
// - A record written goes to the file first and then to the image of an
//   exclusive open (record_image.h); a write that failed drops the image, so
//   the image never holds what the file does not.
// - `unsynced` is set by every write, so a commit knows the file needs a sync.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/dbf/fault.h"
#include "data/dbf/field_layout.h"
#include "data/dbf/file_handle.h"
#include "data/dbf/record_image.h"

namespace wb::dbf {

class Workspace;

class RecordFile {
 public:
  explicit RecordFile(Workspace& ws) : ws_(ws) {}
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

  // Layout.
  const std::vector<Field>& fields() const { return fields_; }
  int fieldIndex(std::string_view name) const;  // -1 when absent; ignores case
  int headerLength() const { return headerLen_; }
  int recordLength() const { return recLen_; }
  std::int64_t offsetOf(long rec) const { return headerLen_ + static_cast<std::int64_t>(rec - 1) * recLen_; }
  long recordsIn(std::int64_t size) const {
    return size > headerLen_ ? static_cast<long>((size - headerLen_) / recLen_) : 0;
  }

  // Records in the file: what the exclusive open knows, else the file's size.
  long count();
  long knownCount() const { return knownCount_; }
  void setKnownCount(long n) { knownCount_ = n; }

  // The record buffer, and the record read in its place while an index is built.
  std::vector<char>& buffer() { return buf_; }
  const char*& view() { return view_; }
  void blank() { std::fill(buf_.begin(), buf_.end(), ' '); }
  std::string_view raw(int field) const;
  std::string getChar(int field) const;
  double getNum(int field) const;
  std::string getDate(int field) const;
  bool getLogical(int field) const;
  bool deletedMark() const { return !buf_.empty() && (view_ ? view_ : buf_.data())[0] == '*'; }

  // Field writes into the buffer (the caller has made the record writable).
  void putChar(int field, std::string_view bytes);
  // The text of `value` for numeric field `field`, right-aligned to its
  // width; false after a fault when the field is not numeric or the value
  // does not fit.
  bool numberText(int field, double value, std::string& text);
  void putText(int field, std::string_view text);  // `text` has the field's width
  // False after a fault when `yyyymmdd` is neither blank nor eight digits.
  bool dateFits(std::string_view yyyymmdd);
  void putDate(int field, std::string_view yyyymmdd);
  void putLogical(int field, bool value);
  void putRecordBytes(std::string_view bytes);
  void setDeletedMark(bool mark) { buf_[0] = mark ? '*' : ' '; }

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
  FileHandle fd_;
  std::string path_;
  bool exclusive_ = false;
  unsigned char version_ = 3;
  int headerLen_ = 0;
  int recLen_ = 0;
  std::vector<Field> fields_;
  RecordImage image_;  // an exclusive open's copy of a small table's records (record_image.h)
  std::vector<char> buf_;
  const char* view_ = nullptr;  // while an index is built: the record read in place of buf_
  std::vector<char> blank_;
  long knownCount_ = 0;
  bool unsynced_ = false;    // written to since the last sync
  bool readFailed_ = false;  // the last read met a read error (not the file's end)
  int readError_ = 0;        // the error of the last read that failed, other than at the end
};

}  // namespace wb::dbf
