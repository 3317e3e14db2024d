#pragma once
// Watches the faults the table engine raises while one maintenance step runs.
//
// A step is judged by what the engine reported, not only by the result of
// the call it made last: a record write that failed during a move, a read
// that failed half-way through a copy, an index page that could not be
// written are all raised as faults and then left behind by calls that still
// return normally. While a watch is alive it stands between the work areas
// and the handler that was installed; every fault goes on to that handler
// (which shows it to the operator), and the watch remembers whether any of
// them was an error.
//
// Guarantees:
// - The silent sharing and append-lock cases pass through untouched (the
//   engine's call answers Busy, and waiting on them is the caller's business);
//   warnings pass through and do not count as failure.
// - A quiet watch keeps errors from the operator (they are remembered all the
//   same): a rollback after a failure that was already reported adds no
//   second message of its own.
// - A file refused because another station has it open (a sharing violation
//   on creating or copying over it) is no failure of the step's writes: the
//   watch keeps it from the operator and remembers it as inUse(), so that the
//   step reports it once in its own words ("File Open Error").
// - The handler before the watch is in place again when the watch ends.
#include "data/dbf/default_fault_handler.h"
#include "data/dbf/workspace.h"

namespace wb::maint {

class FaultWatch final : public FaultHandler {
 public:
  explicit FaultWatch(dbf::Workspace& ws) : ws_(ws), next_(ws.faultHandler()) { ws_.setFaultHandler(this); }
  ~FaultWatch() override { ws_.setFaultHandler(&next_); }
  FaultWatch(const FaultWatch&) = delete;
  FaultWatch& operator=(const FaultWatch&) = delete;

  FaultAnswer handle(const FaultRecord& fault) override {
    if (dbf::isSilentNetFault(fault) || fault.severity <= 1) return next_.handle(fault);
    if (fault.osCode == oscode::SharingViolation) {
      ++inUse_;
      return FaultAnswer::Default;
    }
    ++errors_;
    if (quiet_) return FaultAnswer::Default;
    return next_.handle(fault);
  }

  // True once an error was raised while the watch was alive.
  bool failed() const { return errors_ > 0; }
  int errors() const { return errors_; }
  // True once a file was refused because another station has it open.
  bool inUse() const { return inUse_ > 0; }
  void setQuiet(bool quiet) { quiet_ = quiet; }

 private:
  dbf::Workspace& ws_;
  FaultHandler& next_;
  int errors_ = 0;
  int inUse_ = 0;
  bool quiet_ = false;
};

}  // namespace wb::maint
