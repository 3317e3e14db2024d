#pragma once
// Dates with month names and in the Buddhist era, for ticket and report
// templates.
#include <string>
#include <string_view>

#include "data/expr/date.h"

namespace wb {

class MemVars;

// The comma-separated month names that CLANG chooses: 2 gives MMESS_MONTH2,
// 3 gives MMESS_MONTH3, anything else MMESS_MONTH1.
std::string monthList(const MemVars& vars);

// The month's name from the list, trimmed; "" for the empty date.
std::string MONTHNAME(Date date, std::string_view monthList);
// month name + "  " + dd + " , " + yyyy
std::string BBYEAR(Date date, std::string_view monthList);
// dd + "  " + month name + "  " + Buddhist-era year
std::string BCYEAR(Date date, std::string_view monthList);
// dd/mm/ + Buddhist-era year
std::string BDYEAR(Date date);
Date FIRSTDAY(Date date);
Date LASTDAY(Date date);

}  // namespace wb
