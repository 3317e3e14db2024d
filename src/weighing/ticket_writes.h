#pragma once
// Every write the weighing screen makes to WData and Detail, in the order
// that keeps a ticket whole or invisible to the other stations, with every
// result checked (docs/ticket-saves.md tells the design).
//
// - A new ticket: its line first, then its header. A line is seen only
//   through its ticket (the screens scope lines by the shown ticket's key,
//   the report looks each line's ticket up and skips a line without one), so
//   until the header is stored nothing of the ticket is seen; the header,
//   written whole in one record with its sums, is the commit point.
// - A further line: one row, keyed to its stored ticket.
// - An edit: the line, then the header, each one row rewritten in place.
// - Deleting a ticket marks the header first (from then on the ticket and
//   its lines are gone for every reader), then its lines; recalling clears
//   the lines first and the header last, so a recall cut short leaves the
//   ticket deleted, and a deletion cut short leaves it deleted too.
//
// Every step stops at the first call that fails; the engine has reported
// that failure (or the caller tells it, see FailureNotice). A row that an
// attempt stored before a later step failed is remembered, and the next
// attempt of the same save rewrites it instead of adding another, so saving
// again after the cause is cured never doubles a line or a ticket.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/dbf/workspace.h"
#include "data/expr/date.h"
#include "data/runtime.h"
#include "weighing/ticket_fields.h"

namespace wb::weighing {

// What a save writes into one row of WData (the header) or Detail (a line):
// the value of every screen field stored in that table (ticket_fields.h),
// taken from the screen variables with the field's type.
struct RowValues {
  std::vector<std::pair<const TicketField*, Value>> values;

  const Value* of(std::string_view variable) const;
  std::string text(std::string_view variable) const;  // "" when missing or not text
  Date date(std::string_view variable) const;         // the empty date when missing or not a date
};
using HeaderValues = RowValues;
using LineValues = RowValues;

// The header's (line false) or the current line's values as the screen holds them.
RowValues screenRow(const MemVars& vars, bool line);

class TicketWrites {
 public:
  explicit TicketWrites(Runtime& rt) : rt_(rt) {}

  // A save begins anew (a new entry state): nothing is remembered.
  void forget() { headerRec_ = lineRec_ = 0; }

  // State 1: line 1 of the new ticket, then its header with the line's sums.
  // True when both are stored; the areas are then on the new rows.
  bool saveNewTicket(const HeaderValues& h, const LineValues& line);
  // State 3: line `n` of the stored ticket `ticketKey`. The area of Detail is
  // then on the new line.
  bool appendLine(const std::string& ticketKey, long n, const LineValues& line);
  // State 2: the line at record `lineRec` (0: the ticket has none yet, and it
  // is appended as line `n`), then the header at record `headerRec`.
  bool saveEdit(long headerRec, long lineRec, long n, const HeaderValues& h, const LineValues& line);

  // Sets (or clears) the deleted mark of the ticket at record `headerRec` and
  // of every one of its lines, in the order above. Each row is read again
  // under its lock; a row already in that state is not written.
  bool markTicket(long headerRec, bool mark);
  // Sets (or clears) the deleted mark of the line at record `lineRec`.
  bool markLine(long lineRec, bool mark);

 private:
  dbf::Area& wdata();
  dbf::Area& detail();
  // Writes one row: record `rec` when it holds a row whose key agrees with
  // `key` in its first `prefixLen` bytes, else (when `mayAdd`) a new one.
  // True once the row and its keys are in the files and synced; `rec` is set
  // as soon as they are in the files.
  template <class Fill>
  bool writeRow(dbf::Area& a, long& rec, bool mayAdd, const std::string& key, std::size_t prefixLen, Fill fill);
  // Puts the row's values; the ticket key's own fields only when keyFields.
  bool fillRow(dbf::Area& a, const RowValues& row, bool keyFields);
  bool fillHeader(dbf::Area& w, const HeaderValues& h, bool keyFields, const double* sums);
  bool fillLine(dbf::Area& d, const std::string* key, const LineValues& line);
  bool markRow(dbf::Area& a, long rec, bool mark);

  Runtime& rt_;
  long headerRec_ = 0;  // stored by an attempt of this save
  long lineRec_ = 0;
};

}  // namespace wb::weighing
