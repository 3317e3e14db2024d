/*
 * Keeps all of a small table's records in memory: the first holds() reads them in one piece, and
 * wrote() mirrors each later write. `count_` of -1 means no copy, and `tried_` stops any second
 * read until reset().
 */
#include "data/dbf/record_image.h"

#include <cstdint>
#include <cstring>

#include "data/dbf/io.h"

namespace wb::dbf {

namespace {
constexpr std::int64_t kImageLimit = 1 << 20;
}

bool RecordImage::holds(long rec, int fd, long count, int headerLen, int recLen) {
  if (count_ < 0) {
    // The size is multiplied in 64 bits; for example, 5000 records of 300 bytes exceed the limit,
    // so no copy is made.
    if (tried_ || static_cast<std::int64_t>(count) * recLen > kImageLimit) return false;
    tried_ = true;
    bytes_.resize(static_cast<std::size_t>(count) * recLen);
    if (!bytes_.empty() && !readAt(fd, bytes_.data(), bytes_.size(), headerLen)) {
      drop();
      return false;
    }
    count_ = count;
  }
  // Only the upper bound is checked, so callers must ensure rec >= 1.
  return rec <= count_;
}

void RecordImage::wrote(long rec, const char* bytes, int recLen) {
  if (count_ < 0) return;
  const auto len = static_cast<std::size_t>(recLen);
  // Only the record just past the end extends the copy, and only while it stays within the limit.
  if (rec == count_ + 1 && bytes_.size() + len <= static_cast<std::size_t>(kImageLimit)) {
    bytes_.insert(bytes_.end(), bytes, bytes + len);
    ++count_;
  } else if (rec >= 1 && rec <= count_) {
    std::memcpy(bytes_.data() + static_cast<std::size_t>(rec - 1) * len, bytes, len);
  } else {
    // Since `tried_` stays set, a dropped copy is not read again in this open.
    drop();
  }
}

}  // namespace wb::dbf
