#pragma once
// What the run-time functions of expressions share: reading their arguments
// (a missing one is NIL; a wrong type raises the argument fault naming the
// function), trimming and case of texts, counts and whole numbers within
// bounds, array building and copying, and the table view. Each group of
// functions is registered by its own file; registerStandardFunctions
// (functions_std.cpp) registers them all.
#include <algorithm>
#include <cmath>
#include <string>

#include "data/dbf/paths.h"
#include "data/expr/ast.h"
#include "data/expr/evaluator.h"
#include "data/expr/format.h"
#include "data/expr/registry.h"

namespace wb::builtin {


inline const Value kNil;

inline const Value& arg(Args a, std::size_t i) { return i < a.size() ? a[i] : kNil; }
inline bool given(Args a, std::size_t i) { return i < a.size() && !a[i].isNil(); }

inline const std::string& text(Evaluator& ev, const char* fn, Args a, std::size_t i) {
  if (!arg(a, i).isChar()) ev.argError(fn, a);
  return a[i].str();
}

inline double num(Evaluator& ev, const char* fn, Args a, std::size_t i) {
  if (!arg(a, i).isNum()) ev.argError(fn, a);
  return a[i].n();
}

inline Date date(Evaluator& ev, const char* fn, Args a, std::size_t i) {
  if (!arg(a, i).isDate()) ev.argError(fn, a);
  return a[i].date();
}

// A count or position from a number: NaN gives 0, huge values are clamped so
// that the size checks catch them.
inline long long whole(double v) {
  if (!(v == v)) return 0;
  return static_cast<long long>(std::clamp(v, -1e15, 1e15));
}

inline std::size_t count(Evaluator& ev, const char* fn, double v) {
  const long long n = whole(v);
  if (n <= 0) return 0;
  ev.checkSize(static_cast<std::size_t>(n), fn);
  return static_cast<std::size_t>(n);
}

inline Value integer(long long n) { return Value::integer(n); }
inline Value logical(bool b) { return Value::logical(b); }

inline std::string trimRight(std::string s) {
  const auto end = s.find_last_not_of(' ');
  s.resize(end == std::string::npos ? 0 : end + 1);
  return s;
}

inline std::string trimLeft(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

inline std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

inline std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// PADx and the like accept any value: numbers as STR() without blanks, dates
// in the date format.
inline std::string asText(Evaluator& ev, const Value& v) {
  if (v.isChar()) return v.str();
  if (v.isNum() || v.isDate() || v.isLogical()) return valueText(v, ev.dateFormat());
  return {};
}

inline std::string pad(Evaluator& ev, const char* fn, Args a, char side) {
  const std::string s = asText(ev, arg(a, 0));
  const std::size_t n = count(ev, fn, num(ev, fn, a, 1));
  const char fill = given(a, 2) && a[2].isChar() && !a[2].str().empty() ? a[2].str()[0] : ' ';
  if (s.size() >= n) return side == 'L' ? s.substr(s.size() - n) : s.substr(0, n);
  const std::size_t extra = n - s.size();
  if (side == 'L') return std::string(extra, fill) + s;
  if (side == 'R') return s + std::string(extra, fill);
  return std::string(extra / 2, fill) + s + std::string(extra - extra / 2, fill);
}

inline const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
inline const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

inline DataSource* data(Evaluator& ev) {
  DataSource* ds = ev.data();
  return ds && ds->currentArea() > 0 ? ds : nullptr;
}

// Total order for ASORT without a block: by type, then by value.
inline bool lessForSort(const Value& a, const Value& b) {
  if (a.type() != b.type()) return a.type() < b.type();
  switch (a.type()) {
    case ValueType::Character: return a.str() < b.str();
    case ValueType::Numeric: return a.n() < b.n();
    case ValueType::Date: return a.date().day < b.date().day;
    case ValueType::Logical: return !a.log() && b.log();
    default: return false;
  }
}

inline Value cloneValue(const Value& v, int depth = 0) {
  if (!v.isArray() || depth > 64) return v;
  Array copy;
  copy.reserve(v.arr()->size());
  for (const Value& e : *v.arr()) copy.push_back(cloneValue(e, depth + 1));
  return Value::array(std::move(copy));
}

inline Value makeArray(Evaluator& ev, Args a, std::size_t dim) {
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
inline void range(Args a, std::size_t size, std::size_t si, std::size_t& from, std::size_t& to) {
  long long start = given(a, si) && a[si].isNum() ? whole(a[si].n()) : 1;
  if (start < 1) start = 1;
  from = static_cast<std::size_t>(std::min<long long>(start - 1, static_cast<long long>(size)));
  to = size;
  if (given(a, si + 1) && a[si + 1].isNum()) {
    const long long c = std::max(0LL, whole(a[si + 1].n()));
    to = std::min(size, from + static_cast<std::size_t>(std::min<long long>(c, static_cast<long long>(size))));
  }
}

// Texts: trimming, padding, case, searching and replacing, DESCEND.
void addTextFunctions(FunctionRegistry& r);
// Numbers, their texts, dates and times.
void addNumberAndDateFunctions(FunctionRegistry& r);
// Values, blocks, screen stubs and arrays; TYPE.
void addValueAndArrayFunctions(FunctionRegistry& r);
// The read-only view of the current work area.
void addTableFunctions(FunctionRegistry& r);

}  // namespace wb::builtin
