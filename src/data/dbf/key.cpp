/*
 * Builds index key values and turns them into the bytes an index stores, where byte order follows
 * value order. `keyBytes` clamps nothing itself and relies on `numeric` having kept width within
 * 1..64 and decimals within 0..width, and pads dates through `fitKey`.
 */
#include "data/dbf/key.h"

#include <cmath>
#include <cstdio>

namespace wb::dbf {

KeyValue KeyValue::character(std::string bytes) {
  KeyValue v;
  v.kind = Kind::Character;
  v.text = std::move(bytes);
  return v;
}

KeyValue KeyValue::numeric(double value, int width, int decimals) {
  KeyValue v;
  v.kind = Kind::Number;
  v.number = value;
  v.width = width < 1 ? 1 : (width > 64 ? 64 : width);
  v.decimals = decimals < 0 ? 0 : (decimals > v.width ? v.width : decimals);
  return v;
}

KeyValue KeyValue::date(std::string yyyymmdd) {
  KeyValue v;
  v.kind = Kind::Date;
  v.text = std::move(yyyymmdd);
  return v;
}

std::string keyBytes(const KeyValue& v) {
  switch (v.kind) {
    case KeyValue::Kind::Character:
      return v.text;
    case KeyValue::Kind::Date: {
      std::string d = v.text;
      // An all-blank date becomes empty, so `fitKey` stores it as eight blanks.
      if (d.find_first_not_of(' ') == std::string::npos) d.clear();
      return fitKey(d, 8);
    }
    case KeyValue::Kind::Number: {
      double x = v.number;
      if (!std::isfinite(x)) x = 0;
      bool negative = x < 0;
      double mag = std::fabs(x);
      char buf[128];
      int n = std::snprintf(buf, sizeof buf, "%*.*f", v.width, v.decimals, mag);
      std::string s;
      // For example, 12345 at width 4 prints five bytes and becomes "9999"; at width 6 with 2
      // decimals, an overflow becomes "999.99".
      if (n < 0 || n > v.width) {
        // Too large for the key: the largest key of that width keeps the order sane.
        s.assign(static_cast<std::size_t>(v.width), '9');
        if (v.decimals > 0 && v.decimals < v.width) s[static_cast<std::size_t>(v.width - v.decimals - 1)] = '.';
      } else {
        s.assign(buf, static_cast<std::size_t>(n));
      }
      // Tested before blanks become zeros, so a negative value that prints as zero (such as -0.001
      // at 2 decimals) is stored like zero and not mapped.
      bool zero = s.find_first_not_of(" 0.") == std::string::npos;
      for (char& c : s)
        if (c == ' ') c = '0';
      if (negative && !zero)
        for (char& c : s)
          if (c >= '0' && c <= '9') c = static_cast<char>(',' - (c - '0'));
      return s;
    }
  }
  return {};
}

std::string fitKey(std::string bytes, std::size_t size) {
  bytes.resize(size, ' ');
  return bytes;
}

bool storedDateIsDtos(std::string_view s) {
  if (s.size() < 8) return false;
  int v[8];
  for (int i = 0; i < 8; ++i) {
    v[i] = static_cast<unsigned char>(s[static_cast<std::size_t>(i)]) - '0';
    if (v[i] < 0 || v[i] > 9) return false;
  }
  const int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], m = v[4] * 10 + v[5], d = v[6] * 10 + v[7];
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // February allows 29 days only in a Gregorian leap year; years 1 to 9999 pass, and year 0 is
  // rejected above.
  return d <= (m == 2 && leap ? 29 : kDays[m - 1]);
}

}  // namespace wb::dbf
