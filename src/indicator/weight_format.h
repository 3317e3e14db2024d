#pragma once
// Numeric display pictures such as "999,999,999" or "999,999.99" for the
// weight text: digit places 9 or #, commas shown only after a shown digit,
// one decimal point; the number is rounded half away from zero to the
// picture's decimals and right-aligned; a number that does not fit shows
// "*" in every digit place. A leading "@..." function clause is skipped.
#include <string>
#include <string_view>

namespace wb::indicator {

std::string formatPicture(double value, std::string_view picture);

}  // namespace wb::indicator
