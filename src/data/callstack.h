#pragma once
// An explicit call stack of the application's own functions, kept for the
// error log: one frame per function with its name, source file, current line,
// parameters and locals. The application's functions (start-up and the login,
// every menu and tool-bar entry, the weighing screen's calculation) push a
// frame with a CallGuard on entry; the guard pops it on every way out.
//
// The private variables that a function declares (a screen pushing its
// private frame in the variable store) are listed after its locals: the
// store's private frames pushed while a call was the innermost one belong to
// that call.
//
// Values are held in the form the log prints (FaultArg). A value marked
// secret keeps only its type letter: the text never enters the stack, so a
// password cannot reach the error log.
#include <cstddef>
#include <functional>
#include <source_location>
#include <string>
#include <vector>

#include "data/dbf/fault.h"

namespace wb {

struct FrameValue {
  FaultArg value;
  bool secret = false;  // shown masked; the text was dropped on entry
};

struct CallFrame {
  std::string function;  // as the log names it, e.g. "USERCHECK"
  std::string file;      // source file name, e.g. "kovra.cpp"
  int line = 0;
  std::vector<FrameValue> params;
  std::vector<FrameValue> locals;
  std::size_t privateBase = 0;  // private frames of the variable store when pushed
};

// What the stack needs of the variable store: how many private frames are
// pushed, and the values of the privates of one of them (1 the outermost).
struct PrivateFrames {
  std::function<std::size_t()> depth;
  std::function<std::vector<FaultArg>(std::size_t level)> values;
};

class CallStack {
 public:
  void setPrivateFrames(PrivateFrames privates) { privates_ = std::move(privates); }

  void push(std::string function, std::string file, int line = 0);
  void pop();  // no effect on an empty stack
  std::size_t depth() const { return frames_.size(); }
  bool empty() const { return frames_.empty(); }

  // The innermost frame; the stack must not be empty.
  CallFrame& top();
  // A frame by its position from the outermost (0); must be below depth().
  CallFrame& at(std::size_t index) { return frames_[index]; }

  // Frames from the innermost outward, as the error log lists them, each
  // with the private variables it declared after its locals.
  std::vector<CallFrame> snapshot() const;

 private:
  std::vector<CallFrame> frames_;
  PrivateFrames privates_;
};

// Pushes a frame for the lifetime of the guard. Parameters and locals are
// numbered from 1 in the order they are added; set* replaces one by number
// (a missing number is added, with empty slots before it).
class CallGuard {
 public:
  CallGuard(CallStack& stack, std::string function, std::string file, int line = 0);
  // The file (its name only) and line of the caller's source.
  CallGuard(CallStack& stack, std::string function, std::source_location where = std::source_location::current());
  ~CallGuard();
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;

  CallGuard& line(int line);
  CallGuard& param(FaultArg value);
  CallGuard& secretParam(char type = 'C');
  CallGuard& local(FaultArg value);
  CallGuard& secretLocal(char type = 'C');
  CallGuard& setParam(std::size_t number, FaultArg value, bool secret = false);
  CallGuard& setLocal(std::size_t number, FaultArg value, bool secret = false);

 private:
  CallFrame& frame();
  CallStack& stack_;
  std::size_t index_;  // position of our frame, from the bottom
};

// The text a secret value shows in the log.
inline constexpr const char* kMaskedValue = "******";

}  // namespace wb
