// The text functions of expressions: trimming, padding, case, searching,
// replacing and DESCEND. A text argument of another type raises the
// argument fault naming the function; lengths and counts are bounded.
#include "data/expr/builtin_args.h"

namespace wb::builtin {

// Registers the text built-ins. Text arguments come through text(), which raises the argument
// fault naming the function for other types, and counts come through whole(num(...)). Positions
// are 1-based, so AT gives 1 for a match at the start and 0 for none. REPLICATE, STRTRAN and STUFF
// measure their growing results with checkSize.
void addTextFunctions(FunctionRegistry& r) {
  // ---- Texts ----
  r.add("ALLTRIM", [](Evaluator& ev, Args a) { return Value(trimLeft(trimRight(text(ev, "ALLTRIM", a, 0)))); });
  r.add("LTRIM", [](Evaluator& ev, Args a) { return Value(trimLeft(text(ev, "LTRIM", a, 0))); });
  r.add("RTRIM", [](Evaluator& ev, Args a) { return Value(trimRight(text(ev, "RTRIM", a, 0))); });
  r.add("TRIM", [](Evaluator& ev, Args a) { return Value(trimRight(text(ev, "TRIM", a, 0))); });
  r.add("UPPER", [](Evaluator& ev, Args a) { return Value(upper(text(ev, "UPPER", a, 0))); });
  r.add("LOWER", [](Evaluator& ev, Args a) { return Value(lower(text(ev, "LOWER", a, 0))); });
  r.add("LEFT", [](Evaluator& ev, Args a) {
    const std::string& s = text(ev, "LEFT", a, 0);
    const long long n = whole(num(ev, "LEFT", a, 1));
    // A count of zero or less gives "", and substr stops at the end, so LEFT("abc", 10) is "abc".
    return Value(n <= 0 ? std::string() : s.substr(0, static_cast<std::size_t>(n)));
  });
  r.add("RIGHT", [](Evaluator& ev, Args a) {
    const std::string& s = text(ev, "RIGHT", a, 0);
    const long long n = whole(num(ev, "RIGHT", a, 1));
    if (n <= 0) return Value("");
    // k is capped at the text's size, so RIGHT("abcde", 2) is "de" and a larger count returns the
    // whole text.
    const std::size_t k = std::min(s.size(), static_cast<std::size_t>(n));
    return Value(s.substr(s.size() - k));
  });
  r.add("SUBSTR", [](Evaluator& ev, Args a) {
    const std::string& s = text(ev, "SUBSTR", a, 0);
    long long start = whole(num(ev, "SUBSTR", a, 1));
    const long long len = static_cast<long long>(s.size());
    // A negative start counts back from the end, a positive one is 1-based, and 0 behaves like 1.
    // SUBSTR("hello", -3) starts at index 2 and gives "llo". SUBSTR("hello", 2, 3) starts at index
    // 1 with n = min(4, 3), giving "ell".
    if (start < 0) start = std::max(0LL, len + start);
    else if (start > 0) start -= 1;
    if (start >= len) return Value("");
    long long n = len - start;
    if (given(a, 2)) n = std::min(n, whole(num(ev, "SUBSTR", a, 2)));
    // A given length of zero or less yields "".
    if (n <= 0) return Value("");
    return Value(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(n)));
  });
  r.add("LEN", [](Evaluator& ev, Args a) {
    const Value& v = arg(a, 0);
    // Text is counted in bytes and arrays in elements; other types raise the argument fault.
    if (v.isChar()) return integer(static_cast<long long>(v.str().size()));
    if (v.isArray()) return integer(static_cast<long long>(v.arr()->size()));
    ev.argError("LEN", a);
  });
  r.add("AT", [](Evaluator& ev, Args a) {
    const std::string& needle = text(ev, "AT", a, 0);
    const std::string& hay = text(ev, "AT", a, 1);
    // An empty needle gives 0 rather than a match at 1.
    if (needle.empty()) return integer(0);
    const auto p = hay.find(needle);
    return integer(p == std::string::npos ? 0 : static_cast<long long>(p) + 1);
  });
  r.add("RAT", [](Evaluator& ev, Args a) {
    const std::string& needle = text(ev, "RAT", a, 0);
    const std::string& hay = text(ev, "RAT", a, 1);
    if (needle.empty()) return integer(0);
    const auto p = hay.rfind(needle);
    return integer(p == std::string::npos ? 0 : static_cast<long long>(p) + 1);
  });
  r.add("SPACE", [](Evaluator& ev, Args a) { return Value(std::string(count(ev, "SPACE", num(ev, "SPACE", a, 0)), ' ')); });
  r.add("REPLICATE", [](Evaluator& ev, Args a) {
    const std::string& s = text(ev, "REPLICATE", a, 0);
    const long long n = whole(num(ev, "REPLICATE", a, 1));
    if (n <= 0 || s.empty()) return Value("");
    // The product is taken in doubles so the comparison cannot overflow. Past kMaxText, checkSize
    // is handed a size one over the limit, so REPLICATE faults through the same check the other
    // functions use before any memory is reserved.
    if (static_cast<double>(n) * static_cast<double>(s.size()) > static_cast<double>(Evaluator::kMaxText))
      ev.checkSize(Evaluator::kMaxText + 1, "REPLICATE");
    std::string out;
    out.reserve(s.size() * static_cast<std::size_t>(n));
    for (long long i = 0; i < n; ++i) out += s;
    return Value(std::move(out));
  });
  r.add("PADL", [](Evaluator& ev, Args a) { return Value(pad(ev, "PADL", a, 'L')); });
  r.add("PADR", [](Evaluator& ev, Args a) { return Value(pad(ev, "PADR", a, 'R')); });
  // PAD is the same as PADR.
  r.add("PAD", [](Evaluator& ev, Args a) { return Value(pad(ev, "PAD", a, 'R')); });
  r.add("PADC", [](Evaluator& ev, Args a) { return Value(pad(ev, "PADC", a, 'C')); });
  r.add("STRTRAN", [](Evaluator& ev, Args a) {
    const std::string& s = text(ev, "STRTRAN", a, 0);
    const std::string& from = text(ev, "STRTRAN", a, 1);
    const std::string to = given(a, 2) ? text(ev, "STRTRAN", a, 2) : std::string();
    // first (default 1) is the 1-based occurrence where replacing starts, and a negative limit
    // (the default) means no cap. STRTRAN("a.b.c.d", ".", "-", 2, 1) keeps the first dot, replaces
    // the second and keeps the third, giving "a.b-c.d".
    const long long first = given(a, 3) ? whole(num(ev, "STRTRAN", a, 3)) : 1;
    const long long limit = given(a, 4) ? whole(num(ev, "STRTRAN", a, 4)) : -1;
    // An empty search text returns the input unchanged instead of matching endlessly.
    if (from.empty()) return Value(s);
    std::string out;
    std::size_t pos = 0;
    long long seen = 0, done = 0;
    for (;;) {
      const auto hit = s.find(from, pos);
      if (hit == std::string::npos) break;
      ++seen;
      out.append(s, pos, hit - pos);
      if (seen >= first && (limit < 0 || done < limit)) {
        out += to;
        ++done;
      } else {
        out += from;
      }
      // The size is checked after each occurrence, so a growing result faults before it runs far
      // past the limit.
      ev.checkSize(out.size(), "STRTRAN");
      // Searching resumes after the whole match, so matches never overlap: "aa" is found only once
      // in "aaa".
      pos = hit + from.size();
    }
    out.append(s, pos, std::string::npos);
    return Value(std::move(out));
  });
  r.add("STUFF", [](Evaluator& ev, Args a) {
    std::string s = text(ev, "STUFF", a, 0);
    long long start = whole(num(ev, "STUFF", a, 1));
    long long del = whole(num(ev, "STUFF", a, 2));
    const std::string& ins = text(ev, "STUFF", a, 3);
    // start is made 0-based and clamped into the text, and del is clamped to what remains after
    // it. STUFF("abcdef", 3, 2, "XY") gives "abXYef".
    start = std::clamp(start - 1, 0LL, static_cast<long long>(s.size()));
    del = std::clamp(del, 0LL, static_cast<long long>(s.size()) - start);
    s.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(del), ins);
    ev.checkSize(s.size(), "STUFF");
    return Value(std::move(s));
  });
  r.add("ASC", [](Evaluator& ev, Args a) {
    const std::string& s = text(ev, "ASC", a, 0);
    return integer(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
  });
  r.add("CHR", [](Evaluator& ev, Args a) {
    const long long n = whole(num(ev, "CHR", a, 0));
    // The double modulo wraps negatives into 0..255, so CHR(-1) is byte 255 and CHR(321) is byte
    // 65.
    return Value(std::string(1, static_cast<char>(static_cast<unsigned char>(((n % 256) + 256) % 256))));
  });
  auto firstIs = [](int (*pred)(int)) {
    return [pred](Evaluator& ev, Args a) {
      // A non-text or empty argument gives false rather than a fault.
      const std::string& s = arg(a, 0).isChar() ? a[0].str() : std::string();
      return logical(!s.empty() && pred(static_cast<unsigned char>(s[0])));
    };
  };
  // Bytes of 128 and above are never letters here. The other three tests check plain ASCII ranges
  // directly.
  r.add("ISALPHA", firstIs([](int c) { return int(c < 128 && std::isalpha(c)); }));
  r.add("ISDIGIT", firstIs([](int c) { return int(c >= '0' && c <= '9'); }));
  r.add("ISUPPER", firstIs([](int c) { return int(c >= 'A' && c <= 'Z'); }));
  r.add("ISLOWER", firstIs([](int c) { return int(c >= 'a' && c <= 'z'); }));
  r.add("DESCEND", [](Evaluator& ev, Args a) -> Value {
    const Value& v = arg(a, 0);
    if (v.isChar()) {
      std::string s = v.str();
      // Each byte becomes 256 minus itself, truncated to a byte, which reverses the order of
      // nonzero bytes: 1 becomes 255 and 'A' (65) becomes 191. A zero byte stays zero.
      for (char& c : s) c = static_cast<char>(static_cast<unsigned char>(256 - static_cast<unsigned char>(c)));
      return Value(std::move(s));
    }
    // Numbers are negated but keep their width and decimals. Dates become the negated day number
    // as a number, and logicals are flipped.
    if (v.isNum()) return Value(Number{-v.n(), v.num().width, v.num().decimals});
    if (v.isDate()) return integer(-static_cast<long long>(v.date().day));
    if (v.isLogical()) return logical(!v.log());
    ev.argError("DESCEND", a);
  });
}

}  // namespace wb::builtin
