#pragma once
// The two ticket tables: WData (one row per weighing ticket) and Detail (one
// row per weighing line), their structures, index keys and the keys that tie
// a line to its ticket.
//
// Ticket key: DATE as "YYYYMMDD" (eight blanks for an empty date), TIME (8)
// and TICKET (10), 26 bytes. Line key: the ticket key and the line number as
// four zero-filled digits, 30 bytes (the width of Detail's INDENT).
//
// Weights, prices and adjustments live in N(10,3) fields, which hold
// -99999.999 to 999999.999. Values outside that range are refused before they
// reach a table: they would otherwise be stored as asterisks or cut.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/dbf/workspace.h"
#include "data/expr/date.h"

namespace wb {

class LabelSource;
class MessageService;

inline constexpr const char* kWDataTable = "WData";
inline constexpr const char* kDetailTable = "Detail";
// Aliases as expressions write them; aliases ignore case.
inline constexpr const char* kWDataAlias = "wdata";
inline constexpr const char* kDetailAlias = "detail";
inline constexpr const char* kWDataKeyText = "dtos(date)+time+ticket";
inline constexpr const char* kDetailKeyText = "indent";
// The expression that scopes a ticket's lines in the line list.
inline constexpr const char* kLineScopeText = "left(detail->indent,26)";

inline constexpr int kTicketKeyWidth = 26;
inline constexpr int kLineKeyWidth = 30;
inline constexpr int kMaxLinesPerTicket = 9999;
inline constexpr int kPrintCountLimit = 99;

// Field lists for creating the tables (the set-up tool uses them).
std::vector<dbf::FieldDef> wdataFields();
std::vector<dbf::FieldDef> detailFields();

// Creates WData.dbf and Detail.dbf in `folder` (a host folder). A table that
// already exists is kept as it is, never overwritten; an index file left
// beside a table that is created is removed, so that the first OPEN builds a
// matching one. False (with a reason in *error) when a table could not be
// made.
bool createTicketTables(dbf::Workspace& ws, const std::string& folder, std::string* error = nullptr);

// The ticket key from its parts; the time is cut or blank-filled to 8 bytes
// and the number to 10, as the table fields store them.
std::string ticketKey(Date date, std::string_view time, std::string_view ticket);
std::string ticketKey(std::string_view dtosDate, std::string_view time, std::string_view ticket);
// The ticket key of the current row of an open WData area (26 blanks at end
// of file).
std::string ticketKeyOf(dbf::Area& wdata);

// The line key of line n (1 to 9999) of a ticket; nullopt for a number out of
// range or a ticket key that is not 26 bytes, so no line key ever wraps.
std::optional<std::string> lineKey(std::string_view ticketKey, long lineNumber);
// True when a stored line key belongs to the ticket.
bool lineBelongsTo(std::string_view indent, std::string_view ticketKey);
// The line number stored in a line key; 0 when its last four bytes are not digits.
int lineNumberOf(std::string_view indent);

// ---- Print counter ----

// The counter after one more print: raised by one while below 99, so it
// stops at 99 (a damaged negative or fractional count starts again from its
// whole part, at least 0).
int raisedPrintCount(double stored);
// The status text of the counter: the label MMESS_HARDCOPY ("Print"), "="
// and the count without blanks, e.g. "Print=2".
std::string printCountText(const LabelSource& labels, double stored);

// ---- Weight and money fields ----

// True when the value can be stored in an N(10,3) field exactly as the
// table would write it (rounded to three decimals, at most ten characters).
bool fitsWeightField(double value);
// The same check for entry and save: false after an information box that
// names the caption, the value and the allowed range.
bool checkWeightField(double value, std::string_view caption, MessageService& messages, const LabelSource& labels);

// Sums of a ticket's unmarked lines, as the ticket header stores them.
struct TicketSums {
  double gross = 0;
  double tare = 0;
  long lines = 0;     // every line of the ticket, marked ones included
  long unmarked = 0;  // lines that count in the sums
  bool fits() const { return fitsWeightField(gross) && fitsWeightField(tare); }
};
// Walks the ticket's lines in an open Detail area (seek on the ticket key,
// then while the line key begins with it). The area's position moves.
TicketSums sumTicketLines(dbf::Area& detail, std::string_view ticketKey);
// False after an information box when a sum does not fit the header's
// GROSS or TARE; the caller then leaves the stored header unchanged.
bool checkTicketSums(const TicketSums& sums, std::string_view ticket, MessageService& messages,
                     const LabelSource& labels);

}  // namespace wb
