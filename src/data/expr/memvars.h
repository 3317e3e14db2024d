#pragma once
// The memory-variable store: public variables that live for the whole run and
// private frames that a screen pushes on entry and pops on exit. A private
// hides a public or an older private of the same name while its frame lives.
// Names are compared in full without regard to ASCII case.
//
// Assigning to a name that is not declared creates it as a private of the
// current (top) frame, as dBase does; with no frame pushed it becomes public.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/expr/value.h"

namespace wb {

class MemVars {
 public:
  // Upper-case ASCII copy of a name: the key the store uses.
  static std::string key(std::string_view name);

  // PUBLIC: a new public starts as .F. unless a value is given; declaring an
  // existing public keeps it, setting it only when a value is given.
  void declarePublic(std::string_view name);
  void declarePublic(std::string_view name, Value value);
  // PRIVATE in the top frame (public when no frame is pushed). A new private
  // starts as NIL unless given a value.
  void declarePrivate(std::string_view name, Value value = {});

  // Private frames. popFrame releases every private of the top frame.
  void pushFrame();
  void popFrame();
  std::size_t frameDepth() const { return frames_.size(); }

  bool exists(std::string_view name) const { return find(name) != nullptr; }
  // The visible variable, or nullptr. Pointers stay valid until the next
  // declaration, release or frame pop.
  const Value* find(std::string_view name) const;
  Value* find(std::string_view name);
  // Same, for a name already in key() form (the evaluator's fast path).
  const Value* findKey(std::string_view upperName) const;
  Value* findKey(std::string_view upperName);
  // NIL when missing.
  Value get(std::string_view name) const;
  // Assigns to the visible variable, or creates it (see the class comment).
  void set(std::string_view name, Value value);
  // Removes the visible variable; false when there was none.
  bool release(std::string_view name);

  // Typed readers for C++ callers: the fallback when missing or of another type.
  std::string text(std::string_view name, std::string_view fallback = {}) const;
  double number(std::string_view name, double fallback = 0) const;
  bool logical(std::string_view name, bool fallback = false) const;
  void setText(std::string_view name, std::string_view text) { set(name, Value(text)); }
  void setNumber(std::string_view name, double v, int decimals = 0) { set(name, Value::number(v, decimals)); }
  void setLogical(std::string_view name, bool b) { set(name, Value::logical(b)); }

  // Names of the visible variables, for diagnostics.
  std::vector<std::string> names() const;
  // The values of the privates of frame `level` (1 the outermost), in the
  // order they were declared; empty for a level that is not pushed.
  std::vector<Value> privatesAt(std::size_t level) const;

 private:
  struct Slot {
    std::size_t level;  // 0 = public; k = private of frame k
    Value value;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Eq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
  };
  using Map = std::unordered_map<std::string, std::vector<Slot>, Hash, Eq>;
  Slot* visible(std::string_view upperName);
  const Slot* visible(std::string_view upperName) const;
  void declareAt(std::size_t level, std::string_view name, Value value, bool keepExisting);

  Map vars_;
  std::vector<std::vector<std::string>> frames_;  // names declared in each frame
};

// Pushes a private frame for its lifetime.
class PrivateFrame {
 public:
  explicit PrivateFrame(MemVars& vars) : vars_(vars) { vars_.pushFrame(); }
  ~PrivateFrame() { vars_.popFrame(); }
  PrivateFrame(const PrivateFrame&) = delete;
  PrivateFrame& operator=(const PrivateFrame&) = delete;

 private:
  MemVars& vars_;
};

}  // namespace wb
