/*
 * Stores values in a MemVars store as public variables. The getters give nothing when a name is
 * missing or holds another kind of value, so a numeric variable read with text() comes back empty.
 * Numbers keep their decimals in both directions.
 */
#pragma once
// The settings and label code writes public variables through VarSink; this
// puts them in the runtime's variable store.
#include "data/expr/memvars.h"
#include "shell/var_sink.h"

namespace wb {

class MemVarsSink final : public VarSink {
 public:
  explicit MemVarsSink(MemVars& vars) : vars_(vars) {}
  void setText(std::string_view name, std::string value) override { vars_.declarePublic(name, Value(std::move(value))); }
  void setNumber(std::string_view name, double value, int decimals) override {
    vars_.declarePublic(name, Value::number(value, decimals));
  }
  // Callers such as MainWindow use value_or, so a missing variable and a variable of the wrong
  // type are treated alike.
  std::optional<std::string> text(std::string_view name) const override {
    const Value* v = vars_.find(name);
    if (!v || !v->isChar()) return std::nullopt;
    return v->str();
  }
  std::optional<NumberVar> number(std::string_view name) const override {
    const Value* v = vars_.find(name);
    if (!v || !v->isNum()) return std::nullopt;
    return NumberVar{v->num().value, v->num().decimals};
  }
  void setObject(std::string_view name, ObjectPtr object) override { vars_.declarePublic(name, Value(std::move(object))); }
  ObjectPtr object(std::string_view name) const override {
    const Value* v = vars_.find(name);
    return v && v->isObject() ? v->object() : nullptr;
  }

 private:
  MemVars& vars_;
};

}  // namespace wb
