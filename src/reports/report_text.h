#pragma once
// The texts of a report template: directive lines ("I,FILES" and the rest),
// layout lines (section, command, action, three values, expression), and
// the text comparisons that ranges, groups and blocks use.
//
// Columns count bytes from 1, so Thai characters (three bytes each) shift
// columns exactly as they do in the stored template.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wb::reports {

// Bytes of one template line kept when the template is loaded.
inline constexpr int kTemplateLineBytes = 400;

// Twenty Thai digit nines (U+0E59): above every code, the starting group and
// block value and the top of the ID-code range.
const std::string& highSentinel();

std::string upperAscii(std::string_view text);
std::string trimBlanks(std::string_view text);
// Bytes from..to (1-based, inclusive) of a line; shorter lines give less.
std::string columns(std::string_view line, int from, int to);
// The leading number of a text (leading blanks skipped); 0 when it begins with none.
double leadingNumber(std::string_view text);

// Run-time text comparison against a bound: byte by byte over the bound's
// length; a value that begins with the bound is equal to it, and a shorter
// beginning of the bound is below it. Negative, 0 or positive.
int compareToBound(std::string_view value, std::string_view bound);
// A field's value between two bounds, compared at the field's width: the
// blanks that pad a bound past the field's width take no part, so an entry
// of 100 bytes and a field of 40 holding the same code compare as equal.
bool inRange(std::string_view value, std::string_view low, std::string_view high);
// A kept group or block value differs from a new one unless it begins with it.
bool differs(std::string_view kept, std::string_view now);

struct Directives {
  std::string files, forms, index, group, block, cond;
  std::string eject = "N";
  double leftMarginInches = 0;  // "I,LEFTM" / 100
  double layout = 1;            // "I,STYLE": above 0 portrait
  // False when one of FILES, FORMS, INDEX, GROUP, BLOCK is empty.
  bool complete() const;
  bool portrait() const { return layout > 0; }
  bool ejects() const { return !eject.empty() && eject[0] == 'Y'; }
};

// Reads every directive line in order; the last line of a directive wins.
Directives readDirectives(const std::vector<std::string>& lines);

struct LayoutLine {
  char section = 0;     // upper case
  std::string command;  // upper case, 2 bytes
  std::string action;   // upper case, 5 bytes
  double value1 = 0, value2 = 0, value3 = 0;
  std::string expression;  // columns 18..217 (LF, NF, SM, NA) or 24..223 (LO), trailing blanks removed
};

// A layout line of one of the sections H F G B D E S T; none for any other line.
std::optional<LayoutLine> parseLayoutLine(std::string_view line);
bool isLayoutSection(char upperLetter);

}  // namespace wb::reports
