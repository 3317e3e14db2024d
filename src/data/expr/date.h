#pragma once
// Calendar dates as day numbers. A date value is a Julian day number (always
// positive for the years the program meets); 0 is the empty date that blank
// date fields and failed conversions give.
#include <cstdint>
#include <string>
#include <string_view>

namespace wb {

struct Date {
  std::int32_t day = 0;  // Julian day number; 0 = empty
  bool empty() const { return day == 0; }
  friend bool operator==(Date a, Date b) { return a.day == b.day; }
};

// How dates are written and read: a pattern of "dd", "mm", "yy"/"yyyy" and
// separators ("dd/mm/yyyy"), and the first year of the hundred that a
// two-digit year falls in.
struct DateFormat {
  std::string pattern = "dd/mm/yyyy";
  int epoch = 1970;
};

bool validYmd(int y, int m, int d);
Date dateFromYmd(int y, int m, int d);  // empty when not a valid date
void ymdOf(Date date, int& y, int& m, int& d);  // 0,0,0 for the empty date
int daysInMonth(int y, int m);

// "YYYYMMDD"; eight blanks for the empty date.
std::string dtos(Date date);
// From "YYYYMMDD"; blanks or anything invalid give the empty date.
Date stod(std::string_view text);
// In the given format; blanks with the separators for the empty date.
std::string dtoc(Date date, const DateFormat& format = {});
// From text in the given format; empty/invalid text gives the empty date.
Date ctod(std::string_view text, const DateFormat& format = {});
// 1 = Sunday ... 7 = Saturday; 0 for the empty date.
int dow(Date date);

}  // namespace wb
