/*
 * Keeps the stack of call frames for fault reports and fills in each frame's parameters and
 * locals. push stores, with each frame, the private-variable store's depth when the call began.
 * From that, snapshot can give each frame, innermost first, the private variables created during
 * its call. CallGuard pushes a frame when constructed and pops down to its own level when
 * destroyed; its setters write into its own frame by index. Secret values keep only their type.
 */
#include "data/callstack.h"

#include <algorithm>
#include <utility>

namespace wb {

void CallStack::push(std::string function, std::string file, int line) {
  // With no depth hook, every frame's base is 0.
  const std::size_t base = privates_.depth ? privates_.depth() : 0;
  frames_.push_back(CallFrame{std::move(function), std::move(file), line, {}, {}, base});
}

void CallStack::pop() {
  if (!frames_.empty()) frames_.pop_back();
}

// Needs a non-empty stack.
CallFrame& CallStack::top() { return frames_.back(); }

// For example, with store depth 5, an outer frame A with base 1 and an inner frame B with base 3:
// B gets levels 4 and 5, then A gets levels 2 and 3. Level 1 belongs to no frame.
std::vector<CallFrame> CallStack::snapshot() const {
  std::vector<CallFrame> out(frames_.rbegin(), frames_.rend());
  // Without both hooks the frames come back with no private values.
  if (!privates_.depth || !privates_.values) return out;
  // out[i] is frames_[n - 1 - i]; its privates run up to the base of the
  // call made from it (for the innermost, up to the store's depth).
  std::size_t top = privates_.depth();
  for (CallFrame& f : out) {
    for (std::size_t level = f.privateBase + 1; level <= top; ++level)
      for (FaultArg& v : privates_.values(level)) f.locals.push_back(FrameValue{std::move(v), false});
    top = std::min(top, f.privateBase);
  }
  return out;
}

namespace {

FrameValue makeValue(FaultArg value, bool secret) {
  // A secret value keeps only its type; its text and number are emptied.
  if (secret) value = FaultArg{value.type, std::string(), 0};
  return FrameValue{std::move(value), secret};
}

// Slot numbers start at 1, and 0 is ignored. A number past the end grows the list: number 3 on an
// empty list makes three default slots and fills the third.
void setSlot(std::vector<FrameValue>& slots, std::size_t number, FaultArg value, bool secret) {
  if (number == 0) return;
  if (slots.size() < number) slots.resize(number);
  slots[number - 1] = makeValue(std::move(value), secret);
}

}  // namespace

// index_ is the depth before the push, which is this guard's frame index.
CallGuard::CallGuard(CallStack& stack, std::string function, std::string file, int line)
    : stack_(stack), index_(stack.depth()) {
  stack_.push(std::move(function), std::move(file), line);
}

namespace {
// Keeps what follows the last / or \; a null path gives "".
std::string fileNameOf(const char* path) {
  std::string p = path ? path : "";
  const std::size_t slash = p.find_last_of("/\\");
  return slash == std::string::npos ? p : p.substr(slash + 1);
}
}  // namespace

CallGuard::CallGuard(CallStack& stack, std::string function, std::source_location where)
    : CallGuard(stack, std::move(function), fileNameOf(where.file_name()), static_cast<int>(where.line())) {}

CallGuard::~CallGuard() {
  // A frame left above ours by a bare push goes too, so the stack stays in
  // step with the calls.
  while (stack_.depth() > index_) stack_.pop();
}

// Found by index, not as top(), so frames pushed above it do not redirect the setters.
CallFrame& CallGuard::frame() { return stack_.at(index_); }

CallGuard& CallGuard::line(int line) {
  frame().line = line;
  return *this;
}

CallGuard& CallGuard::param(FaultArg value) {
  frame().params.push_back(makeValue(std::move(value), false));
  return *this;
}

CallGuard& CallGuard::secretParam(char type) {
  frame().params.push_back(makeValue(FaultArg{type, {}, 0}, true));
  return *this;
}

CallGuard& CallGuard::local(FaultArg value) {
  frame().locals.push_back(makeValue(std::move(value), false));
  return *this;
}

CallGuard& CallGuard::secretLocal(char type) {
  frame().locals.push_back(makeValue(FaultArg{type, {}, 0}, true));
  return *this;
}

CallGuard& CallGuard::setParam(std::size_t number, FaultArg value, bool secret) {
  setSlot(frame().params, number, std::move(value), secret);
  return *this;
}

CallGuard& CallGuard::setLocal(std::size_t number, FaultArg value, bool secret) {
  setSlot(frame().locals, number, std::move(value), secret);
  return *this;
}

}  // namespace wb
