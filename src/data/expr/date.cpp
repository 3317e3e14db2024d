/*
 * Converts between calendar dates and Julian day numbers, and between dates and text. dateFromYmd
 * and ymdOf do the day arithmetic on 400-year eras of 146097 days, using years that begin in March
 * so that February's leap day comes last. dtos and stod handle the fixed "YYYYMMDD" form; dtoc and
 * ctod handle a DateFormat pattern. Invalid input becomes the empty date (day 0), and the empty
 * date is written as blanks or read back as zeros.
 */
#include "data/expr/date.h"

#include <cctype>

namespace wb {

namespace {

// Days from civil (proleptic Gregorian), shifted to Julian day numbers.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year starts in March, so January and February belong to the year before: for 1970-01-01, y
  // becomes 1969 and the month index (m + 9) is 10.
  y -= m <= 2;
  // Floor division keeps years before 0 in the era below: y = -1 gives (-1 - 399) / 400 = era -1.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Trace for 1970-01-01: era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 =
  // 0 days, which dateFromYmd shifts by kJdnOfEpoch.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr std::int64_t kJdnOfEpoch = 2440588;  // 1970-01-01

// Gregorian rule: 2000 is leap and 1900 is not.
bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

// Returns 0 for a month outside 1..12, and validYmd then rejects every day, since none is at most
// 0.
int daysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Years are bounded to 1..9999, the four digits that dtos writes.
bool validYmd(int y, int m, int d) {
  return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
}

Date dateFromYmd(int y, int m, int d) {
  if (!validYmd(y, m, d)) return {};
  // Example: 1970-01-01 gives 0 + 2440588.
  return Date{static_cast<std::int32_t>(daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) + kJdnOfEpoch)};
}

// Inverse of daysFromCivil, with z counted in the same March-based days: era is floor(z / 146097),
// yoe the year in the era and doy the day in the year. Day 2440588 gives z 719468, era 4, doe
// 135080, yoe 369, doy 306 and mp 10, hence 1970-01-01.
void ymdOf(Date date, int& y, int& m, int& d) {
  if (date.empty()) {
    y = m = d = 0;
    return;
  }
  std::int64_t z = static_cast<std::int64_t>(date.day) - kJdnOfEpoch + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // mp 10 and 11 are January and February, which belong to the next calendar year.
  y = static_cast<int>(yy + (m <= 2));
}

namespace {
// Writes value zero-padded to exactly width characters. A value with more digits than width keeps
// only its low ones (12345 at width 4 gives "2345"), and 0 or a negative value gives all zeros.
void putDigits(std::string& out, int value, int width) {
  std::string digits(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0 && value > 0; --i) {
    digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out += digits;
}

// Reads `len` digits at `pos`; -1 when any is not a digit. Blanks count as
// nothing when the whole run is blank (an empty date).
int readDigits(std::string_view text, std::size_t pos, std::size_t len) {
  // Any character outside '0'..'9', blanks included, gives -1.
  if (pos + len > text.size()) return -1;
  int v = 0;
  for (std::size_t i = 0; i < len; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}
}  // namespace

std::string dtos(Date date) {
  // Every other date gives eight digits: 2017-02-01 gives "20170201".
  if (date.empty()) return std::string(8, ' ');
  int y, m, d;
  ymdOf(date, y, m, d);
  std::string out;
  out.reserve(8);
  putDigits(out, y, 4);
  putDigits(out, m, 2);
  putDigits(out, d, 2);
  return out;
}

Date stod(std::string_view text) {
  // Only the first eight characters are read. A shorter text, any non-digit among them, or an
  // impossible date such as "20170230" gives the empty date.
  if (text.size() < 8) return {};
  const int y = readDigits(text, 0, 4), m = readDigits(text, 4, 2), d = readDigits(text, 6, 2);
  if (y < 0 || m < 0 || d < 0) return {};
  return dateFromYmd(y, m, d);
}

std::string dtoc(Date date, const DateFormat& format) {
  int y = 0, m = 0, d = 0;
  ymdOf(date, y, m, d);
  const std::string& p = format.pattern;
  std::string out;
  // The pattern is read in runs of one letter, case ignored. A run of d, m or y becomes a field as
  // wide as the run, and anything else is copied as written, so "dd/mm/yy" with 2017-02-01 gives
  // "01/02/17".
  for (std::size_t i = 0; i < p.size();) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(p[i])));
    std::size_t run = 1;
    while (i + run < p.size() && std::tolower(static_cast<unsigned char>(p[i + run])) == c) ++run;
    if (c == 'd' || c == 'm' || c == 'y') {
      const int width = static_cast<int>(run);
      if (date.empty()) {
        out.append(run, ' ');
      } else if (c == 'd') {
        putDigits(out, d, width);
      } else if (c == 'm') {
        putDigits(out, m, width);
      } else {
        int yy = y;
        // A year run narrower than four keeps the low digits: "yy" gives 2017 % 100 = 17.
        if (width < 4) {
          int mod = 1;
          for (int k = 0; k < width; ++k) mod *= 10;
          yy %= mod;
        }
        putDigits(out, yy, width);
      }
    } else {
      out.append(p, i, run);
    }
    i += run;
  }
  return out;
}

Date ctod(std::string_view text, const DateFormat& format) {
  // Fields are read in pattern order as runs of digits separated by anything
  // else, so "1/2/2017" and "01/02/2017" both work.
  const std::string& p = format.pattern;
  char order[3];
  int yearWidth = 4;
  int n = 0;
  // The first pass takes the field order from the first three d/m/y runs; a pattern with fewer
  // gives the empty date.
  for (std::size_t i = 0; i < p.size() && n < 3;) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(p[i])));
    std::size_t run = 1;
    while (i + run < p.size() && std::tolower(static_cast<unsigned char>(p[i + run])) == c) ++run;
    if (c == 'd' || c == 'm' || c == 'y') {
      order[n++] = c;
      if (c == 'y') yearWidth = static_cast<int>(run);
    }
    i += run;
  }
  if (n != 3) return {};
  int vals[3] = {-1, -1, -1};
  int digitsOf[3] = {0, 0, 0};
  std::size_t i = 0;
  // Each field first skips blank, '/', '-' or '.' (any other character gives the empty date), then
  // takes up to four digits. Text after the third field is not read.
  for (int k = 0; k < 3; ++k) {
    while (i < text.size() && !(text[i] >= '0' && text[i] <= '9')) {
      if (text[i] != ' ' && text[i] != '/' && text[i] != '-' && text[i] != '.') return {};
      ++i;
    }
    if (i >= text.size()) return {};
    int v = 0, digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      v = v * 10 + (text[i] - '0');
      ++digits;
      ++i;
    }
    vals[k] = v;
    digitsOf[k] = digits;
  }
  int y = 0, m = 0, d = 0;
  for (int k = 0; k < 3; ++k) {
    if (order[k] == 'd') d = vals[k];
    else if (order[k] == 'm') m = vals[k];
    else {
      y = vals[k];
      // With epoch 1970 the base is 1900: "17" gives 1917, which is below 1970, so 2017; "85"
      // gives 1985. A one-digit year is handled the same way.
      if (digitsOf[k] <= 2) {
        // A two-digit year falls in the hundred years from the epoch.
        const int base = format.epoch - format.epoch % 100;
        y += base;
        if (y < format.epoch) y += 100;
      }
    }
  }
  (void)yearWidth;
  return dateFromYmd(y, m, d);
}

// Example: 1970-01-01 is JDN 2440588, and (2440589 % 7) + 1 = 5, a Thursday.
int dow(Date date) {
  if (date.empty()) return 0;
  // JDN 0 was a Monday; 1 = Sunday.
  return static_cast<int>((static_cast<std::int64_t>(date.day) + 1) % 7) + 1;
}

}  // namespace wb
