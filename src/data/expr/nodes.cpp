// The nodes of an expression other than operators and code blocks: array
// literals and lists, names (a field of the current area, else a variable),
// memory variables, fields with and without an alias, alias expressions,
// macros, function calls, IIF, array indexing and assignment. A fault a node
// raises may be retried by the fault handler: each node's work is redone
// whole, never half.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/expr/ast.h"
#include "data/expr/evaluator.h"
#include "data/expr/format.h"
#include "data/expr/unwind.h"
#include "data/dbf/paths.h"

namespace wb {

namespace expr {

// ---- Nodes ----

Value ArrayLit::eval(Evaluator& ev) const {
  // Items are evaluated left to right into a new array.
  Array arr;
  arr.reserve(items.size());
  for (const auto& n : items) arr.push_back(n->eval(ev));
  return Value::array(std::move(arr));
}

// Runs every item for its effect and yields the last value; an empty list yields a default Value.
Value ListExpr::eval(Evaluator& ev) const {
  Value last;
  for (const auto& n : items) last = n->eval(ev);
  return last;
}

namespace {
// Position of `name` in `area`, through the cache.
int cachedField(DataSource& ds, FieldCache& cache, int area, std::string_view name) {
  // The cached index is reused only while area, layout stamp and data source all match. A miss,
  // including -1 for an unknown field, is cached too, so a repeated lookup of a missing name does
  // not query the source again until one of the three changes.
  const std::uint64_t stamp = ds.layoutStamp();
  if (cache.area != area || cache.stamp != stamp || cache.source != &ds) {
    cache.index = ds.fieldIndex(area, name);
    cache.area = area;
    cache.stamp = stamp;
    cache.source = &ds;
  }
  return cache.index;
}

Value readField(Evaluator& ev, int area, int index) {
  FieldValue f;
  // A failed read aborts without raising a fault of its own.
  if (!ev.data()->getField(area, index, f)) throw AbortSignal{};
  return valueOfField(f);
}

void writeField(Evaluator& ev, int area, int index, const Value& v) {
  // In read-only mode the write is refused before the source is touched.
  if (ev.readOnly()) ev.refuseInTemplate("FIELD :=", std::span<const Value>(&v, 1));
  if (!ev.data()->putField(area, index, fieldOfValue(v))) throw AbortSignal{};
}

// raise may return when the fault is settled, so the throw still ends the evaluation.
[[noreturn]] void noVariable(Evaluator& ev, const std::string& name) {
  ev.raise(ev.baseFault(gencode::NoVar, basecode::NoVar, "Variable does not exist", name));
  throw AbortSignal{};
}
}  // namespace

// Returns -1 with area 0 when there is no data source or no current area, so a bare name falls
// back to the variables.
int Name::fieldIn(Evaluator& ev, int& area) const {
  DataSource* ds = ev.data();
  area = ds ? ds->currentArea() : 0;
  if (area <= 0) return -1;
  return cachedField(*ds, cache, area, name);
}

// A field of the current area wins over a memory variable of the same name.
Value Name::eval(Evaluator& ev) const {
  return retrying([&]() -> Value {
    int area = 0;
    const int idx = fieldIn(ev, area);
    if (idx >= 0) return readField(ev, area, idx);
    if (const Value* v = ev.vars().findKey(name)) return *v;
    noVariable(ev, name);
  });
}

Value MemvarRef::eval(Evaluator& ev) const {
  return retrying([&]() -> Value {
    if (const Value* v = ev.vars().findKey(name)) return *v;
    noVariable(ev, name);
  });
}

// The area comes from one of three forms: the current area, an alias expression or a fixed alias.
// A numeric alias value is clamped to [-1, 1e6] and then truncated. A text value has its trailing
// blanks trimmed, so "CUST  " finds CUST, and any other type gives 0. An area of 0 or below raises
// the alias fault, naming "ALIAS->FIELD", or only the field when there is no alias.
void FieldRef::resolve(Evaluator& ev, int& area, int& index) const {
  DataSource* ds = ev.data();
  if (current) {
    area = ds ? ds->currentArea() : 0;
  } else if (aliasExpr) {
    const Value a = aliasExpr->eval(ev);
    if (a.isNum()) area = static_cast<int>(std::clamp(a.n(), -1.0, 1e6));
    else if (a.isChar() && ds) {
      std::string s = a.str();
      while (!s.empty() && s.back() == ' ') s.pop_back();
      area = ds->areaOf(s);
    } else {
      area = 0;
    }
  } else {
    area = ds ? ds->areaOf(alias) : 0;
  }
  if (area <= 0 || !ds) {
    ev.raise(ev.baseFault(gencode::NoTable, basecode::NoAlias, "Alias does not exist",
                          alias.empty() ? field : alias + "->" + field));
    throw AbortSignal{};
  }
  index = cachedField(*ds, cache, area, field);
  // An unknown field is reported as a missing variable, named with the area's alias, or with
  // "FIELD" when the area has none.
  if (index < 0) {
    const std::string a = ds->aliasOf(area);
    noVariable(ev, (a.empty() ? std::string("FIELD") : a) + "->" + field);
  }
}

Value FieldRef::eval(Evaluator& ev) const {
  return retrying([&]() -> Value {
    int area = 0, index = -1;
    resolve(ev, area, index);
    return readField(ev, area, index);
  });
}

Value AliasExpr::eval(Evaluator& ev) const {
  // Only the alias lookup runs inside retrying; its area travels as an integer Value and is read
  // back with n().
  const int area = retrying([&]() -> Value {
                     DataSource* ds = ev.data();
                     const int a = ds ? ds->areaOf(alias) : 0;
                     if (a <= 0) {
                       ev.raise(ev.baseFault(gencode::NoTable, basecode::NoAlias, "Alias does not exist", alias));
                       throw AbortSignal{};
                     }
                     return Value::integer(a);
                   }).n();
  // ev.data() is non-null here, because a positive area can only come from a source.
  DataSource& ds = *ev.data();
  const int previous = ds.currentArea();
  ds.select(static_cast<int>(area));
  // Back reselects the previous area when inner finishes or throws; a previous area of 0 or below
  // is not reselected.
  struct Back {
    DataSource& ds;
    int area;
    ~Back() {
      if (area > 0) ds.select(area);
    }
  } back{ds, previous};
  return inner->eval(ev);
}

Value Macro::eval(Evaluator& ev) const {
  return retrying([&]() -> Value {
    const Value text = source->eval(ev);
    // The macro text must be character; evalNested then evaluates it.
    if (!text.isChar()) ev.argError("&", std::span<const Value>(&text, 1));
    return ev.evalNested(text.str());
  });
}

Value Call::eval(Evaluator& ev) const {
  return retrying([&]() -> Value {
    ev.countStep();
    // The entry is cached together with the registry it came from, and it is looked up again
    // whenever evaluation uses a different registry.
    if (!entry || entryFrom != &ev.functions()) {
      entry = ev.functions().find(name);
      entryFrom = &ev.functions();
    }
    if (!entry) {
      ev.raise(ev.baseFault(gencode::NoFunc, basecode::NoFunc, "Undefined function", name));
      throw AbortSignal{};
    }
    const std::size_t n = args.size();
    // Up to four arguments live in a local buffer and more go in a vector; an omitted argument (a
    // null node) stays a default Value.
    if (n <= 4) {
      Value buf[4];
      for (std::size_t i = 0; i < n; ++i)
        if (args[i]) buf[i] = args[i]->eval(ev);
      return entry->fn(ev, Args(buf, n));
    }
    std::vector<Value> buf(n);
    for (std::size_t i = 0; i < n; ++i)
      if (args[i]) buf[i] = args[i]->eval(ev);
    return entry->fn(ev, Args(buf.data(), n));
  });
}

Value Iif::eval(Evaluator& ev) const {
  return retrying([&]() -> Value {
    // Only the chosen branch is evaluated, and a missing branch yields a default Value.
    const Value c = cond->eval(ev);
    if (!c.isLogical()) ev.argError("IIF", std::span<const Value>(&c, 1));
    const NodePtr& pick = c.log() ? a : b;
    return pick ? pick->eval(ev) : Value();
  });
}

namespace {
// 1-based array position, raising a bound error.
std::size_t arrayPos(Evaluator& ev, const Value& base, const Value& index) {
  // Positions are 1-based. The range test is written negated so that a NaN index fails it. With
  // three elements, 3.7 passes because it is below 4 and truncates to position 2, while 0.5 and 4
  // raise the bound fault.
  if (!base.isArray() || !index.isNum()) {
    const Value args[] = {base, index};
    ev.argError("array access", args);
  }
  const double i = index.n();
  if (!(i >= 1 && i < static_cast<double>(base.arr()->size()) + 1)) {
    const Value args[] = {base, index};
    ev.raise(ev.baseFault(gencode::Bound, basecode::Bound, "Bound error", "array access", args));
    throw AbortSignal{};
  }
  return static_cast<std::size_t>(i) - 1;
}
}  // namespace

Value Index::eval(Evaluator& ev) const {
  return retrying([&]() -> Value {
    const Value b = base->eval(ev);
    const Value i = index->eval(ev);
    const std::size_t pos = arrayPos(ev, b, i);
    return (*b.arr())[pos];
  });
}

// The right side is evaluated first. For a compound form the target is then read and combined
// through applyBinary, so in "x += 1" an undefined x faults only after the 1 is computed.
Value Assign::eval(Evaluator& ev) const {
  return retrying([&]() -> Value {
    Value v = value->eval(ev);
    if (compound) v = applyBinary(ev, op, target->eval(ev), std::move(v));
    // The target's node type picks the store. A bare name writes the current area's field when it
    // has one, or else the variable, which set creates when it is missing.
    if (auto* n = dynamic_cast<const Name*>(target.get())) {
      int area = 0;
      const int idx = n->fieldIn(ev, area);
      if (idx >= 0) writeField(ev, area, idx, v);
      else ev.vars().set(n->name, v);
    } else if (auto* m = dynamic_cast<const MemvarRef*>(target.get())) {
      ev.vars().set(m->name, v);
    } else if (auto* f = dynamic_cast<const FieldRef*>(target.get())) {
      int area = 0, idx = -1;
      f->resolve(ev, area, idx);
      writeField(ev, area, idx, v);
    } else if (auto* p = dynamic_cast<const ParamRef*>(target.get())) {
      if (Value* s = p->slot(ev)) *s = v;
    } else if (auto* ix = dynamic_cast<const Index*>(target.get())) {
      // Base and index are evaluated again here, and the element is written through the array
      // pointer the base holds.
      const Value b = ix->base->eval(ev);
      const Value i = ix->index->eval(ev);
      const std::size_t pos = arrayPos(ev, b, i);
      (*b.arr())[pos] = v;
    }
    return v;
  });
}

}  // namespace expr

}  // namespace wb
