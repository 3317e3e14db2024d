#include "indicator/weight_format.h"

#include <cmath>
#include <cstdio>

namespace wb::indicator {

std::string formatPicture(double value, std::string_view picture) {
  if (!picture.empty() && picture.front() == '@') {
    auto blank = picture.find(' ');
    picture = blank == std::string_view::npos ? std::string_view() : picture.substr(blank + 1);
  }
  if (picture.empty() || !std::isfinite(value)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", value);
    return buf;
  }
  // Decimals after the point, digit places before it.
  int decimals = 0;
  int intPlaces = 0;
  bool afterPoint = false;
  for (char c : picture) {
    if (c == '.') afterPoint = true;
    else if (c == '9' || c == '#') (afterPoint ? decimals : intPlaces) += 1;
  }
  const double scale = std::pow(10.0, decimals);
  double scaled = std::round(std::fabs(value) * scale);
  const bool negative = value < 0 && scaled != 0;
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", scaled);
  std::string digits = buf;
  if (static_cast<int>(digits.size()) <= decimals)
    digits.insert(0, static_cast<std::size_t>(decimals + 1 - static_cast<int>(digits.size())), '0');
  std::string intDigits = digits.substr(0, digits.size() - static_cast<std::size_t>(decimals));
  std::string fracDigits = digits.substr(intDigits.size());
  const int needed = static_cast<int>(intDigits.size()) + (negative ? 1 : 0);

  std::string out(picture);
  if (needed > intPlaces) {
    for (char& c : out)
      if (c == '9' || c == '#') c = '*';
    return out;
  }
  // Integer part, right to left.
  std::size_t point = out.find('.');
  int pos = static_cast<int>(point == std::string::npos ? out.size() : point) - 1;
  int next = static_cast<int>(intDigits.size()) - 1;
  bool signPlaced = !negative;
  for (; pos >= 0; --pos) {
    char& c = out[static_cast<std::size_t>(pos)];
    if (c == '9' || c == '#') {
      if (next >= 0) c = intDigits[static_cast<std::size_t>(next--)];
      else if (!signPlaced) { c = '-'; signPlaced = true; }
      else c = ' ';
    } else if (c == ',') {
      if (next >= 0) continue;
      c = signPlaced ? ' ' : '-';
      signPlaced = true;
    }
  }
  // Decimal part, left to right.
  if (point != std::string::npos) {
    std::size_t f = 0;
    for (std::size_t i = point + 1; i < out.size(); ++i)
      if (out[i] == '9' || out[i] == '#') out[i] = f < fracDigits.size() ? fracDigits[f++] : '0';
  }
  return out;
}

}  // namespace wb::indicator
