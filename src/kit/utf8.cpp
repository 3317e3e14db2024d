/*
 * Finds UTF-8 character boundaries by reading lead bytes. utf8NextBoundary is the basic step;
 * fitting a prefix, truncating, counting and finding offsets all loop over it. utf8PrevBoundary
 * steps back over at most three continuation bytes and checks its guess with a forward step.
 */
#include "kit/utf8.h"

namespace wb::kit {

namespace {
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

std::size_t utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  // Continuation bytes and bytes 0xF8 and above count as one byte each.
  return 1;
}

std::size_t utf8NextBoundary(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  std::size_t n = utf8SequenceLength(static_cast<unsigned char>(text[pos]));
  std::size_t end = pos + 1;
  // Accept only as many continuation bytes as really follow, so a damaged
  // sequence is stepped over byte by byte instead of swallowing good text.
  while (end < pos + n && end < text.size() && isContinuation(static_cast<unsigned char>(text[end]))) ++end;
  return end;
}

std::size_t utf8PrevBoundary(std::string_view text, std::size_t pos) {
  if (pos > text.size()) pos = text.size();
  if (pos == 0) return 0;
  std::size_t p = pos - 1;
  std::size_t steps = 0;
  // Example: in "aกb" the character ก is E0 B8 81 at offsets 1 to 3. For pos 4 this loop stops at
  // p 1, and utf8NextBoundary(1) gives 4, so 1 is returned.
  while (p > 0 && steps < 3 && isContinuation(static_cast<unsigned char>(text[p]))) {
    --p;
    ++steps;
  }
  // Only treat p as the start when its sequence really reaches pos.
  if (utf8NextBoundary(text, p) == pos) return p;
  // A stray continuation byte is stepped back over as a single byte.
  return pos - 1;
}

std::size_t utf8FitPrefix(std::string_view text, std::size_t maxBytes) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = utf8NextBoundary(text, pos);
    // Example: for "aก" with maxBytes 2, the step from 1 reaches 4, which is more than 2, so the
    // result is 1.
    if (next > maxBytes) break;
    pos = next;
  }
  return pos;
}

std::string utf8Truncate(std::string_view text, std::size_t maxBytes) {
  return std::string(text.substr(0, utf8FitPrefix(text, maxBytes)));
}

std::size_t utf8CharCount(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); pos = utf8NextBoundary(text, pos)) ++n;
  return n;
}

std::size_t utf8OffsetOfChar(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  while (n > 0 && pos < text.size()) {
    pos = utf8NextBoundary(text, pos);
    --n;
  }
  return pos;
}

char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiUpper(c);
  return out;
}

}  // namespace wb::kit
