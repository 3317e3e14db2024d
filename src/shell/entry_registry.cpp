/*
 * A name maps to a function, and a registered empty function counts as absent. When a call stack
 * is set, each call runs inside a frame named after the function, holding its arguments as numbers
 * ('N') or texts ('C').
 */
#include "shell/entry_registry.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace wb {

namespace {
// Whole numbers print without decimals, so 3.0 becomes "3". Others use %g with six significant
// digits, so 2.5 becomes "2.5".
std::string numberText(double d) {
  char buf[32];
  if (std::floor(d) == d) std::snprintf(buf, sizeof buf, "%.0f", d);
  else std::snprintf(buf, sizeof buf, "%g", d);
  return buf;
}
}  // namespace

void EntryRegistry::add(std::string name, EntryFunction fn) { fns_[std::move(name)] = std::move(fn); }

bool EntryRegistry::has(const std::string& name) const {
  auto it = fns_.find(name);
  return it != fns_.end() && it->second;
}

bool EntryRegistry::call(const std::string& name, const EntryArgs& args) const {
  auto it = fns_.find(name);
  if (it == fns_.end() || !it->second) return false;
  // The frame lives until call returns, so the function runs inside it.
  std::optional<CallGuard> frame;
  if (stack_) {
    frame.emplace(*stack_, name, std::source_location::current());
    for (const EntryArg& a : args) {
      if (const double* d = std::get_if<double>(&a))
        frame->param(FaultArg{'N', numberText(*d), 0});
      else
        frame->param(FaultArg{'C', std::get<std::string>(a), 0});
    }
  }
  it->second(args);
  return true;
}

std::vector<std::string> EntryRegistry::names() const {
  std::vector<std::string> out;
  // The names come out in the map's sorted order, not in the order they were added.
  for (auto& [n, fn] : fns_) out.push_back(n);
  return out;
}

std::string describeCall(const std::string& name, const EntryArgs& args) {
  std::string out = name + "(";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    if (auto* d = std::get_if<double>(&args[i])) {
      out += numberText(*d);
    } else {
      out += "\"" + std::get<std::string>(args[i]) + "\"";
    }
  }
  return out + ")";
}

}  // namespace wb
