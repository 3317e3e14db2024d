#include "indicator/weight_format.h"

#include "data/expr/format.h"
#include "data/expr/value.h"

namespace wb::indicator {

// The weight text is TRANSFORM of the reading with the weight picture, as
// templates and reports show it.
std::string formatPicture(double value, std::string_view picture) {
  const int decimals = value == static_cast<double>(static_cast<long long>(value)) ? 0 : 3;
  return transform(Value::number(value, decimals), picture);
}

}  // namespace wb::indicator
