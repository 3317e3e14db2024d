/*
 * Formats and checks plain date and time values without touching the clock.
 */
#include "kit/services.h"

#include <cstdio>

namespace wb::kit {

std::string timeText(const TimeOfDay& t) {
  char buf[16];
  // Each field is cut to its last two digits, which keeps the text inside the buffer: minute 125
  // prints as 25.
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  return buf;
}

bool validDate(const CivilDate& d) {
  if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 1900 is not a leap year, and 2000 is.
  bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  int max = days[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
  return d.day <= max;
}

bool validTime(const TimeOfDay& t) {
  return t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second < 60;
}

}  // namespace wb::kit
