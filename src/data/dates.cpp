/*
 * Formats dates for ticket and report templates. monthList picks a comma-separated list of month
 * names by CLANG; MONTHNAME takes the date's month from such a list, and the BBYEAR, BCYEAR and
 * BDYEAR builders join it with a zero-padded day and year. FIRSTDAY and LASTDAY move a date to its
 * month's first or last day.
 */
#include "data/dates.h"

#include <cmath>
#include <cstdio>

#include "data/expr/format.h"
#include "data/expr/memvars.h"
#include "data/numtext.h"

namespace wb {

namespace {
std::string twoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}
std::string fourDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", v);
  return buf;
}
}  // namespace

std::string monthList(const MemVars& vars) {
  const Value* lang = vars.find("CLANG");
  double n = 1;
  // CLANG may hold a number or text; text is read by valOf, so "2" also picks MMESS_MONTH2. A
  // missing CLANG keeps 1.
  if (lang && lang->isNum()) n = lang->n();
  else if (lang && lang->isChar()) n = valOf(lang->str()).value;
  const char* name = n == 2 ? "MMESS_MONTH2" : n == 3 ? "MMESS_MONTH3" : "MMESS_MONTH1";
  return vars.text(name);
}

std::string MONTHNAME(Date date, std::string_view list) {
  int y, m, d;
  ymdOf(date, y, m, d);
  std::string item = SPLIT(list, m, ',');  // month 0 gives ""
  const auto first = item.find_first_not_of(' ');
  // An item of only spaces, or none at all, gives "".
  if (first == std::string::npos) return {};
  return item.substr(first, item.find_last_not_of(' ') - first + 1);
}

std::string BBYEAR(Date date, std::string_view list) {
  if (date.empty()) return {};
  int y, m, d;
  ymdOf(date, y, m, d);
  return MONTHNAME(date, list) + "  " + twoDigits(d) + " , " + fourDigits(y);
}

std::string BCYEAR(Date date, std::string_view list) {
  if (date.empty()) return {};
  int y, m, d;
  ymdOf(date, y, m, d);
  // The Buddhist-era year is the Common Era year plus 543, so 2024 prints as 2567.
  return twoDigits(d) + "  " + MONTHNAME(date, list) + "  " + fourDigits(y + 543);
}

std::string BDYEAR(Date date) {
  if (date.empty()) return {};
  int y, m, d;
  ymdOf(date, y, m, d);
  return twoDigits(d) + "/" + twoDigits(m) + "/" + fourDigits(y + 543);
}

Date FIRSTDAY(Date date) {
  if (date.empty()) return {};
  int y, m, d;
  ymdOf(date, y, m, d);
  return dateFromYmd(y, m, 1);
}

Date LASTDAY(Date date) {
  if (date.empty()) return {};
  int y, m, d;
  ymdOf(date, y, m, d);
  return dateFromYmd(y, m, daysInMonth(y, m));
}

}  // namespace wb
