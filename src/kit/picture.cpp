#include "kit/picture.h"

#include <cctype>

#include "kit/utf8.h"

namespace wb::kit {

namespace {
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
  if (!text.empty() && text[0] == '@') {
    std::size_t i = 1;
    while (i < text.size() && text[i] != ' ') {
      char f = asciiUpper(text[i]);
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
    if (i < text.size()) p.mask_ = std::string(text.substr(i + 1));
  } else {
    p.mask_ = std::string(text);
  }
  return p;
}

bool Picture::editableAt(std::size_t i) const { return i < mask_.size() && isTemplateChar(mask_[i]); }

bool Picture::accept(std::size_t i, char& c) const {
  if (!editableAt(i)) return false;
  if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80) return false;
  char m = mask_[i];
  bool ok = false;
  switch (m) {
    case '9': ok = isDigit(c) || c == ' '; break;
    case '#': ok = isDigit(c) || c == ' ' || c == '+' || c == '-'; break;
    case 'A': case 'a': ok = isAsciiLetter(c) || c == ' '; break;
    case 'N': case 'n': ok = isAsciiLetter(c) || isDigit(c) || c == ' '; break;
    case 'L': c = asciiUpper(c); ok = c == 'T' || c == 'F' || c == 'Y' || c == 'N' || c == ' '; break;
    case 'Y': c = asciiUpper(c); ok = c == 'Y' || c == 'N' || c == ' '; break;
    default: ok = true; break;  // '!', 'X'
  }
  if (!ok) return false;
  if (m == '!' || upper_) c = asciiUpper(c);
  return true;
}

EditBuffer::EditBuffer(Picture picture, std::size_t width, ValueKind kind)
    : picture_(std::move(picture)), width_(width), kind_(kind) {
  if (masked()) width_ = picture_.mask().size();
  clear();
}

void EditBuffer::clear() {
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
  if (masked() || kind_ == ValueKind::Number) return text_;
  std::string out = text_;
  if (width_ > out.size()) out.append(width_ - out.size(), ' ');
  return out;
}

std::string EditBuffer::display() const { return text_; }

void EditBuffer::setCursor(std::size_t bytePos) {
  if (bytePos > text_.size()) bytePos = text_.size();
  if (masked()) {
    cursor_ = nextEditable(bytePos);
    return;
  }
  // Snap back to the start of the character that holds bytePos.
  std::size_t pos = 0;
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
  cursor_ = nextEditable(cursor_ + 1);
  return true;
}

bool EditBuffer::numberAllows(std::string_view ch) const {
  if (ch.size() != 1) return false;
  char c = ch[0];
  bool hasPoint = text_.find('.') != std::string::npos;
  if (c == '-') return cursor_ == 0 && (text_.empty() || text_[0] != '-');
  if (c == '.') {
    if (hasPoint) return false;
    return !picture_.hasMask() || picture_.mask().find('.') != std::string::npos;
  }
  if (!isDigit(c)) return false;
  if (!picture_.hasMask()) return true;
  // Digits before and after the point are limited by the template's digit positions.
  const std::string& m = picture_.mask();
  std::size_t mp = m.find('.');
  auto countDigits = [](std::string_view s) {
    std::size_t n = 0;
    for (char x : s) n += (x == '9' || x == '#') ? 1 : 0;
    return n;
  };
  std::size_t intMax = countDigits(std::string_view(m).substr(0, mp == std::string::npos ? m.size() : mp));
  std::size_t decMax = mp == std::string::npos ? 0 : countDigits(std::string_view(m).substr(mp + 1));
  std::size_t tp = text_.find('.');
  bool inDecimals = tp != std::string::npos && cursor_ > tp;
  std::string_view part = inDecimals ? std::string_view(text_).substr(tp + 1)
                                     : std::string_view(text_).substr(0, tp == std::string::npos ? text_.size() : tp);
  std::size_t have = 0;
  for (char x : part) have += isDigit(x) ? 1 : 0;
  return have < (inDecimals ? decMax : intMax);
}

bool EditBuffer::typeFree(std::string_view ch) {
  if (ch.empty()) return false;
  unsigned char lead = static_cast<unsigned char>(ch[0]);
  if (lead < 0x20 || lead == 0x7F) return false;
  std::string c(ch);
  if (kind_ == ValueKind::Number) {
    if (!numberAllows(c)) return false;
  } else {
    if (picture_.digitsOnly() && !(c.size() == 1 && isDigit(c[0]))) return false;
    if (picture_.upper() && c.size() == 1) c[0] = asciiUpper(c[0]);
  }
  if (width_ > 0 && text_.size() + c.size() > width_) return false;
  text_.insert(cursor_, c);
  cursor_ += c.size();
  return true;
}

void EditBuffer::backspace() {
  if (masked()) {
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
  if (masked()) {
    if (cursor_ < text_.size() && picture_.editableAt(cursor_)) text_[cursor_] = ' ';
    return;
  }
  if (cursor_ >= text_.size()) return;
  std::size_t n = utf8NextBoundary(text_, cursor_);
  text_.erase(cursor_, n - cursor_);
}

void EditBuffer::removeRange(std::size_t from, std::size_t to) {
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
  if (masked()) {
    std::size_t p = prevEditable(cursor_);
    if (p != std::string::npos) cursor_ = p;
    return;
  }
  cursor_ = utf8PrevBoundary(text_, cursor_);
}

void EditBuffer::right() {
  if (masked()) {
    if (cursor_ < text_.size()) cursor_ = nextEditable(cursor_ + 1);
    return;
  }
  cursor_ = utf8NextBoundary(text_, cursor_);
}

void EditBuffer::home() { cursor_ = masked() ? nextEditable(0) : 0; }

void EditBuffer::end() { cursor_ = text_.size(); }

std::string datePicture(std::string_view pattern) {
  std::string p(pattern);
  for (char& c : p)
    if (c == 'd' || c == 'm' || c == 'y' || c == 'D' || c == 'M' || c == 'Y') c = '9';
  return p;
}

}  // namespace wb::kit
