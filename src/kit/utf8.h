#pragma once
// Byte-level helpers for UTF-8 text. Every stored text is bytes; these
// helpers find character boundaries so that a length limit counted in bytes
// never cuts a multi-byte character (a Thai character is three bytes) in two.
#include <cstddef>
#include <string>
#include <string_view>

namespace wb::kit {

// Length in bytes of the character that begins with this lead byte (1 for a
// stray continuation or invalid byte, so that walking always advances).
std::size_t utf8SequenceLength(unsigned char lead);

// Largest prefix length, at most maxBytes, that ends on a character boundary.
std::size_t utf8FitPrefix(std::string_view text, std::size_t maxBytes);

// The text cut to at most maxBytes bytes without splitting a character.
std::string utf8Truncate(std::string_view text, std::size_t maxBytes);

// Boundary before / after the byte offset pos (clamped to the text).
std::size_t utf8PrevBoundary(std::string_view text, std::size_t pos);
std::size_t utf8NextBoundary(std::string_view text, std::size_t pos);

// Number of characters (code points).
std::size_t utf8CharCount(std::string_view text);

// Byte offset of the n-th character (n beyond the end gives the size).
std::size_t utf8OffsetOfChar(std::string_view text, std::size_t n);

// Upper case for ASCII letters only; every other byte passes untouched.
std::string asciiUpper(std::string_view text);
char asciiUpper(char c);

}  // namespace wb::kit
