// The run-time functions of expressions: texts, numbers, dates, arrays,
// blocks, and the read-only view of the open tables.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "data/dbf/paths.h"
#include "data/expr/ast.h"
#include "data/expr/evaluator.h"
#include "data/expr/format.h"
#include "data/expr/registry.h"

namespace wb {

namespace {

const Value kNil;

const Value& arg(Args a, std::size_t i) { return i < a.size() ? a[i] : kNil; }
bool given(Args a, std::size_t i) { return i < a.size() && !a[i].isNil(); }

const std::string& text(Evaluator& ev, const char* fn, Args a, std::size_t i) {
  if (!arg(a, i).isChar()) ev.argError(fn, a);
  return a[i].str();
}

double num(Evaluator& ev, const char* fn, Args a, std::size_t i) {
  if (!arg(a, i).isNum()) ev.argError(fn, a);
  return a[i].n();
}

Date date(Evaluator& ev, const char* fn, Args a, std::size_t i) {
  if (!arg(a, i).isDate()) ev.argError(fn, a);
  return a[i].date();
}

// A count or position from a number: NaN gives 0, huge values are clamped so
// that the size checks catch them.
long long whole(double v) {
  if (!(v == v)) return 0;
  return static_cast<long long>(std::clamp(v, -1e15, 1e15));
}

std::size_t count(Evaluator& ev, const char* fn, double v) {
  const long long n = whole(v);
  if (n <= 0) return 0;
  ev.checkSize(static_cast<std::size_t>(n), fn);
  return static_cast<std::size_t>(n);
}

Value integer(long long n) { return Value::integer(n); }
Value logical(bool b) { return Value::logical(b); }

std::string trimRight(std::string s) {
  const auto end = s.find_last_not_of(' ');
  s.resize(end == std::string::npos ? 0 : end + 1);
  return s;
}

std::string trimLeft(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// PADx and the like accept any value: numbers as STR() without blanks, dates
// in the date format.
std::string asText(Evaluator& ev, const Value& v) {
  if (v.isChar()) return v.str();
  if (v.isNum() || v.isDate() || v.isLogical()) return valueText(v, ev.dateFormat());
  return {};
}

std::string pad(Evaluator& ev, const char* fn, Args a, char side) {
  const std::string s = asText(ev, arg(a, 0));
  const std::size_t n = count(ev, fn, num(ev, fn, a, 1));
  const char fill = given(a, 2) && a[2].isChar() && !a[2].str().empty() ? a[2].str()[0] : ' ';
  if (s.size() >= n) return side == 'L' ? s.substr(s.size() - n) : s.substr(0, n);
  const std::size_t extra = n - s.size();
  if (side == 'L') return std::string(extra, fill) + s;
  if (side == 'R') return s + std::string(extra, fill);
  return std::string(extra / 2, fill) + s + std::string(extra - extra / 2, fill);
}

const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

DataSource* data(Evaluator& ev) {
  DataSource* ds = ev.data();
  return ds && ds->currentArea() > 0 ? ds : nullptr;
}

// Total order for ASORT without a block: by type, then by value.
bool lessForSort(const Value& a, const Value& b) {
  if (a.type() != b.type()) return a.type() < b.type();
  switch (a.type()) {
    case ValueType::Character: return a.str() < b.str();
    case ValueType::Numeric: return a.n() < b.n();
    case ValueType::Date: return a.date().day < b.date().day;
    case ValueType::Logical: return !a.log() && b.log();
    default: return false;
  }
}

Value cloneValue(const Value& v, int depth = 0) {
  if (!v.isArray() || depth > 64) return v;
  Array copy;
  copy.reserve(v.arr()->size());
  for (const Value& e : *v.arr()) copy.push_back(cloneValue(e, depth + 1));
  return Value::array(std::move(copy));
}

Value makeArray(Evaluator& ev, Args a, std::size_t dim) {
  const long long n = whole(num(ev, "ARRAY", a, dim));
  if (n < 0 || static_cast<std::size_t>(n) > Evaluator::kMaxArray) ev.argError("ARRAY", a, "Array too large");
  Array items(static_cast<std::size_t>(n));
  if (dim + 1 < a.size()) {
    std::size_t total = static_cast<std::size_t>(n);
    for (std::size_t k = dim + 1; k < a.size(); ++k) total *= static_cast<std::size_t>(std::max(1LL, whole(arg(a, k).numberOr(1))));
    if (total > Evaluator::kMaxArray) ev.argError("ARRAY", a, "Array too large");
    for (Value& e : items) e = makeArray(ev, a, dim + 1);
  }
  return Value::array(std::move(items));
}

// The element range of AFILL/ASCAN/AEVAL: 1-based start and count.
void range(Args a, std::size_t size, std::size_t si, std::size_t& from, std::size_t& to) {
  long long start = given(a, si) && a[si].isNum() ? whole(a[si].n()) : 1;
  if (start < 1) start = 1;
  from = static_cast<std::size_t>(std::min<long long>(start - 1, static_cast<long long>(size)));
  to = size;
  if (given(a, si + 1) && a[si + 1].isNum()) {
    const long long c = std::max(0LL, whole(a[si + 1].n()));
    to = std::min(size, from + static_cast<std::size_t>(std::min<long long>(c, static_cast<long long>(size))));
  }
}

std::string typeOfText(Evaluator& ev, const std::string& textToTest);

}  // namespace

void registerStandardFunctions(FunctionRegistry& r) {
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
    return Value(n <= 0 ? std::string() : s.substr(0, static_cast<std::size_t>(n)));
  });
  r.add("RIGHT", [](Evaluator& ev, Args a) {
    const std::string& s = text(ev, "RIGHT", a, 0);
    const long long n = whole(num(ev, "RIGHT", a, 1));
    if (n <= 0) return Value("");
    const std::size_t k = std::min(s.size(), static_cast<std::size_t>(n));
    return Value(s.substr(s.size() - k));
  });
  r.add("SUBSTR", [](Evaluator& ev, Args a) {
    const std::string& s = text(ev, "SUBSTR", a, 0);
    long long start = whole(num(ev, "SUBSTR", a, 1));
    const long long len = static_cast<long long>(s.size());
    if (start < 0) start = std::max(0LL, len + start);
    else if (start > 0) start -= 1;
    if (start >= len) return Value("");
    long long n = len - start;
    if (given(a, 2)) n = std::min(n, whole(num(ev, "SUBSTR", a, 2)));
    if (n <= 0) return Value("");
    return Value(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(n)));
  });
  r.add("LEN", [](Evaluator& ev, Args a) {
    const Value& v = arg(a, 0);
    if (v.isChar()) return integer(static_cast<long long>(v.str().size()));
    if (v.isArray()) return integer(static_cast<long long>(v.arr()->size()));
    ev.argError("LEN", a);
  });
  r.add("AT", [](Evaluator& ev, Args a) {
    const std::string& needle = text(ev, "AT", a, 0);
    const std::string& hay = text(ev, "AT", a, 1);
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
    if (static_cast<double>(n) * static_cast<double>(s.size()) > static_cast<double>(Evaluator::kMaxText))
      ev.checkSize(Evaluator::kMaxText + 1, "REPLICATE");
    std::string out;
    out.reserve(s.size() * static_cast<std::size_t>(n));
    for (long long i = 0; i < n; ++i) out += s;
    return Value(std::move(out));
  });
  r.add("PADL", [](Evaluator& ev, Args a) { return Value(pad(ev, "PADL", a, 'L')); });
  r.add("PADR", [](Evaluator& ev, Args a) { return Value(pad(ev, "PADR", a, 'R')); });
  r.add("PAD", [](Evaluator& ev, Args a) { return Value(pad(ev, "PAD", a, 'R')); });
  r.add("PADC", [](Evaluator& ev, Args a) { return Value(pad(ev, "PADC", a, 'C')); });
  r.add("STRTRAN", [](Evaluator& ev, Args a) {
    const std::string& s = text(ev, "STRTRAN", a, 0);
    const std::string& from = text(ev, "STRTRAN", a, 1);
    const std::string to = given(a, 2) ? text(ev, "STRTRAN", a, 2) : std::string();
    const long long first = given(a, 3) ? whole(num(ev, "STRTRAN", a, 3)) : 1;
    const long long limit = given(a, 4) ? whole(num(ev, "STRTRAN", a, 4)) : -1;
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
      ev.checkSize(out.size(), "STRTRAN");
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
    return Value(std::string(1, static_cast<char>(static_cast<unsigned char>(((n % 256) + 256) % 256))));
  });
  auto firstIs = [](int (*pred)(int)) {
    return [pred](Evaluator& ev, Args a) {
      const std::string& s = arg(a, 0).isChar() ? a[0].str() : std::string();
      return logical(!s.empty() && pred(static_cast<unsigned char>(s[0])));
    };
  };
  r.add("ISALPHA", firstIs([](int c) { return int(c < 128 && std::isalpha(c)); }));
  r.add("ISDIGIT", firstIs([](int c) { return int(c >= '0' && c <= '9'); }));
  r.add("ISUPPER", firstIs([](int c) { return int(c >= 'A' && c <= 'Z'); }));
  r.add("ISLOWER", firstIs([](int c) { return int(c >= 'a' && c <= 'z'); }));
  r.add("DESCEND", [](Evaluator& ev, Args a) -> Value {
    const Value& v = arg(a, 0);
    if (v.isChar()) {
      std::string s = v.str();
      for (char& c : s) c = static_cast<char>(static_cast<unsigned char>(256 - static_cast<unsigned char>(c)));
      return Value(std::move(s));
    }
    if (v.isNum()) return Value(Number{-v.n(), v.num().width, v.num().decimals});
    if (v.isDate()) return integer(-static_cast<long long>(v.date().day));
    if (v.isLogical()) return logical(!v.log());
    ev.argError("DESCEND", a);
  });

  // ---- Numbers and their texts ----
  r.add("STR", [](Evaluator& ev, Args a) {
    const double v = num(ev, "STR", a, 0);
    const Number& n = a[0].num();
    const int width = given(a, 1) ? static_cast<int>(std::clamp(whole(num(ev, "STR", a, 1)), 0LL, 4096LL)) : -1;
    const int dec = given(a, 2) ? static_cast<int>(std::clamp(whole(num(ev, "STR", a, 2)), 0LL, 15LL)) : -1;
    (void)v;
    return Value(strOf(n, width, width >= 0 && dec < 0 ? 0 : dec));
  });
  r.add("STRZERO", [](Evaluator& ev, Args a) {
    num(ev, "STRZERO", a, 0);
    const int width = given(a, 1) ? static_cast<int>(std::clamp(whole(num(ev, "STRZERO", a, 1)), 0LL, 4096LL)) : -1;
    const int dec = given(a, 2) ? static_cast<int>(std::clamp(whole(num(ev, "STRZERO", a, 2)), 0LL, 15LL)) : -1;
    std::string s = strOf(a[0].num(), width, width >= 0 && dec < 0 ? 0 : dec);
    const auto minus = s.find('-');
    const bool neg = minus != std::string::npos;
    if (neg) s[minus] = ' ';  // the sign goes in front of the zeros
    for (char& c : s) {
      if (c != ' ') break;
      c = '0';
    }
    if (neg) s[0] = '-';
    return Value(std::move(s));
  });
  r.add("VAL", [](Evaluator& ev, Args a) { return Value(valOf(text(ev, "VAL", a, 0))); });
  r.add("TRANSFORM", [](Evaluator& ev, Args a) {
    const std::string pic = given(a, 1) ? text(ev, "TRANSFORM", a, 1) : std::string();
    const Value& v = arg(a, 0);
    if (v.isArray() || v.isBlock() || v.isObject()) ev.argError("TRANSFORM", a);
    return Value(transform(v, pic, ev.dateFormat()));
  });
  r.add("ABS", [](Evaluator& ev, Args a) {
    num(ev, "ABS", a, 0);
    Number n = a[0].num();
    n.value = std::fabs(n.value);
    return Value(n);
  });
  r.add("INT", [](Evaluator& ev, Args a) { return Value::number(std::trunc(num(ev, "INT", a, 0))); });
  r.add("WORD", [](Evaluator& ev, Args a) { return Value::number(std::trunc(num(ev, "WORD", a, 0))); });
  r.add("ROUND", [](Evaluator& ev, Args a) {
    const double v = num(ev, "ROUND", a, 0);
    const int d = static_cast<int>(std::clamp(whole(num(ev, "ROUND", a, 1)), -15LL, 15LL));
    return Value::number(roundHalfAway(v, d), std::max(d, 0));
  });
  r.add("MOD", [](Evaluator& ev, Args a) {
    num(ev, "MOD", a, 0);
    num(ev, "MOD", a, 1);
    const double x = a[0].n(), y = a[1].n();
    if (y == 0) return expr::applyBinary(ev, expr::Op::Mod, a[0], a[1]);
    double m = std::fmod(x, y);
    if (m != 0 && ((m < 0) != (y < 0))) m += y;  // dBase MOD takes the divisor's sign
    return Value::number(m, std::max(a[0].num().decimals, a[1].num().decimals));
  });
  r.add("SQRT", [](Evaluator& ev, Args a) {
    const double v = num(ev, "SQRT", a, 0);
    return Value::number(v <= 0 ? 0 : std::sqrt(v), ev.decimals());
  });
  r.add("EXP", [](Evaluator& ev, Args a) { return Value::number(std::exp(num(ev, "EXP", a, 0)), ev.decimals()); });
  r.add("LOG", [](Evaluator& ev, Args a) {
    const double v = num(ev, "LOG", a, 0);
    if (v <= 0) ev.argError("LOG", a);
    return Value::number(std::log(v), ev.decimals());
  });
  auto minMax = [](bool wantMax) {
    return [wantMax](Evaluator& ev, Args a) -> Value {
      const char* fn = wantMax ? "MAX" : "MIN";
      const Value& x = arg(a, 0);
      const Value& y = arg(a, 1);
      if (x.isNum() && y.isNum()) return (x.n() < y.n()) == wantMax ? y : x;
      if (x.isDate() && y.isDate()) return (x.date().day < y.date().day) == wantMax ? y : x;
      ev.argError(fn, a);
    };
  };
  r.add("MAX", minMax(true));
  r.add("MIN", minMax(false));

  // ---- Dates and time ----
  r.add("DATE", [](Evaluator& ev, Args) { return Value(ev.clock().today()); });
  r.add("TIME", [](Evaluator& ev, Args) {
    long long s = whole(ev.clock().secondsSinceMidnight());
    s = std::clamp(s, 0LL, 86399LL);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    return Value(std::string(buf));
  });
  r.add("SECONDS", [](Evaluator& ev, Args) { return Value::number(roundHalfAway(ev.clock().secondsSinceMidnight(), 2), 2); });
  r.add("CTOD", [](Evaluator& ev, Args a) { return Value(ctod(text(ev, "CTOD", a, 0), ev.dateFormat())); });
  r.add("DTOC", [](Evaluator& ev, Args a) { return Value(dtoc(date(ev, "DTOC", a, 0), ev.dateFormat())); });
  r.add("DTOS", [](Evaluator& ev, Args a) { return Value(dtos(date(ev, "DTOS", a, 0))); });
  r.add("STOD", [](Evaluator& ev, Args a) { return Value(wb::stod(text(ev, "STOD", a, 0))); });
  auto part = [](const char* fn, int which) {
    return [fn, which](Evaluator& ev, Args a) {
      int y, m, d;
      ymdOf(date(ev, fn, a, 0), y, m, d);
      return integer(which == 0 ? y : which == 1 ? m : d);
    };
  };
  r.add("YEAR", part("YEAR", 0));
  r.add("MONTH", part("MONTH", 1));
  r.add("DAY", part("DAY", 2));
  r.add("DOW", [](Evaluator& ev, Args a) { return integer(dow(date(ev, "DOW", a, 0))); });
  r.add("CDOW", [](Evaluator& ev, Args a) {
    const int d = dow(date(ev, "CDOW", a, 0));
    return Value(d == 0 ? std::string() : std::string(kDays[d - 1]));
  });
  r.add("CMONTH", [](Evaluator& ev, Args a) {
    int y, m, d;
    ymdOf(date(ev, "CMONTH", a, 0), y, m, d);
    return Value(m == 0 ? std::string() : std::string(kMonths[m - 1]));
  });

  // ---- Values, blocks, screen stubs ----
  r.add("EMPTY", [](Evaluator&, Args a) { return logical(isEmptyValue(arg(a, 0))); });
  r.add("VALTYPE", [](Evaluator&, Args a) { return Value(std::string(1, arg(a, 0).typeLetter())); });
  r.add("TYPE", [](Evaluator& ev, Args a) { return Value(typeOfText(ev, text(ev, "TYPE", a, 0))); });
  r.add("EVAL", [](Evaluator& ev, Args a) {
    if (!arg(a, 0).isBlock()) ev.argError("EVAL", a);
    return ev.callBlock(a[0], a.data() + 1, a.size() - 1);
  });
  r.add("PCOUNT", [](Evaluator&, Args) { return integer(0); });
  r.add("QSELF", [](Evaluator&, Args) { return Value(); });
  r.add("BREAK", [](Evaluator&, Args) { return Value(); });
  r.add("INKEY", [](Evaluator&, Args) { return integer(0); });
  for (const char* name : {"ROW", "COL", "PROW", "PCOL"}) r.add(name, [](Evaluator&, Args) { return integer(0); });
  for (const char* name : {"SETPOS", "SETPOSBS", "DEVPOS"}) r.add(name, [](Evaluator&, Args) { return Value(); });
  r.add("FILE", [](Evaluator& ev, Args a) {
    const std::string& name = text(ev, "FILE", a, 0);
    if (name.empty() || name.find('\0') != std::string::npos) return logical(false);
    const std::string host = ev.confinedPath(trimRight(name), "FILE", a);
    std::error_code ec;
    return logical(std::filesystem::is_regular_file(host, ec));
  });

  // ---- Arrays ----
  r.add("ARRAY", [](Evaluator& ev, Args a) { return makeArray(ev, a, 0); });
  r.add("AADD", [](Evaluator& ev, Args a) {
    if (!arg(a, 0).isArray()) ev.argError("AADD", a);
    if (a[0].arr()->size() >= Evaluator::kMaxArray) ev.argError("AADD", a, "Array too large");
    a[0].arr()->push_back(arg(a, 1));
    return arg(a, 1);
  });
  r.add("ASIZE", [](Evaluator& ev, Args a) {
    if (!arg(a, 0).isArray()) ev.argError("ASIZE", a);
    const long long n = whole(num(ev, "ASIZE", a, 1));
    if (n < 0 || static_cast<std::size_t>(n) > Evaluator::kMaxArray) ev.argError("ASIZE", a, "Array too large");
    a[0].arr()->resize(static_cast<std::size_t>(n));
    return a[0];
  });
  r.add("ATAIL", [](Evaluator& ev, Args a) {
    if (!arg(a, 0).isArray()) ev.argError("ATAIL", a);
    return a[0].arr()->empty() ? Value() : a[0].arr()->back();
  });
  r.add("ACLONE", [](Evaluator& ev, Args a) {
    if (!arg(a, 0).isArray()) ev.argError("ACLONE", a);
    return cloneValue(a[0]);
  });
  r.add("AFILL", [](Evaluator& ev, Args a) {
    if (!arg(a, 0).isArray()) ev.argError("AFILL", a);
    Array& arr = *a[0].arr();
    std::size_t from, to;
    range(a, arr.size(), 2, from, to);
    for (std::size_t i = from; i < to; ++i) arr[i] = arg(a, 1);
    return a[0];
  });
  r.add("ADEL", [](Evaluator& ev, Args a) {
    if (!arg(a, 0).isArray()) ev.argError("ADEL", a);
    Array& arr = *a[0].arr();
    const long long p = whole(num(ev, "ADEL", a, 1));
    if (p >= 1 && static_cast<std::size_t>(p) <= arr.size()) {
      arr.erase(arr.begin() + (p - 1));
      arr.emplace_back();
    }
    return a[0];
  });
  r.add("AINS", [](Evaluator& ev, Args a) {
    if (!arg(a, 0).isArray()) ev.argError("AINS", a);
    Array& arr = *a[0].arr();
    const long long p = whole(num(ev, "AINS", a, 1));
    if (p >= 1 && static_cast<std::size_t>(p) <= arr.size()) {
      arr.insert(arr.begin() + (p - 1), Value());
      arr.pop_back();
    }
    return a[0];
  });
  r.add("ASCAN", [](Evaluator& ev, Args a) {
    if (!arg(a, 0).isArray()) ev.argError("ASCAN", a);
    const ArrayPtr arr = a[0].arr();  // keeps it alive if a block shrinks it
    const Value target = arg(a, 1);
    std::size_t from, to;
    range(a, arr->size(), 2, from, to);
    for (std::size_t i = from; i < to && i < arr->size(); ++i) {
      const Value e = (*arr)[i];
      bool hit;
      if (target.isBlock()) {
        const Value r = ev.callBlock(target, &e, 1);
        hit = r.isLogical() && r.log();
      } else if (e.type() != target.type()) {
        hit = false;
      } else {
        hit = expr::applyBinary(ev, expr::Op::Eq, e, target).log();
      }
      if (hit) return integer(static_cast<long long>(i) + 1);
    }
    return integer(0);
  });
  r.add("AEVAL", [](Evaluator& ev, Args a) {
    if (!arg(a, 0).isArray() || !arg(a, 1).isBlock()) ev.argError("AEVAL", a);
    const ArrayPtr arr = a[0].arr();
    std::size_t from, to;
    range(a, arr->size(), 2, from, to);
    for (std::size_t i = from; i < to && i < arr->size(); ++i) {
      const Value args[] = {(*arr)[i], integer(static_cast<long long>(i) + 1)};
      ev.callBlock(a[1], args, 2);
    }
    return a[0];
  });
  r.add("ASORT", [](Evaluator& ev, Args a) {
    if (!arg(a, 0).isArray()) ev.argError("ASORT", a);
    Array copy = *a[0].arr();
    std::size_t from, to;
    range(a, copy.size(), 1, from, to);
    const Value block = arg(a, 3);
    // Sorted on a copy with a merge sort, so a block that is not a proper
    // ordering can give a strange order but never a broken array.
    if (block.isBlock()) {
      std::stable_sort(copy.begin() + static_cast<long>(from), copy.begin() + static_cast<long>(to),
                       [&](const Value& x, const Value& y) {
                         const Value args[] = {x, y};
                         const Value r = ev.callBlock(block, args, 2);
                         return r.isLogical() && r.log();
                       });
    } else {
      std::stable_sort(copy.begin() + static_cast<long>(from), copy.begin() + static_cast<long>(to), lessForSort);
    }
    *a[0].arr() = std::move(copy);
    return a[0];
  });

  // ---- Tables (current work area) ----
  r.add("EOF", [](Evaluator& ev, Args) { auto* d = data(ev); return logical(!d || d->eof(d->currentArea())); });
  r.add("BOF", [](Evaluator& ev, Args) { auto* d = data(ev); return logical(!d || d->bof(d->currentArea())); });
  r.add("FOUND", [](Evaluator& ev, Args) { auto* d = data(ev); return logical(d && d->found(d->currentArea())); });
  r.add("DELETED", [](Evaluator& ev, Args) { auto* d = data(ev); return logical(d && d->deleted(d->currentArea())); });
  r.add("RECNO", [](Evaluator& ev, Args) { auto* d = data(ev); return integer(d ? d->recNo(d->currentArea()) : 0); });
  for (const char* name : {"RECCOUNT", "LASTREC"})
    r.add(name, [](Evaluator& ev, Args) { auto* d = data(ev); return integer(d ? d->recCount(d->currentArea()) : 0); });
  r.add("FCOUNT", [](Evaluator& ev, Args) { auto* d = data(ev); return integer(d ? d->fieldCount(d->currentArea()) : 0); });
  for (const char* name : {"FIELDNAME", "FIELD"})
    r.add(name, [](Evaluator& ev, Args a) {
      auto* d = data(ev);
      const long long i = whole(arg(a, 0).numberOr(0));
      if (!d || i < 1 || i > d->fieldCount(d->currentArea())) return Value("");
      return Value(d->fieldName(d->currentArea(), static_cast<int>(i - 1)));
    });
  r.add("FIELDPOS", [](Evaluator& ev, Args a) {
    auto* d = data(ev);
    const std::string& name = text(ev, "FIELDPOS", a, 0);
    return integer(d ? d->fieldIndex(d->currentArea(), trimRight(name)) + 1 : 0);
  });
  r.add("FIELDGET", [](Evaluator& ev, Args a) {
    auto* d = data(ev);
    const long long i = whole(num(ev, "FIELDGET", a, 0));
    if (!d || i < 1 || i > d->fieldCount(d->currentArea())) return Value();
    FieldValue f;
    if (!d->getField(d->currentArea(), static_cast<int>(i - 1), f)) return Value();
    return valueOfField(f);
  });
  r.add("FIELDPUT", [](Evaluator& ev, Args a) {
    ev.refuseInTemplate("FIELDPUT", a);
    auto* d = data(ev);
    const long long i = whole(num(ev, "FIELDPUT", a, 0));
    if (!d || i < 1 || i > d->fieldCount(d->currentArea())) return Value();
    if (!d->putField(d->currentArea(), static_cast<int>(i - 1), fieldOfValue(arg(a, 1)))) return Value();
    return arg(a, 1);
  });
  for (const char* name : {"RLOCK", "LOCK"})
    r.add(name, [name](Evaluator& ev, Args a) {
      ev.refuseInTemplate(name, a);
      auto* d = data(ev);
      return logical(d && d->rlock(d->currentArea()));
    });
  r.add("FLOCK", [](Evaluator& ev, Args a) {
    ev.refuseInTemplate("FLOCK", a);
    auto* d = data(ev);
    return logical(d && d->flock(d->currentArea()));
  });
  r.add("DBUNLOCK", [](Evaluator& ev, Args) {
    if (auto* d = data(ev)) d->unlock(d->currentArea());
    return Value();
  });
  r.add("SELECT", [](Evaluator& ev, Args a) {
    DataSource* d = ev.data();
    if (!d) return integer(0);
    if (arg(a, 0).isChar()) return integer(d->areaOf(trimRight(a[0].str())));
    return integer(d->currentArea());
  });
  r.add("ALIAS", [](Evaluator& ev, Args a) {
    DataSource* d = ev.data();
    if (!d) return Value("");
    const int area = given(a, 0) ? static_cast<int>(std::clamp(whole(num(ev, "ALIAS", a, 0)), 0LL, 65535LL)) : d->currentArea();
    return Value(area > 0 ? d->aliasOf(area) : std::string());
  });
  r.add("DBSELECTAREA", [](Evaluator& ev, Args a) {
    DataSource* d = ev.data();
    if (!d) return Value();
    int area = 0;
    if (arg(a, 0).isChar()) area = d->areaOf(trimRight(a[0].str()));
    else if (arg(a, 0).isNum()) area = static_cast<int>(std::clamp(whole(a[0].n()), 0LL, 65535LL));
    if (area <= 0) ev.argError("DBSELECTAREA", a, "Alias does not exist");
    d->select(area);
    return Value();
  });
  r.add("DBGOTOP", [](Evaluator& ev, Args) { if (auto* d = data(ev)) d->goTop(d->currentArea()); return Value(); });
  r.add("DBGOBOTTOM", [](Evaluator& ev, Args) { if (auto* d = data(ev)) d->goBottom(d->currentArea()); return Value(); });
  r.add("DBGOTO", [](Evaluator& ev, Args a) {
    const long long n = whole(num(ev, "DBGOTO", a, 0));
    if (auto* d = data(ev)) d->goTo(d->currentArea(), static_cast<long>(std::clamp(n, -1LL, 2000000000LL)));
    return Value();
  });
  r.add("DBSKIP", [](Evaluator& ev, Args a) {
    const long long n = given(a, 0) ? whole(num(ev, "DBSKIP", a, 0)) : 1;
    if (auto* d = data(ev)) d->skip(d->currentArea(), static_cast<long>(std::clamp(n, -2000000000LL, 2000000000LL)));
    return Value();
  });
  r.add("DBSEEK", [](Evaluator& ev, Args a) {
    auto* d = data(ev);
    if (!d) return logical(false);
    const FieldValue key = fieldOfValue(arg(a, 0));
    if (key.type == 'U') ev.argError("DBSEEK", a);
    return logical(d->seek(d->currentArea(), key, arg(a, 1).logicalOr(false)));
  });
}

namespace {

// TYPE(): the type letter of what the text evaluates to, without any fault
// reaching the handler: "U" for an unknown name, "UE" for a syntax error,
// "UI" for an unknown function.
class QuietHandler : public FaultHandler {
 public:
  FaultAnswer handle(const FaultRecord& f) override {
    last = f.genCode;
    return FaultAnswer::Default;
  }
  int last = 0;
};

std::string typeOfText(Evaluator& ev, const std::string& textToTest) {
  if (ev.depth >= Evaluator::kMaxDepth || ev.stackExhausted()) return "U";
  std::string error;
  auto e = Expression::parse(textToTest, &error);
  if (!e) return "UE";
  QuietHandler quiet;
  Evaluator sub(ev.vars(), ev.functions(), quiet, ev.data());
  sub.setClock(&ev.clock());
  sub.setMessages(ev.messages());
  sub.setDateFormat(ev.dateFormat());
  sub.setDecimals(ev.decimals());
  sub.depth = ev.depth + 1;
  sub.stackBase = ev.stackBase;
  // The text's work counts against the outer evaluation's steps and time.
  sub.continueBudgetOf(ev);
  sub.setPathPolicy(ev.pathPolicy());
  std::optional<Evaluator::ReadOnlyScope> readOnly;
  if (ev.readOnly()) readOnly.emplace(sub);
  const EvalResult r = sub.run(*e);
  ev.steps = sub.steps;
  ev.countStep();
  if (!r) return quiet.last == gencode::NoFunc ? "UI" : "U";
  return std::string(1, r.value.typeLetter());
}

}  // namespace

}  // namespace wb
