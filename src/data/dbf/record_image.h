#pragma once
// An exclusive open's copy of a small table's records (up to 1 MB): read in
// one piece at the first move, so later moves cost no read. No other open
// can change the records meanwhile; every write of the area goes to the file
// and then here.
//
// Guarantees: the copy holds what the file holds for every record it
// answers for; a write it cannot follow (a record past its end other than
// the next one, or growth past the limit) drops the copy, and a copy that
// cannot be read is never tried again in the same open.
#include <vector>

namespace wb::dbf {

class RecordImage {
 public:
  // For a new open: no copy, one attempt allowed.
  void reset() {
    drop();
    tried_ = false;
  }
  void drop() {
    bytes_ = {};
    count_ = -1;
  }
  // True when record `rec` is in the copy; the first call reads the `count`
  // records of `fd` (a table of that header and record length).
  bool holds(long rec, int fd, long count, int headerLen, int recLen);
  const char* record(long rec, int recLen) const {
    return bytes_.data() + static_cast<std::size_t>(rec - 1) * static_cast<std::size_t>(recLen);
  }
  // Record `rec` was written to the file with these bytes.
  void wrote(long rec, const char* bytes, int recLen);

 private:
  std::vector<char> bytes_;
  long count_ = -1;  // records in the copy; -1: no copy
  bool tried_ = false;
};

}  // namespace wb::dbf
