/*
 * Each name maps to a stack of slots ordered by level: publics are at level 0 and privates at
 * their frame number, and every lookup sees the last slot. frames_ lists, for each pushed frame,
 * the names that got a slot at that level, so popFrame and release can remove exactly those slots.
 * Names become keys through key() once; findKey skips that step for callers already holding a key.
 */
#include "data/expr/memvars.h"

#include <algorithm>

namespace wb {

// Only ASCII a to z are changed; every other byte, including non-ASCII ones, stays as it is.
std::string MemVars::key(std::string_view name) {
  std::string k(name);
  for (char& c : k)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return k;
}

MemVars::Slot* MemVars::visible(std::string_view upperName) {
  auto it = vars_.find(upperName);
  if (it == vars_.end() || it->second.empty()) return nullptr;
  return &it->second.back();
}

const MemVars::Slot* MemVars::visible(std::string_view upperName) const {
  auto it = vars_.find(upperName);
  if (it == vars_.end() || it->second.empty()) return nullptr;
  return &it->second.back();
}

// Finds the first slot whose level is at least the target. An equal level is reused, and
// overwritten unless keepExisting. Otherwise the new slot is inserted there, so levels [0,2] plus
// a level-1 declaration give [0,1,2] and the level-2 private stays visible. The level must not
// exceed frames_.size(), since frames_[level - 1] is indexed without a check.
void MemVars::declareAt(std::size_t level, std::string_view name, Value value, bool keepExisting) {
  const std::string k = key(name);
  auto& stack = vars_[k];
  // Slots stay ordered by level; the visible one is the last.
  auto pos = std::find_if(stack.begin(), stack.end(), [&](const Slot& s) { return s.level >= level; });
  if (pos != stack.end() && pos->level == level) {
    if (!keepExisting) pos->value = std::move(value);
    return;
  }
  stack.insert(pos, Slot{level, std::move(value)});
  if (level > 0) frames_[level - 1].push_back(k);
}

// keepExisting is true, so an existing public keeps its value and only a new one starts as .F.
void MemVars::declarePublic(std::string_view name) { declareAt(0, name, Value::logical(false), true); }

void MemVars::declarePublic(std::string_view name, Value value) { declareAt(0, name, std::move(value), false); }

void MemVars::declarePrivate(std::string_view name, Value value) {
  declareAt(frames_.size(), name, std::move(value), false);
}

void MemVars::pushFrame() { frames_.emplace_back(); }

// level is taken before the pop. Only slots of that level are erased, and a name whose stack
// empties leaves the map, so names() no longer lists it.
void MemVars::popFrame() {
  if (frames_.empty()) return;
  const std::size_t level = frames_.size();
  for (const std::string& k : frames_.back()) {
    auto it = vars_.find(k);
    if (it == vars_.end()) continue;
    auto& stack = it->second;
    stack.erase(std::remove_if(stack.begin(), stack.end(), [&](const Slot& s) { return s.level == level; }),
                stack.end());
    if (stack.empty()) vars_.erase(it);
  }
  frames_.pop_back();
}

const Value* MemVars::findKey(std::string_view upperName) const {
  const Slot* s = visible(upperName);
  return s ? &s->value : nullptr;
}

Value* MemVars::findKey(std::string_view upperName) {
  Slot* s = visible(upperName);
  return s ? &s->value : nullptr;
}

const Value* MemVars::find(std::string_view name) const { return findKey(key(name)); }

Value* MemVars::find(std::string_view name) { return findKey(key(name)); }

Value MemVars::get(std::string_view name) const {
  const Value* v = find(name);
  return v ? *v : Value();
}

// Overwrites whichever slot is visible, public or private; only a missing name is declared, at the
// top frame's level.
void MemVars::set(std::string_view name, Value value) {
  if (Value* v = find(name)) {
    *v = std::move(value);
    return;
  }
  declareAt(frames_.size(), name, std::move(value), false);
}

// Removes only the visible slot, so an older slot of the same name becomes visible again. Its name
// also leaves the frame list, so popFrame does not look for it.
bool MemVars::release(std::string_view name) {
  auto it = vars_.find(key(name));
  if (it == vars_.end() || it->second.empty()) return false;
  const std::size_t level = it->second.back().level;
  it->second.pop_back();
  if (level > 0) {
    auto& names = frames_[level - 1];
    auto n = std::find(names.begin(), names.end(), it->first);
    if (n != names.end()) names.erase(n);
  }
  if (it->second.empty()) vars_.erase(it);
  return true;
}

std::string MemVars::text(std::string_view name, std::string_view fallback) const {
  const Value* v = find(name);
  return v && v->isChar() ? v->str() : std::string(fallback);
}

double MemVars::number(std::string_view name, double fallback) const {
  const Value* v = find(name);
  return v && v->isNum() ? v->n() : fallback;
}

bool MemVars::logical(std::string_view name, bool fallback) const {
  const Value* v = find(name);
  return v && v->isLogical() ? v->log() : fallback;
}

// Sorted, since the order of the unordered map is unspecified.
std::vector<std::string> MemVars::names() const {
  std::vector<std::string> out;
  for (const auto& [k, stack] : vars_)
    if (!stack.empty()) out.push_back(k);
  std::sort(out.begin(), out.end());
  return out;
}

// Frame k is frames_[k - 1]. declareAt keeps at most one slot per level for a name, so each listed
// name adds at most one value.
std::vector<Value> MemVars::privatesAt(std::size_t level) const {
  std::vector<Value> out;
  if (level == 0 || level > frames_.size()) return out;
  for (const std::string& k : frames_[level - 1]) {
    auto it = vars_.find(k);
    if (it == vars_.end()) continue;
    for (const Slot& slot : it->second)
      if (slot.level == level) out.push_back(slot.value);
  }
  return out;
}

}  // namespace wb
