/*
 * Parses entry pictures and applies them to typed text through EditBuffer. Picture::parse splits
 * the "@" functions from the template, numberLimits counts the template's digit slots, and accept
 * checks one byte against one template cell. EditBuffer works in one of three modes. A masked text
 * entry keeps the template's length, with literals fixed and the cursor hopping between editable
 * cells. A number entry is free text that numberAllows checks against limits_. A free-text entry
 * is UTF-8 with a byte width and a cursor kept on character boundaries. pointRefused_ is set when
 * a point is refused and cleared by every cursor move and every removal.
 */
#include "kit/picture.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "kit/utf8.h"

namespace wb::kit {

namespace {
// The template letters that take input; any other template character is a literal, copied into the
// buffer and never edited.
bool isTemplateChar(char c) {
  switch (c) {
    case '9': case '#': case '!': case 'A': case 'N': case 'X': case 'L': case 'Y': case 'a': case 'n': case 'x':
      return true;
    default:
      return false;
  }
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

Picture Picture::parse(std::string_view text) {
  Picture p;
  // Functions run from the '@' to the first blank, and the template is everything after that
  // blank, so "@!S30 99" gives upper_, scroll 30 and mask "99".
  if (!text.empty() && text[0] == '@') {
    std::size_t i = 1;
    while (i < text.size() && text[i] != ' ') {
      char f = asciiUpper(text[i]);
      p.functions_ += f;
      if (f == '!') {
        p.upper_ = true;
      } else if (f == '9') {
        p.digits_ = true;
      } else if (f == 'S') {
        int n = 0;
        while (i + 1 < text.size() && isDigit(text[i + 1]) && n < 100000) n = n * 10 + (text[++i] - '0');
        p.scroll_ = n;
      }
      ++i;
    }
    // Without a blank, as in "@!", the template stays empty.
    if (i < text.size()) p.mask_ = std::string(text.substr(i + 1));
  } else {
    p.mask_ = std::string(text);
  }
  return p;
}

bool Picture::hasFunction(char f) const { return functions_.find(f) != std::string::npos; }

NumberLimits Picture::numberLimits() const {
  NumberLimits l;
  // Without a template the limits stay at -1, -1 and sign true, which means any number of digits
  // and a sign.
  if (!hasMask()) return l;
  // Slots that take a digit when a number is shown ('$' and '*' fill the
  // places left of the number, and take its digits where it reaches them).
  auto digitSlot = [](char c) { return c == '9' || c == '#' || c == '$' || c == '*'; };
  // Digit slots before the point count as integers; with no point, all of them do. "999.99" gives
  // 3 and 2, and "#,###" gives 4 and 0, with a sign because of the '#'.
  const std::size_t point = mask_.find('.');
  l.integers = 0;
  l.decimals = 0;
  for (std::size_t i = 0; i < mask_.size(); ++i) {
    if (!digitSlot(mask_[i])) continue;
    if (point == std::string::npos || i < point) ++l.integers;
    else ++l.decimals;
  }
  l.sign = mask_.find('#') != std::string::npos || hasFunction('(') || hasFunction('X');
  return l;
}

NumberLimits NumberLimits::narrowedBy(const NumberLimits& other) const {
  // -1 means no limit, so the other side's value wins: lesser(-1, 5) is 5 and lesser(3, 5) is 3.
  auto lesser = [](int a, int b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); };
  NumberLimits l;
  l.integers = lesser(integers, other.integers);
  l.decimals = lesser(decimals, other.decimals);
  l.sign = sign && other.sign;
  return l;
}

bool Picture::editableAt(std::size_t i) const { return i < mask_.size() && isTemplateChar(mask_[i]); }

bool Picture::accept(std::size_t i, char& c) const {
  if (!editableAt(i)) return false;
  // Control bytes and every byte of a multi-byte UTF-8 character are refused, so a template cell
  // always holds exactly one byte.
  if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80) return false;
  char m = mask_[i];
  bool ok = false;
  switch (m) {
    case '9': ok = isDigit(c) || c == ' '; break;
    case '#': ok = isDigit(c) || c == ' ' || c == '+' || c == '-'; break;
    case 'A': case 'a': ok = isAsciiLetter(c) || c == ' '; break;
    case 'N': case 'n': ok = isAsciiLetter(c) || isDigit(c) || c == ' '; break;
    // L and Y upper-case before the check, so 't' is accepted and stored as 'T'.
    case 'L': c = asciiUpper(c); ok = c == 'T' || c == 'F' || c == 'Y' || c == 'N' || c == ' '; break;
    case 'Y': c = asciiUpper(c); ok = c == 'Y' || c == 'N' || c == ' '; break;
    default: ok = true; break;  // '!', 'X'
  }
  if (!ok) return false;
  // Both the '!' cell and the "@!" function upper-case whatever the cell accepted.
  if (m == '!' || upper_) c = asciiUpper(c);
  return true;
}

EditBuffer::EditBuffer(Picture picture, std::size_t width, ValueKind kind)
    : picture_(std::move(picture)), width_(width), kind_(kind) {
  // A masked entry takes the template's length, whatever width was passed.
  if (masked()) width_ = picture_.mask().size();
  // The picture gives the starting limits; limitNumber can only narrow them afterwards.
  if (kind_ == ValueKind::Number) limits_ = picture_.numberLimits();
  clear();
}

void EditBuffer::clear() {
  pointRefused_ = false;
  if (masked()) {
    const std::string& m = picture_.mask();
    text_.assign(m.size(), ' ');
    for (std::size_t i = 0; i < m.size(); ++i)
      if (!picture_.editableAt(i)) text_[i] = m[i];
    cursor_ = nextEditable(0);
  } else {
    text_.clear();
    cursor_ = 0;
  }
}

void EditBuffer::setValue(std::string_view value) {
  clear();
  if (masked()) {
    // The value is copied cell by cell: literal cells keep the template's literal, non-ASCII bytes
    // are skipped, and bytes past the template's length are dropped.
    for (std::size_t i = 0; i < text_.size() && i < value.size(); ++i) {
      unsigned char b = static_cast<unsigned char>(value[i]);
      if (picture_.editableAt(i) && b >= 0x20 && b < 0x80) text_[i] = value[i];
    }
    cursor_ = nextEditable(0);
    return;
  }
  std::string_view v = value;
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  if (kind_ == ValueKind::Number)
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  text_ = width_ > 0 ? utf8Truncate(v, width_) : std::string(v);
  cursor_ = 0;
}

std::string EditBuffer::value() const {
  // Free text is padded to the width: width 5 with "ab" gives "ab   ".
  if (masked() || kind_ == ValueKind::Number) return text_;
  std::string out = text_;
  if (width_ > out.size()) out.append(width_ - out.size(), ' ');
  return out;
}

std::string EditBuffer::display() const { return text_; }

void EditBuffer::setCursor(std::size_t bytePos) {
  if (bytePos > text_.size()) bytePos = text_.size();
  // Any real move clears the refused point, so digits can be typed at the new place.
  if (bytePos != cursor_) pointRefused_ = false;
  if (masked()) {
    cursor_ = nextEditable(bytePos);
    return;
  }
  // Snap back to the start of the character that holds bytePos.
  std::size_t pos = 0;
  // Steps forward one character at a time and stops before the character that would pass bytePos.
  while (pos < text_.size()) {
    std::size_t next = utf8NextBoundary(text_, pos);
    if (next > bytePos) break;
    pos = next;
  }
  cursor_ = pos;
}

std::size_t EditBuffer::nextEditable(std::size_t from) const {
  for (std::size_t i = from; i < text_.size(); ++i)
    if (picture_.editableAt(i)) return i;
  return text_.size();
}

std::size_t EditBuffer::prevEditable(std::size_t before) const {
  for (std::size_t i = before; i-- > 0;)
    if (picture_.editableAt(i)) return i;
  return std::string::npos;
}

bool EditBuffer::type(std::string_view utf8) {
  bool all = true;
  for (std::size_t pos = 0; pos < utf8.size();) {
    std::size_t next = utf8NextBoundary(utf8, pos);
    std::string_view ch = utf8.substr(pos, next - pos);
    // A template cell takes a single byte, so a multi-byte character is refused whole.
    bool ok = masked() ? (ch.size() == 1 && typeMasked(ch[0])) : typeFree(ch);
    all = all && ok;
    pos = next;
  }
  return all;
}

bool EditBuffer::typeMasked(char c) {
  if (cursor_ >= text_.size()) return false;
  if (!picture_.accept(cursor_, c)) return false;
  text_[cursor_] = c;
  // The cursor skips over literals; past the last editable cell it equals the size, and from then
  // on typing is refused at the top of typeMasked.
  cursor_ = nextEditable(cursor_ + 1);
  return true;
}

bool EditBuffer::numberAllows(std::string_view ch) {
  if (ch.size() != 1) return false;
  const char c = ch[0];
  const std::size_t point = text_.find('.');
  const bool negative = !text_.empty() && text_[0] == '-';
  auto digitsIn = [](std::string_view s) {
    std::size_t n = 0;
    for (char x : s) n += isDigit(x) ? 1 : 0;
    return n;
  };
  // A minus goes only at position 0, only once, and only when the limits allow a sign.
  if (c == '-') return limits_.sign && cursor_ == 0 && !negative;
  if (negative && cursor_ == 0) return false;  // nothing goes before the sign
  if (c == '.') {
    if (limits_.decimals == 0) {
      pointRefused_ = true;
      return false;
    }
    // The point splits the digits at the cursor. For example, with 2 decimals, "12345" and the
    // cursor at 2, the three digits "345" would become decimals, so the point is refused.
    if (point != std::string::npos) return false;
    // The digits after the cursor become decimals: no more than the picture has.
    return limits_.decimals < 0 ||
           digitsIn(std::string_view(text_).substr(cursor_)) <= static_cast<std::size_t>(limits_.decimals);
  }
  // After a refused point, digits are refused until pointRefused_ is cleared.
  if (!isDigit(c) || pointRefused_) return false;
  const bool inDecimals = point != std::string::npos && cursor_ > point;
  const std::string_view part = inDecimals ? std::string_view(text_).substr(point + 1)
                                           : std::string_view(text_).substr(0, point);
  const int limit = inDecimals ? limits_.decimals : limits_.integers;
  // Only the side the cursor is on is counted. With 3 integers and "123", a fourth integer digit
  // is refused because 3 < 3 is false. With no point, substr(0, npos) covers the whole text.
  return limit < 0 || digitsIn(part) < static_cast<std::size_t>(limit);
}

double EditBuffer::number() const {
  std::string_view t = text_;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::fixed);
  // An empty text, a lone "-" or any other text that does not start with a number gives 0.
  if (r.ec != std::errc() || !std::isfinite(v)) return 0;
  return v == 0 ? 0.0 : v;  // no negative zero
}

void EditBuffer::setNumber(double value) {
  if (!std::isfinite(value) || value == 0) value = 0;
  char buf[64];
  std::to_chars_result r{};
  // A limit of -1, meaning any number of decimals, counts as 0 here.
  const int least = std::max(0, limits_.decimals);
  // The picture's decimals, or as many as the number needs (up to the three
  // a table field holds) so that it comes back unchanged.
  int decimals = least;
  // Adds decimals until the value is whole at that scale, with at most 3. With 0 picture decimals,
  // 1.5 gives "1.5", and 1/3 stops at "0.333".
  while (decimals < 3) {
    const double scaled = value * std::pow(10.0, decimals);
    if (std::fabs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, std::fabs(scaled))) break;
    ++decimals;
  }
  r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  clear();
  text_ = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
  // A small negative that rounds to zeros, such as -0.0004 giving "-0.000", loses its minus.
  if (text_.rfind("-0", 0) == 0 && text_.find_first_not_of("-0.") == std::string::npos) text_.erase(0, 1);
  cursor_ = text_.size();
}

bool EditBuffer::typeFree(std::string_view ch) {
  if (ch.empty()) return false;
  unsigned char lead = static_cast<unsigned char>(ch[0]);
  if (lead < 0x20 || lead == 0x7F) return false;
  std::string c(ch);
  if (kind_ == ValueKind::Number) {
    if (!numberAllows(c)) return false;
  } else {
    // Under "@9", free text takes only ASCII digits.
    if (picture_.digitsOnly() && !(c.size() == 1 && isDigit(c[0]))) return false;
    if (picture_.upper() && c.size() == 1) c[0] = asciiUpper(c[0]);
  }
  // The width is counted in bytes; a character that does not fit whole is refused, so it is never
  // split.
  if (width_ > 0 && text_.size() + c.size() > width_) return false;
  text_.insert(cursor_, c);
  cursor_ += c.size();
  return true;
}

void EditBuffer::backspace() {
  pointRefused_ = false;
  if (masked()) {
    // A masked backspace blanks the previous editable cell and leaves literals alone; at the first
    // cell it does nothing.
    std::size_t p = prevEditable(cursor_);
    if (p == std::string::npos) return;
    text_[p] = ' ';
    cursor_ = p;
    return;
  }
  if (cursor_ == 0) return;
  std::size_t p = utf8PrevBoundary(text_, cursor_);
  text_.erase(p, cursor_ - p);
  cursor_ = p;
}

void EditBuffer::deleteForward() {
  pointRefused_ = false;
  if (masked()) {
    if (cursor_ < text_.size() && picture_.editableAt(cursor_)) text_[cursor_] = ' ';
    return;
  }
  if (cursor_ >= text_.size()) return;
  std::size_t n = utf8NextBoundary(text_, cursor_);
  text_.erase(cursor_, n - cursor_);
}

void EditBuffer::removeRange(std::size_t from, std::size_t to) {
  pointRefused_ = false;
  if (from > to) std::swap(from, to);
  if (to > text_.size()) to = text_.size();
  if (from >= to) return;
  if (masked()) {
    for (std::size_t i = from; i < to; ++i)
      if (picture_.editableAt(i)) text_[i] = ' ';
    cursor_ = nextEditable(from);
    return;
  }
  setCursor(from);
  from = cursor_;
  // Extend the end to a boundary so no partial character remains.
  std::size_t end = from;
  while (end < to) end = utf8NextBoundary(text_, end);
  text_.erase(from, end - from);
}

void EditBuffer::left() {
  pointRefused_ = false;
  if (masked()) {
    std::size_t p = prevEditable(cursor_);
    if (p != std::string::npos) cursor_ = p;
    return;
  }
  cursor_ = utf8PrevBoundary(text_, cursor_);
}

void EditBuffer::right() {
  pointRefused_ = false;
  if (masked()) {
    // Moving right from the last editable cell puts the cursor at the end of the text.
    if (cursor_ < text_.size()) cursor_ = nextEditable(cursor_ + 1);
    return;
  }
  cursor_ = utf8NextBoundary(text_, cursor_);
}

void EditBuffer::home() {
  pointRefused_ = false;
  cursor_ = masked() ? nextEditable(0) : 0;
}

void EditBuffer::end() {
  pointRefused_ = false;
  cursor_ = text_.size();
}

std::string datePicture(std::string_view pattern) {
  std::string p(pattern);
  for (char& c : p)
    if (c == 'd' || c == 'm' || c == 'y' || c == 'D' || c == 'M' || c == 'Y') c = '9';
  return p;
}

}  // namespace wb::kit
