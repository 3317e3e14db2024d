/*
 * Keeps variables in a name-ordered map; every setter overwrites the other kinds of value, so each
 * getter answers only for the type set last.
 */
#include "shell/var_sink.h"

namespace wb {

void MapVars::setText(std::string_view name, std::string value) {
  Var& v = vars_[std::string(name)];
  v.isNumber = false;
  v.text = std::move(value);
  v.number = {};
  v.object.reset();
}

void MapVars::setNumber(std::string_view name, double value, int decimals) {
  Var& v = vars_[std::string(name)];
  v.isNumber = true;
  v.text.clear();
  v.number = {value, decimals};
  v.object.reset();
}

std::optional<std::string> MapVars::text(std::string_view name) const {
  // The transparent comparator lets a string_view search without building a string.
  auto it = vars_.find(name);
  // Without the object check an object variable would read as empty text, since setObject leaves
  // isNumber false.
  if (it == vars_.end() || it->second.isNumber || it->second.object) return std::nullopt;
  return it->second.text;
}

std::optional<NumberVar> MapVars::number(std::string_view name) const {
  auto it = vars_.find(name);
  if (it == vars_.end() || !it->second.isNumber || it->second.object) return std::nullopt;
  return it->second.number;
}

void MapVars::setObject(std::string_view name, ObjectPtr object) {
  Var& v = vars_[std::string(name)];
  v = Var{};
  v.object = std::move(object);
}

ObjectPtr MapVars::object(std::string_view name) const {
  auto it = vars_.find(name);
  return it == vars_.end() ? nullptr : it->second.object;
}

}  // namespace wb
