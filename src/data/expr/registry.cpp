/*
 * Keeps native functions in a map keyed by MemVars::key, one heap entry per name, so pointers to
 * entries stay valid as more are added. Lookup tries the exact key first and then, for keys of
 * four letters or more, the first reserved name that begins with it.
 */
#include "data/expr/registry.h"

#include "data/expr/memvars.h"

namespace wb {

FunctionRegistry::FunctionRegistry() = default;

const std::vector<std::string_view>& FunctionRegistry::reservedNames() {
  static const std::vector<std::string_view> names = {
      "AADD",     "ABS",      "ASC",      "AT",       "BOF",       "BREAK",  "CDOW",     "CHR",    "CMONTH",
      "COL",      "CTOD",     "DATE",     "DAY",      "DELETED",   "DEVPOS", "DOW",      "DTOC",   "DTOS",
      "EMPTY",    "EOF",      "EVAL",     "EXP",      "FCOUNT",    "FIELDNAME", "FILE",  "FLOCK",  "FOUND",
      "INKEY",    "INT",      "LASTREC",  "LEFT",     "LEN",       "LOCK",   "LOG",      "LOWER",  "LTRIM",
      "MAX",      "MIN",      "MONTH",    "PCOL",     "PCOUNT",    "PROW",   "QSELF",    "RECCOUNT", "RECNO",
      "REPLICATE", "RLOCK",   "ROUND",    "ROW",      "RTRIM",     "SECONDS", "SELECT",  "SETPOS", "SETPOSBS",
      "SPACE",    "SQRT",     "STR",      "SUBSTR",   "TIME",      "TRANSFORM", "TRIM",  "TYPE",   "UPPER",
      "VAL",      "VALTYPE",  "WORD",     "YEAR",
  };
  return names;
}

void FunctionRegistry::add(std::string_view name, NativeFunction fn) {
  const std::string k = MemVars::key(name);
  auto it = entries_.find(k);
  if (it != entries_.end()) {
    // Re-adding a name replaces only its function, so pointers already handed out keep pointing at
    // the same entry.
    it->second->fn = std::move(fn);
    return;
  }
  auto e = std::make_unique<FunctionEntry>();
  e->name = k;
  e->fn = std::move(fn);
  entries_.emplace(k, std::move(e));
}

const FunctionEntry* FunctionRegistry::find(std::string_view name) const {
  const std::string k = MemVars::key(name);
  if (auto it = entries_.find(k); it != entries_.end()) return it->second.get();
  // Keys shorter than four letters only ever match exactly.
  if (k.size() < 4) return nullptr;
  for (std::string_view r : reservedNames()) {
    // List order decides: "SETP" picks SETPOS, never SETPOSBS. If the first name that matches is
    // not registered, the result is nullptr without trying later names. An unregistered "SETPOS"
    // itself falls through to SETPOSBS.
    if (r.size() > k.size() && r.substr(0, k.size()) == k) {
      auto it = entries_.find(r);
      return it == entries_.end() ? nullptr : it->second.get();
    }
  }
  return nullptr;
}

}  // namespace wb
