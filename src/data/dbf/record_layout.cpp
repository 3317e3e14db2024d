// The layout of an open table (record_layout.h).
#include "data/dbf/record_layout.h"

#include "data/dbf/area_internal.h"

namespace wb::dbf {

int RecordLayout::fieldIndex(std::string_view name) const {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (equalNoCase(fields_[i].name, name)) return static_cast<int>(i);
  return -1;
}

}  // namespace wb::dbf
