#pragma once
// The ticket counter's number text: the whole part of the value (toward zero)
// behind `width` zeros, of which the rightmost `width` characters are kept.
#include <string>

namespace wb {

std::string counterText(double value, int width);

}  // namespace wb
