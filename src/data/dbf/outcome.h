#pragma once
// The one answer of an engine call that may meet another station: done, busy
// (another station holds what the call needs: a record, the table, the slot
// of an append, an exclusive open; nothing was reported, and the same call
// may succeed later), or failed (it cannot be done by waiting; the engine has
// reported why, once, through the fault handler).
//
// Waiting is the caller's choice, and the table-access layer (table_access.h)
// is the one place of the program that waits: it tries again on Busy only.
namespace wb::dbf {

enum class Outcome { Done, Busy, Failed };

}  // namespace wb::dbf
