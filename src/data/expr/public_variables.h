#pragma once
// Public variables that a dialog creates when it opens and releases when it
// has closed, so formulas and templates can read its state meanwhile. A name
// that already existed when the dialog opened gets its old value back
// instead of being released, so a dialog opened over another one that uses
// the same names leaves the outer one's variables intact.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/expr/memvars.h"

namespace wb {

class PublicVariables {
 public:
  PublicVariables(MemVars& vars, std::vector<std::pair<std::string, Value>> initial) : vars_(vars) {
    for (auto& [name, value] : initial) {
      const Value* old = vars_.find(name);
      saved_.push_back({name, old ? std::optional<Value>(*old) : std::nullopt});
      vars_.declarePublic(name, std::move(value));
    }
  }
  ~PublicVariables() { release(); }
  PublicVariables(const PublicVariables&) = delete;
  PublicVariables& operator=(const PublicVariables&) = delete;

  // Writes one of the dialog's variables; nothing once they are released.
  void set(std::string_view name, Value value) {
    if (!released_) vars_.declarePublic(name, std::move(value));
  }

  // Releases every variable (or puts back its old value). Safe to repeat.
  void release() {
    if (released_) return;
    released_ = true;
    for (auto& [name, old] : saved_) {
      if (old) vars_.declarePublic(name, std::move(*old));
      else vars_.release(name);
    }
  }
  bool released() const { return released_; }

 private:
  struct Saved {
    std::string name;
    std::optional<Value> old;
  };
  MemVars& vars_;
  std::vector<Saved> saved_;
  bool released_ = false;
};

}  // namespace wb
