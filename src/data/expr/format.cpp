/*
 * Number formatting and parsing for expressions: rounding half away from zero, fixed-point text,
 * STR-style right-justified fields, VAL-style reading of a leading number, and TRANSFORM pictures.
 * roundHalfAway feeds fixedText, which strOf pads into a field and transformNumber spreads over a
 * template. parsePicture splits a picture once into its "@" function letters and its template,
 * which then go to the formatter for the value's type. A number too wide for its width comes out
 * as asterisks rather than cut digits.
 */
#include "data/expr/format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace wb {

namespace {
// Exact table for 0..15; other exponents, such as the negative ones roundHalfAway allows, go to
// std::pow.
double pow10(int n) {
  static const double table[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  if (n >= 0 && n <= 15) return table[n];
  return std::pow(10.0, n);
}

constexpr int kMaxWidth = 4096;  // STR/TRANSFORM widths beyond this are refused
}  // namespace

// Rounds the magnitude and then restores the sign, so -2.5 at 0 decimals gives -3. Negative
// decimals round left of the point: 1234 at -2 gives 12.34, then 12, then 1200.
double roundHalfAway(double v, int decimals) {
  if (!std::isfinite(v)) return v;
  decimals = std::clamp(decimals, -15, 15);
  const double p = pow10(decimals);
  const double a = std::fabs(v) * p;
  if (a >= 4503599627370496.0) return v;  // 2^52: already whole
  // An allowance of a few units in the last place lets 1.005 * 100 =
  // 100.49999999999999 round up as written.
  const double ulp = std::nextafter(a, INFINITY) - a;
  const double r0 = std::floor(a + 0.5 + std::min(4 * ulp, 1e-6));
  double r = r0;
  r /= p;
  return v < 0 ? -r : r;
}

// Rounds, scales to a whole number of last-place units and prints those digits, left-padded with
// zeros so one integer digit remains: 0.05 at 2 decimals gives "5", padded to "005", then "0.05".
// A value that rounds to zero loses its minus sign, so -0.001 gives "0.00"; a non-finite value
// gives empty text.
std::string fixedText(double v, int decimals) {
  if (!std::isfinite(v)) return {};
  decimals = std::clamp(decimals, 0, 15);
  const double r = roundHalfAway(v, decimals);
  const double a = std::fabs(r) * pow10(decimals);
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", std::round(a));
  std::string digits = buf;
  if (static_cast<int>(digits.size()) <= decimals) digits.insert(0, static_cast<std::size_t>(decimals + 1) - digits.size(), '0');
  std::string out;
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  if (r < 0 && !zero) out += '-';
  out.append(digits, 0, digits.size() - static_cast<std::size_t>(decimals));
  if (decimals > 0) {
    out += '.';
    out.append(digits, digits.size() - static_cast<std::size_t>(decimals), std::string::npos);
  }
  return out;
}

int defaultWidth(const Number& n) {
  if (n.width > 0) return n.width;
  // With no stored width: 10 digits plus the decimals and the point, e.g. 13 for two decimals.
  return 10 + (n.decimals > 0 ? n.decimals + 1 : 0);
}

// A negative width means the default width and, when decimals is also negative, the number's own
// decimals. Decimals too many for the width shrink to width - 2, so width 3 with 2 decimals prints
// one. The text is right-justified: 3.14159 at width 6 with 2 decimals gives "  3.14". Text longer
// than the width gives that many asterisks.
std::string strOf(const Number& n, int width, int decimals) {
  if (width < 0) {
    width = defaultWidth(n);
    if (decimals < 0) decimals = n.decimals;
  }
  if (decimals < 0) decimals = 0;
  width = std::min(width, kMaxWidth);
  decimals = std::clamp(decimals, 0, 15);
  if (width <= 0) return {};
  if (decimals > 0 && decimals + 1 >= width) decimals = std::max(0, width - 2);
  std::string t = fixedText(n.value, decimals);
  if (t.empty() || static_cast<int>(t.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - t.size(), ' ') + t;
}

// Reads leading blanks or tabs, one sign, then digits with at most one point, and stops at the
// first other character. " -12.50abc" gives -12.5 with 2 decimals, and text without digits gives
// 0; the width is left at 0.
Number valOf(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    neg = text[i] == '-';
    ++i;
  }
  double v = 0;
  int decimals = 0;
  bool point = false;
  double scale = 1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (point) {
        scale /= 10;
        v += (c - '0') * scale;
        ++decimals;
      } else {
        v = v * 10 + (c - '0');
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (decimals > 0) v = roundHalfAway(v, decimals);  // drop the noise of the scaling
  return Number{neg ? -v : v, 0, std::min(decimals, 15)};
}

namespace {

struct Picture {
  std::string functions;  // upper case letters after "@"
  std::string tmpl;
  int scroll = 0;
  bool has(char f) const { return functions.find(f) != std::string::npos; }
};

// After "@", the function letters run up to the first blank and are upper-cased; the template is
// everything after that blank. "@R 999-999" gives functions "R" and template "999-999". Without
// "@" the whole picture is the template.
Picture parsePicture(std::string_view p) {
  Picture pic;
  if (!p.empty() && p[0] == '@') {
    std::size_t i = 1;
    while (i < p.size() && p[i] != ' ') {
      pic.functions += static_cast<char>(std::toupper(static_cast<unsigned char>(p[i])));
      ++i;
    }
    if (i < p.size()) pic.tmpl = std::string(p.substr(i + 1));
  } else {
    pic.tmpl = std::string(p);
  }
  return pic;
}

void upperAscii(std::string& s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

// Template characters that each take one character of the value; all other characters are
// literals.
bool isCharSlot(char c) {
  switch (c) {
    case '9': case '#': case 'A': case 'N': case 'X': case 'L': case 'Y': case '!': case 'a': case 'n': case 'x':
      return true;
    default:
      return false;
  }
}

std::string transformChar(const std::string& s, const Picture& pic) {
  std::string out;
  if (pic.tmpl.empty()) {
    out = s;
  } else {
    // Each slot consumes the next input character, giving a blank once input runs out, and '!'
    // upper-cases its own character. A literal is written as is and, without R, also uses up one
    // input character: "999-999" on "123456" gives "123-56 ", while "@R 999-999" gives "123-456".
    std::size_t in = 0;
    const bool insert = pic.has('R');
    for (char t : pic.tmpl) {
      if (isCharSlot(t)) {
        char c = in < s.size() ? s[in] : ' ';
        ++in;
        if (t == '!' && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        out += c;
      } else {
        out += t;
        if (!insert) ++in;
      }
    }
  }
  if (pic.has('!')) upperAscii(out);
  return out;
}

bool isDigitSlot(char c) { return c == '9' || c == '#'; }

std::string transformNumber(const Number& n, const Picture& pic) {
  const double v = n.value;
  std::string out;
  const bool zero = std::isfinite(v) && roundHalfAway(v, 15) == 0;
  if (pic.tmpl.empty()) {
    out = strOf(n);
    // Parentheses replace the sign and are left-padded to the STR text's width when shorter; an
    // overflowed field keeps its asterisks.
    if (pic.has('(') && v < 0 && out.find('*') == std::string::npos) {
      std::string t = fixedText(-v, n.decimals);
      t = "(" + t + ")";
      if (t.size() < out.size()) t.insert(0, out.size() - t.size(), ' ');
      out = t;
    }
  } else {
    const std::string& t = pic.tmpl;
    const std::size_t point = t.find('.');
    // Digit slots before the first '.' hold the integer part and those after it the decimals. The
    // value is then written unsigned with that many decimals.
    int intSlots = 0, decSlots = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (!isDigitSlot(t[i])) continue;
      if (point == std::string::npos || i < point) ++intSlots;
      else ++decSlots;
    }
    const bool paren = pic.has('(') && v < 0;
    const std::string text = fixedText(std::fabs(v), decSlots);
    std::string intDigits = text.substr(0, text.find('.'));
    std::string decDigits = decSlots > 0 ? text.substr(text.find('.') + 1) : std::string();
    // With no integer slots a whole part of 0 is dropped, so ".99" shows 0.5 as ".50".
    if (intDigits == "0" && intSlots == 0) intDigits.clear();
    const bool neg = v < 0 && text.find_first_not_of("0.") != std::string::npos && !paren;
    const int need = static_cast<int>(intDigits.size()) + (neg ? 1 : 0);
    out = t;
    // Too many integer digits (counting the sign) turn every position except the point into an
    // asterisk.
    if (text.empty() || need > intSlots || (intSlots == 0 && !intDigits.empty())) {
      for (char& c : out)
        if (c != '.') c = '*';
    } else {
      // Integer part from the right; commas show only between digits.
      int di = static_cast<int>(intDigits.size()) - 1;
      bool signPlaced = !neg;
      const std::size_t intEnd = point == std::string::npos ? t.size() : point;
      // Slots fill from the right. "9,999" on 12 gives "   12", the comma becoming a blank;
      // "999.99" on -12.3 gives "-12.30", with the sign in the slot left of the first digit.
      for (std::size_t k = intEnd; k-- > 0;) {
        const char c = t[k];
        if (isDigitSlot(c)) {
          if (di >= 0) {
            out[k] = intDigits[static_cast<std::size_t>(di--)];
          } else if (!signPlaced) {
            out[k] = '-';
            signPlaced = true;
          } else {
            out[k] = ' ';
          }
        } else if (c == ',') {
          // The sign stands right before the first digit, also where a comma was.
          if (di >= 0) {
            out[k] = ',';
          } else if (!signPlaced) {
            out[k] = '-';
            signPlaced = true;
          } else {
            out[k] = ' ';
          }
        } else if (c == '$' || c == '*') {
          out[k] = di >= 0 ? intDigits[static_cast<std::size_t>(di--)] : c;
        }
      }
      std::size_t dk = 0;
      if (point != std::string::npos)
        for (std::size_t k = point + 1; k < t.size(); ++k)
          if (isDigitSlot(t[k])) out[k] = dk < decDigits.size() ? decDigits[dk++] : '0';
      // The parentheses wrap the text from its first non-blank; one leading blank is given up when
      // the result grew past the template's width.
      if (paren) {
        const std::size_t first = out.find_first_not_of(' ');
        out = std::string(first == std::string::npos ? out.size() : first, ' ') + "(" +
              out.substr(first == std::string::npos ? out.size() : first) + ")";
        if (out.size() > t.size() && out[0] == ' ') out.erase(0, 1);
      }
    }
  }
  // After the layout: Z blanks a value that rounds to zero at 15 decimals, E swaps commas and
  // points, C adds " CR" to positives, X adds " DB" to negatives, and B moves leading blanks to
  // the end.
  if (pic.has('Z') && zero) return std::string(out.size(), ' ');
  if (pic.has('E')) {
    for (char& c : out) c = c == ',' ? '.' : c == '.' ? ',' : c;
  }
  if (pic.has('C') && v > 0) out += " CR";
  if (pic.has('X') && v < 0) out += " DB";
  if (pic.has('B')) {
    const std::size_t first = out.find_first_not_of(' ');
    if (first != std::string::npos && first > 0) out = out.substr(first) + std::string(first, ' ');
  }
  return out;
}

}  // namespace

std::string transform(const Value& v, std::string_view picture, const DateFormat& format) {
  const Picture pic = parsePicture(picture);
  // Dates ignore the picture and use the date format. Logicals give Y/N when the template holds a
  // Y or the Y function is set, and T/F otherwise. Other types give empty text.
  switch (v.type()) {
    case ValueType::Character:
      return transformChar(v.str(), pic);
    case ValueType::Numeric:
      return transformNumber(v.num(), pic);
    case ValueType::Date:
      return dtoc(v.date(), format);
    case ValueType::Logical: {
      const bool yn = pic.tmpl.find_first_of("Yy") != std::string::npos || pic.has('Y');
      if (yn) return v.log() ? "Y" : "N";
      return v.log() ? "T" : "F";
    }
    default:
      return {};
  }
}

}  // namespace wb
