/*
 * Text helpers for the reports: fixed-column reading of directive and layout lines, blank
 * trimming, ASCII upper-casing, and byte comparisons against a bound. Range checks and
 * group-change tests rely on these comparisons.
 */
#include "reports/report_text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "data/expr/format.h"

namespace wb::reports {

// Built on the first call as twenty repeats of the same three bytes, and shared after that.
const std::string& highSentinel() {
  static const std::string s = [] {
    std::string out;
    for (int i = 0; i < 20; ++i) out += "\xE0\xB9\x99";
    return out;
  }();
  return s;
}

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string trimBlanks(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  return std::string(text.substr(b, e - b));
}

// Columns are 1-based and inclusive. A start past the end, or to below from, gives empty text, and
// substr clips at the end. Example: ("ABCDEF", 3, 4) gives "CD".
std::string columns(std::string_view line, int from, int to) {
  const auto start = static_cast<std::size_t>(from - 1);
  if (start >= line.size() || to < from) return {};
  return std::string(line.substr(start, static_cast<std::size_t>(to - from + 1)));
}

double leadingNumber(std::string_view text) { return valOf(text).value; }

// Bytes are compared unsigned, and only over the bound's length. Example: "AB12" against "AB"
// gives 0, while "A" against "AB" gives -1.
int compareToBound(std::string_view value, std::string_view bound) {
  for (std::size_t i = 0; i < bound.size(); ++i) {
    if (i >= value.size()) return -1;
    const auto a = static_cast<unsigned char>(value[i]), b = static_cast<unsigned char>(bound[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

namespace {

// A bound longer than the value is cut to the value's width when all it has beyond that width is
// blanks. So "AB  " meets "AB" as "AB" instead of being greater.
std::string_view atWidth(std::string_view bound, std::size_t width) {
  if (bound.size() > width && bound.find_first_not_of(' ', width) == std::string_view::npos)
    return bound.substr(0, width);
  return bound;
}

}  // namespace

bool inRange(std::string_view value, std::string_view low, std::string_view high) {
  return compareToBound(value, atWidth(low, value.size())) >= 0 &&
         compareToBound(value, atWidth(high, value.size())) <= 0;
}

bool differs(std::string_view kept, std::string_view now) { return compareToBound(kept, now) != 0; }

bool Directives::complete() const {
  return !files.empty() && !forms.empty() && !index.empty() && !group.empty() && !block.empty();
}

Directives readDirectives(const std::vector<std::string>& lines) {
  Directives d;
  for (const std::string& line : lines) {
    if (line.empty() || (line[0] != 'I' && line[0] != 'i')) continue;
    const std::string name = upperAscii(columns(line, 1, 7));
    const std::string value = trimBlanks(columns(line, 9, 208));
    if (name == "I,FILES") d.files = upperAscii(value);
    else if (name == "I,FORMS") d.forms = upperAscii(value);
    else if (name == "I,INDEX") d.index = upperAscii(value);
    else if (name == "I,GROUP") d.group = upperAscii(value);
    else if (name == "I,BLOCK") d.block = upperAscii(value);
    else if (name == "I,CONDI") d.cond = upperAscii(value);
    else if (name == "I,EJECT") d.eject = value;
    else if (name == "I,LEFTM") d.leftMarginInches = leadingNumber(value) / 100.0;
    else if (name == "I,STYLE") d.layout = leadingNumber(value);
  }
  return d;
}

bool isLayoutSection(char c) { return std::string_view("HFGBDEST").find(c) != std::string_view::npos && c; }

// Column 1 holds the section, 3 to 4 the command and 6 to 10 the action, and the three numbers are
// in hundredths: "150" gives 1.5. LO uses value2, so its expression starts at column 24 instead of
// 18; trailing blanks are dropped.
std::optional<LayoutLine> parseLayoutLine(std::string_view line) {
  if (line.empty()) return std::nullopt;
  char s = line[0];
  if (s >= 'a' && s <= 'z') s = static_cast<char>(s - 'a' + 'A');
  if (!isLayoutSection(s)) return std::nullopt;
  LayoutLine l;
  l.section = s;
  l.command = upperAscii(columns(line, 3, 4));
  l.action = upperAscii(trimBlanks(columns(line, 6, 10)));
  l.value1 = leadingNumber(columns(line, 12, 16)) / 100.0;
  l.value2 = leadingNumber(columns(line, 18, 22)) / 100.0;
  l.value3 = leadingNumber(columns(line, 24, 28)) / 100.0;
  std::string e = l.command == "LO" ? columns(line, 24, 223) : columns(line, 18, 217);
  while (!e.empty() && e.back() == ' ') e.pop_back();
  l.expression = std::move(e);
  return l;
}

}  // namespace wb::reports
