#pragma once
// Small byte-text helpers of the ticket output: blanks are ASCII spaces only,
// case changes touch ASCII letters only, so Thai bytes pass untouched.
#include <string>
#include <string_view>

namespace wb::ticket {

inline std::string rtrim(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return std::string(s.substr(0, e));
}

inline std::string trim(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return rtrim(s.substr(b));
}

inline char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upperAscii(c);
  return out;
}

}  // namespace wb::ticket
