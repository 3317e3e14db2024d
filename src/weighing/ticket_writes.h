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
// - Every other operation changes a stored ticket over several rows (an
//   edit: the line and the header; a further line: the line and the
//   header's sums; deleting or recalling a ticket: the header and each line;
//   erasing or recalling a line: the line and the header's sums). Each is
//   one step through the undo journal (ticket_writes_journal.h): the rows'
//   images are journaled first, and an operation that fails part-way puts
//   them back, as does the next station that finds the journal of one that
//   died. The tables end as before the operation or as after it.
// - The header's sums (of the ticket's unmarked lines) are written by every
//   operation that changes them, as part of it.
//
// Every step stops at the first call that fails; the engine has reported
// that failure (or the caller tells it, see FailureNotice). A row that an
// attempt appended before a later step failed is remembered, and the next
// attempt of the same save rewrites it instead of adding another, so saving
// again after the cause is cured never doubles a line or a ticket.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/dbf/workspace.h"
#include "data/expr/date.h"
#include "data/runtime.h"
#include "weighing/ticket_fields.h"
#include "weighing/ticket_writes_journal.h"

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

// Said before the screen's "Not saved!" or "Not written!" when another
// station held the journal for the whole wait (label MMESS_JNLBUSY).
inline constexpr const char* kJournalBusyText = "Another station is changing a stored ticket and has not finished.";

class TicketWrites {
 public:
  explicit TicketWrites(Runtime& rt) : rt_(rt) {}

  // A save begins anew (a new entry state): nothing is remembered.
  void forget() {
    headerRec_ = lineRec_ = 0;
    told_ = false;
  }

  // State 1: line 1 of the new ticket, then its header with the line's sums.
  // True when both are stored; the areas are then on the new rows.
  bool saveNewTicket(const HeaderValues& h, const LineValues& line);
  // State 3: line `n` of the stored ticket at record `headerRec`, and the
  // header's sums. The area of Detail is then on the new line.
  bool appendLine(long headerRec, long n, const LineValues& line);
  // State 2: the line at record `lineRec` (0: the ticket has none yet, and it
  // is appended as line `n`), then the header at record `headerRec` with its
  // sums. The areas are then on the two rows.
  bool saveEdit(long headerRec, long lineRec, long n, const HeaderValues& h, const LineValues& line);

  // Sets (or clears) the deleted mark of the ticket at record `headerRec` and
  // of every one of its lines, and its sums. Each row is read again under
  // its lock; a row already in that state is not written.
  bool markTicket(long headerRec, bool mark);
  // Sets (or clears) the deleted mark of the line at record `lineRec` of the
  // ticket at `headerRec`, and the ticket's sums.
  bool markLine(long headerRec, long lineRec, bool mark);

  // Mends what the display step finds wrong with the stored ticket at
  // `headerRec`: lines numbered out of turn (renumbered 1, 2, ... in key
  // order) and header sums that are not its unmarked lines' (rewritten when
  // they fit; sums that do not fit are left, the caller tells them). One
  // journaled operation, judged again under the journal's lock: a station
  // that dies in it leaves the ticket as before, and the next display mends
  // it again. Waits only briefly for another station's operation (a screen
  // must not stall on its display): true when nothing failed or the journal
  // was busy (the mend waits for the next display).
  bool mendTicket(long headerRec);

  // Puts back the rows of an operation that a station left part-way (it
  // died, or could not undo its own failure), when no living station holds
  // the journal. Made when the screen opens; every operation above does the
  // same first. False when rows were left and could not be put back.
  bool finishLeftover();
  // The same for a reader that must not see a ticket between (the report's
  // data step): an operation under way at another station is waited for up
  // to `seconds` first. Clear: nothing was left, or it has been put back;
  // Busy: a station held the journal all the while; Failed: the journal could
  // not be opened or read, or its rows could not be put back (a failed row
  // write has told its fault).
  enum class Settled { Clear, Busy, Failed };
  Settled settleLeftover(double seconds);

  // True when the last operation failed after showing its own message (sums
  // that the header cannot hold), so the caller adds none.
  bool toldWhy() const { return told_; }
  // True when the last operation failed because another station held the
  // journal for the whole wait (its operation hangs): nothing was written,
  // and the caller's message says who is in the way.
  bool journalBusy() const { return busy_; }

  // How long an operation waits for another station's operation to end.
  static constexpr double kJournalWait = 10.0;
  // How long the display's mend waits for one.
  static constexpr double kMendWait = 0.2;

 private:
  using Row = TicketJournal::Row;
  dbf::Area& wdata();
  dbf::Area& detail();
  dbf::Area& areaOf(char table) { return table == 'W' ? wdata() : detail(); }
  // Writes one row: record `rec` when it holds a row whose key agrees with
  // `key` in its first `prefixLen` bytes, else (when `mayAdd`) a new one.
  // True once the row and its keys are in the files (and, when `durable`,
  // synced); `rec` is set as soon as they are in the files.
  template <class Fill>
  bool writeRow(dbf::Area& a, long& rec, bool mayAdd, const std::string& key, std::size_t prefixLen, bool durable,
                Fill fill);
  // Puts the row's values; the ticket key's own fields only when keyFields.
  bool fillRow(dbf::Area& a, const RowValues& row, bool keyFields);
  bool fillHeader(dbf::Area& w, const HeaderValues& h, bool keyFields, const double* sums);
  bool fillLine(dbf::Area& d, const std::string* key, const LineValues& line);
  bool markRow(dbf::Area& a, long rec, bool mark);
  // The sums of the unmarked lines of the ticket at `headerRec`; false when
  // a read failed (told) or, unless `quiet`, they do not fit (told too).
  bool ticketSums(long headerRec, bool quiet, double sums[2]);
  // Writes those sums into the header when it holds others.
  bool writeSums(long headerRec, bool quiet);

  // Runs `apply` as one operation over the stored rows `rows` (table, record):
  // their images journaled first; on failure they are put back.
  bool journaled(const std::vector<std::pair<char, long>>& rows, const std::function<bool()>& apply);
  // The same with the rows chosen by `collect` under the journal's lock
  // (none: nothing to do), waiting up to `wait` for the lock; `busy` is set
  // when another station held it all the while.
  using Rows = std::vector<std::pair<char, long>>;
  bool journaled(double wait, const std::function<bool(Rows&)>& collect, const std::function<bool()>& apply,
                 bool* busy = nullptr);
  bool imageOf(char table, long rec, Row& out);
  static std::string ticketBytes(dbf::Area& a, char table, std::string_view image);
  // Puts the row's image back when its record still holds that ticket's row
  // (`matched`); true when nothing failed.
  bool putBack(const Row& row, bool& matched);
  // Puts the rows back (the last first), writes their tickets' sums and
  // syncs the tables. Quiet about sums that do not fit (left unchanged).
  bool undo(const std::vector<Row>& rows);
  // True when every line the ticket at `headerRec` has now is among `rows`
  // (and no read failed).
  bool linesAllJournaled(long headerRec, const std::vector<Row>& rows);
  bool syncTables();

  Runtime& rt_;
  long headerRec_ = 0;  // stored by an attempt of this save
  long lineRec_ = 0;
  bool told_ = false;
  bool busy_ = false;
  bool sumsTooLarge_ = false;  // the last sums found do not fit the header
};

}  // namespace wb::weighing
