#pragma once
// Amounts in Thai words for tickets and reports.
#include <string>

namespace wb {

// "(" + the amount in words + "บาท" + satang words + "สตางค์)" or "ถ้วน)";
// the sign is ignored; "" when the amount rounds to 0.00. Amounts of a
// thousand million and more repeat the "ล้าน" grouping. An amount that does
// not fit (see bahtAmountFits) also gives "": its words would be made up.
std::string BAHT(double amount);

// Whether BAHT can write an amount: a finite number whose whole satang a
// number holds exactly, that is below 2^53 satang (about 90 million
// million baht). Above that the last digits and the satang would be invented,
// and from 1e307 on the amount in satang is no number at all.
bool bahtAmountFits(double amount);

}  // namespace wb
