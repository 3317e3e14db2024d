#pragma once
// The function registry of expressions. The evaluator's own functions are
// registered by registerStandardFunctions(); later layers add theirs (OPEN,
// CONSEC, ...) with add(). Names are matched without regard to case; the
// reserved run-time names may also be called by any beginning of at least
// four letters ("tran" for TRANSFORM, "subs" for SUBSTR).
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/expr/value.h"

namespace wb {

class Evaluator;

// Arguments as evaluated; missing trailing arguments are simply absent, an
// empty argument in the middle ("f(a,,c)") is NIL.
using Args = std::span<Value>;
using NativeFunction = std::function<Value(Evaluator&, Args)>;

struct FunctionEntry {
  std::string name;  // upper case
  NativeFunction fn;
};

class FunctionRegistry {
 public:
  FunctionRegistry();
  // Adds or replaces a function. Entries never move, so compiled
  // expressions may keep pointers to them.
  void add(std::string_view name, NativeFunction fn);
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // Exact name first; then, for four letters or more, the first reserved name
  // that begins with it.
  const FunctionEntry* find(std::string_view name) const;
  // The reserved names that may be abbreviated.
  static const std::vector<std::string_view>& reservedNames();

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Eq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
  };
  std::unordered_map<std::string, std::unique_ptr<FunctionEntry>, Hash, Eq> entries_;
};

// The run-time functions for texts, numbers, dates, arrays, blocks and tables.
void registerStandardFunctions(FunctionRegistry& registry);

}  // namespace wb
