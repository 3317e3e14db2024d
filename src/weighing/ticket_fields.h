#pragma once
// One description of each field of the weighing screen and of the report
// data table, so that a field is added or changed in one place.
//
// A screen field is its screen variable (the name formulas and templates
// read), the table and field it is loaded from and saved to, its picture,
// how it is entered and checked when left, and its place and caption on the
// screen. From this table follow: the declaration of the screen variables,
// the dialog's entries and captions, the display step's loading, the rows a
// save writes, the entry checks, the checks of Save, and the report data
// table's columns.
#include <span>
#include <string_view>
#include <vector>

#include "data/dbf/workspace.h"

namespace wb {

// The edit states of the weighing screen (its variable CSTEP).
enum EditStep : int {
  kBrowsing = 0,       // the display step has shown a stored ticket
  kNewTicket = 1,      // Add: a new ticket and its first line
  kEditingTicket = 2,  // Edit: the shown ticket and its current line
  kNewLine = 3,        // Append line: a further line of the shown ticket
};

// How a field is entered.
enum class FieldEntry : char {
  Display,  // shows a value and never takes the focus
  Shown,    // display only, but highlighted while a ticket is entered (number, date, time)
  Text,     // typed text, at most its table field's width in bytes
  Number,   // a typed number that follows its picture and its table field
};

// What is checked when the operator leaves the field.
enum class FieldCheck : char {
  None,
  NotEmpty,  // must not be blank; then the formula cascade
  Code,      // the picker check of its code table, the code's name, then the cascade
  Remark,    // the cascade, then the remark's limit check
  Number,    // must fit its table field; then the cascade
  LineTare,  // must fit its table field; then the line net
};

// Where a field is saved.
enum class FieldSave : char {
  Never,      // worked out or looked up, never written
  Always,     // by every save of its row
  NewTicket,  // part of the ticket key: written once, when the ticket is made
};

struct FieldPlace {
  int row = 0, column = 0, width = 0;  // dialog units; every entry and caption is 13 high
};

struct FieldCaption {
  const char* label = nullptr;    // label name, e.g. "MPROC_TARE"
  const char* english = nullptr;  // its English default
  FieldPlace place{};             // where the caption stands; width 0: the field has none of its own
  int ground = 0;                 // caption ground as 0xRRGGBB (white text)
};

struct TicketField {
  const char* name;  // the screen variable
  char type;         // 'C' text, 'D' date, 'N' number
  bool line;         // a field of the current line (else of the ticket header)
  // Where the display step loads it from: kWDataAlias, kDetailAlias, or the
  // code table whose NAME it shows (codeName); nullptr: worked out.
  const char* table = nullptr;
  const char* field = nullptr;
  bool codeName = false;  // a code table's name, which a report run does not create
  FieldSave save = FieldSave::Never;
  FieldEntry entry = FieldEntry::Display;
  bool upper = false;                      // picture "@!": typed letters become upper case
  const char* pictureSetting = nullptr;    // a number's picture: its setting variable
  const char* pictureDefault = nullptr;    // and the picture when the setting is missing
  char processDigit = 0;                   // enabled only when CPROCESS holds this digit
  FieldCheck check = FieldCheck::None;
  int cascade = -1;                        // formula cascade position run when it is left
  int codeTable = 0;                       // picker table (1 to 4) of a code
  const char* pickerVariable = nullptr;    // the variable name the picker is given
  const char* nameVariable = nullptr;      // the code's name field
  const char* limitVariable = nullptr;     // the remark's limit setting
  FieldPlace place{};
  FieldCaption caption{};

  bool takesEntries() const { return entry == FieldEntry::Text || entry == FieldEntry::Number; }
  // Whether it takes entries in state `step` with the process digits `process`.
  bool enabledIn(int step, std::string_view process) const;
};

// The screen fields in tab order.
inline constexpr std::size_t kTicketFieldCount = 27;
std::span<const TicketField> ticketFields();
// The field of a screen variable (case ignored); nullptr for none.
const TicketField* ticketField(std::string_view variable);
// Its position in ticketFields(); -1 for none.
int ticketFieldSlot(std::string_view variable);

// ---- the report data table ----

// A column of the report data table: a field of WData or Detail under the
// name report templates read. Type and decimals are the source field's; so is
// the width unless one is given.
struct ReportColumn {
  const char* name;
  const char* table;  // kWDataAlias or kDetailAlias
  const char* field;
  int width = 0;
};
std::span<const ReportColumn> reportColumns();
// The structure of the report data table, in column order.
std::vector<dbf::FieldDef> reportColumnFields();

}  // namespace wb
