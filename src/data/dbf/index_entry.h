#pragma once
// One entry of an index: a key of the index's key size and the record it
// belongs to. Entries order by key bytes, then by record number.
#include <cstdint>
#include <string>

namespace wb::dbf {

struct IndexEntry {
  std::string key;
  std::uint32_t rec = 0;
};

}  // namespace wb::dbf
