#pragma once
// The report's data step and the ticket journal (docs/ticket-saves.md): a
// station that died in the middle of an operation on a stored ticket (an
// edit, a further line, a deletion or recall) leaves its rows' images in
// WData's journal, and the ticket half changed, until someone puts them back.
// The weighing screen does so when it opens; a report may be built before
// any screen opens, so its data step does the same before it copies a line.
//
// Guarantees:
// - An operation of another station under way is waited for (as long as a
//   ticket operation waits for another); what a dead station left is put back
//   under the journal's lock, so the copy that follows sees every ticket as
//   before or as after its operation.
// - When that cannot be done (a station holds the journal all the while; the
//   journal cannot be read; its rows cannot be put back), the report is not
//   built and the operator is told once: by the engine's fault when a row
//   write failed, else by the report's own message.
// - Expects WData and Detail open with their indexes (the report command's
//   tables); the selected area is kept.
#include <string>

namespace wb {
class Runtime;
}

namespace wb::reports {

// True when no ticket is left half changed; false after telling why.
bool settleTicketJournal(Runtime& rt, const std::string& title);

}  // namespace wb::reports
