#pragma once
// What the settings and label code needs of the variable store: public
// variables by name, holding either text (bytes) or a number with the
// decimals it shows with. The runtime's store is adapted to this; MapVars is
// a plain stand-alone store for tests and tools.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "data/expr/value.h"

namespace wb {

struct NumberVar {
  double value = 0;
  int decimals = 0;  // decimals shown when the number is turned into text
};

class VarSink {
 public:
  virtual ~VarSink() = default;
  // Creates the variable or replaces its value (and type).
  virtual void setText(std::string_view name, std::string value) = 0;
  virtual void setNumber(std::string_view name, double value, int decimals) = 0;
  // The value when the variable exists and has that type.
  virtual std::optional<std::string> text(std::string_view name) const = 0;
  virtual std::optional<NumberVar> number(std::string_view name) const = 0;
  // Object variables (fonts, the main window). A store that keeps no
  // objects ignores them.
  virtual void setObject(std::string_view name, ObjectPtr object) {}
  virtual ObjectPtr object(std::string_view name) const { return nullptr; }
};

class MapVars final : public VarSink {
 public:
  void setText(std::string_view name, std::string value) override;
  void setNumber(std::string_view name, double value, int decimals) override;
  std::optional<std::string> text(std::string_view name) const override;
  std::optional<NumberVar> number(std::string_view name) const override;
  void setObject(std::string_view name, ObjectPtr object) override;
  ObjectPtr object(std::string_view name) const override;

  bool has(std::string_view name) const { return vars_.find(name) != vars_.end(); }
  size_t size() const { return vars_.size(); }

 private:
  struct Var {
    bool isNumber = false;
    std::string text;
    NumberVar number;
    ObjectPtr object;
  };
  std::map<std::string, Var, std::less<>> vars_;
};

}  // namespace wb
