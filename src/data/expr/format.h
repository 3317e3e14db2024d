#pragma once
// Number and value formatting of the dBase family: STR(), VAL(), TRANSFORM().
#include <string>
#include <string_view>

#include "data/expr/value.h"

namespace wb {

// Rounds half away from zero to `decimals` places (decimals may be negative),
// tolerating the binary noise of values such as 1.005.
double roundHalfAway(double v, int decimals);

// The number with exactly `decimals` decimals, rounded half away from zero, no
// padding, "-" for negatives ("" for NaN/infinity).
std::string fixedText(double v, int decimals);

// STR(n, width, decimals): right-aligned in width; width asterisks when it
// does not fit. width < 0 / decimals < 0 take the number's own display width
// and decimals.
std::string strOf(const Number& n, int width = -1, int decimals = -1);
// The default display of a number (STR without arguments).
int defaultWidth(const Number& n);

// VAL(): leading blanks, an optional sign, digits and one decimal point; stops
// at the first other byte. The decimals of the result are those written.
Number valOf(std::string_view text);

// TRANSFORM(value, picture).
std::string transform(const Value& v, std::string_view picture, const DateFormat& format = {});

}  // namespace wb
