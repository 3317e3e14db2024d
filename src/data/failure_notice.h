#pragma once
// Telling the operator once that an operation failed.
//
// The table engine reports its own faults through the fault handler (the
// error dialog names the file and what failed, and the error log keeps it).
// An operation that stops because a call below it failed must not add a
// second message for the same failure, and must not stay silent when the
// call failed without a fault (a lock that was never granted, a row that was
// gone). A notice is made when the operation begins; when it fails, tell()
// shows the operation's own message only when no fault has been reported
// since. So one failure gives the operator exactly one message.
#include <string>

#include "data/runtime.h"

namespace wb {

class FailureNotice {
 public:
  explicit FailureNotice(Runtime& rt) : rt_(rt), mark_(rt.faultsReported()) {}

  // True when the operator has been told since the notice began: by a fault
  // or by tell().
  bool told() const { return shown_ || rt_.faultsReported() != mark_; }
  // The operation failed: an information box with the text, unless a fault
  // already told the operator. Only the first call of a notice shows anything.
  void tell(const std::string& text, const std::string& title) {
    if (!told()) rt_.messages().info(text, title);
    shown_ = true;
  }

 private:
  Runtime& rt_;
  long mark_;
  bool shown_ = false;
};

}  // namespace wb
