#include "data/callstack.h"

#include <utility>

namespace wb {

void CallStack::push(std::string function, std::string file, int line) {
  frames_.push_back(CallFrame{std::move(function), std::move(file), line, {}, {}});
}

void CallStack::pop() {
  if (!frames_.empty()) frames_.pop_back();
}

CallFrame& CallStack::top() { return frames_.back(); }

std::vector<CallFrame> CallStack::snapshot() const {
  return std::vector<CallFrame>(frames_.rbegin(), frames_.rend());
}

namespace {

FrameValue makeValue(FaultArg value, bool secret) {
  if (secret) value = FaultArg{value.type, std::string(), 0};
  return FrameValue{std::move(value), secret};
}

void setSlot(std::vector<FrameValue>& slots, std::size_t number, FaultArg value, bool secret) {
  if (number == 0) return;
  if (slots.size() < number) slots.resize(number);
  slots[number - 1] = makeValue(std::move(value), secret);
}

}  // namespace

CallGuard::CallGuard(CallStack& stack, std::string function, std::string file, int line)
    : stack_(stack), index_(stack.depth()) {
  stack_.push(std::move(function), std::move(file), line);
}

CallGuard::~CallGuard() {
  // A frame left above ours by a bare push goes too, so the stack stays in
  // step with the calls.
  while (stack_.depth() > index_) stack_.pop();
}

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
