#pragma once
// The one answer of an engine call that may meet another station: done, busy
// (another station holds what the call needs: a record, the table, the slot
// of an append, an exclusive open; nothing was reported, and the same call
// may succeed later), or failed (it cannot be done by waiting; the engine has
// reported why, once, through the fault handler).
//
// An answer tests true only when Done, so `if (!area.lockRecord())` reads as
// "not done", and `== Outcome::Busy` picks out the one failure that waiting
// can cure. It never converts to bool silently (no `bool ok = ...`): a caller
// that keeps it keeps the whole answer.
//
// Waiting is the caller's choice, and the table-access layer (table_access.h)
// is the one place of the program that waits: it tries again on Busy only.
// Results the program's own code must look at (a write or lock that failed
// is never taken for done). The program's libraries are built with
// WB_CHECK_RESULTS, so a dropped result is a warning there; tests and tools
// that write fixtures may drop them.
#ifdef WB_CHECK_RESULTS
#define WB_CHECKED [[nodiscard]]
#else
#define WB_CHECKED
#endif

namespace wb::dbf {

class Outcome {
 public:
  enum Kind { Done, Busy, Failed };
  constexpr Outcome(Kind k) : kind_(k) {}  // NOLINT: an answer is made from its kind
  constexpr explicit operator bool() const { return kind_ == Done; }
  constexpr Kind kind() const { return kind_; }
  friend constexpr bool operator==(Outcome a, Outcome b) { return a.kind_ == b.kind_; }

 private:
  Kind kind_;
};

}  // namespace wb::dbf
