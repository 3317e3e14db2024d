#pragma once
// The functions that menu entries and tool-bar buttons lead to, by name
// ("TRPROC", "POPCODE", "FGBACKUP"...). The screens register themselves here
// when the program is put together; an entry whose function is not
// registered tells the user plainly that it is not available. Each call runs
// under a call-stack frame named after the function, with its arguments, so
// that an error inside a screen shows the screen's entry in the error log.
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "data/callstack.h"

namespace wb {

using EntryArg = std::variant<double, std::string>;
using EntryArgs = std::vector<EntryArg>;
using EntryFunction = std::function<void(const EntryArgs&)>;

class EntryRegistry {
 public:
  // Registers (or replaces) the function behind `name`.
  void add(std::string name, EntryFunction fn);
  bool has(const std::string& name) const;
  // Calls the function; false when nothing is registered under `name`.
  bool call(const std::string& name, const EntryArgs& args) const;
  std::vector<std::string> names() const;

  // The call stack the calls push their frames on; none: no frames.
  void setCallStack(CallStack* stack) { stack_ = stack; }

 private:
  std::map<std::string, EntryFunction, std::less<>> fns_;
  CallStack* stack_ = nullptr;
};

// Readable form of a call, e.g. TRPROC(1, 3) or POPCODE(1, 5, "").
std::string describeCall(const std::string& name, const EntryArgs& args);

}  // namespace wb
