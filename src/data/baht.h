#pragma once
// Amounts in Thai words for tickets and reports.
#include <string>

namespace wb {

// "(" + the amount in words + "บาท" + satang words + "สตางค์)" or "ถ้วน)";
// the sign is ignored; "" when the amount rounds to 0.00. Amounts of a
// thousand million and more repeat the "ล้าน" grouping.
std::string BAHT(double amount);

}  // namespace wb
