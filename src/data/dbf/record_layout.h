#pragma once
// The layout of an open DBF table as its header gives it: the header's
// length, the length of a record and its fields. A record's place in the
// file and the records a file of some size holds follow from it.
//
// Guarantees: it is only filled by an open that found the header and the
// field layout sound (record_file.h), and read-only to everyone else.
#include <cstdint>
#include <string_view>
#include <vector>

#include "data/dbf/field_layout.h"

namespace wb::dbf {

class RecordLayout {
 public:
  const std::vector<Field>& fields() const { return fields_; }
  int fieldIndex(std::string_view name) const;  // -1 when absent; ignores case
  int headerLength() const { return headerLen_; }
  int recordLength() const { return recLen_; }
  std::int64_t offsetOf(long rec) const { return headerLen_ + static_cast<std::int64_t>(rec - 1) * recLen_; }
  long recordsIn(std::int64_t size) const {
    return size > headerLen_ ? static_cast<long>((size - headerLen_) / recLen_) : 0;
  }

 protected:
  int headerLen_ = 0;
  int recLen_ = 0;
  std::vector<Field> fields_;
};

}  // namespace wb::dbf
