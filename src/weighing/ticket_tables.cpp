/*
 * Creates the WData and Detail tables, builds the fixed-width keys that tie a Detail line to its
 * WData ticket, and applies the N(10,3) range to weights and sums. ticketKey fits each part with
 * fitted so a key is always 26 bytes, and lineKey adds four digits to make 30. lineBelongsTo and
 * lineNumberOf read those bytes back, and sumTicketLines walks a ticket's lines with them. The
 * check functions show an information box under the weighing process title when a value does not
 * fit.
 */
#include "weighing/ticket_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "data/numtext.h"
#include "data/services.h"

namespace wb {

namespace {

// The width and decimals of the N(10,3) weight fields; fitsWeightField formats with these.
constexpr int kWeightWidth = 10;
constexpr int kWeightDecimals = 3;

// Cuts to width or pads with blanks, e.g. "8:05" at width 8 becomes "8:05" and four blanks.
std::string fitted(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, std::min(s.size(), width)));
  out.resize(width, ' ');
  return out;
}

// An empty folder stays empty, so the table base is then just the table name.
std::string withSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

// A value as the message shows it: three decimals while that stays readable.
std::string shownValue(double v) {
  char buf[64];
  // Huge or non-finite values use %g so the 64-byte buffer is never outrun; 12.5 gives "12.500".
  if (std::isfinite(v) && std::fabs(v) < 1e15) std::snprintf(buf, sizeof buf, "%.3f", v);
  else std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string processTitle(const LabelSource& labels) { return labels.label("MMENU_PROCESS", "Weighing Process"); }

}  // namespace

std::vector<dbf::FieldDef> wdataFields() {
  return {
      {"TICKET", 'C', 10, 0},  {"DATE", 'D', 8, 0},     {"TIME", 'C', 8, 0},      {"IDCODE", 'C', 40, 0},
      {"CARTYPE", 'C', 40, 0}, {"COMPANY", 'C', 40, 0}, {"SUBCON", 'C', 40, 0},   {"REMARK1", 'C', 200, 0},
      {"REMARK2", 'C', 200, 0}, {"GROSS", 'N', 10, 3},  {"TARE", 'N', 10, 3},     {"ADJ_W", 'N', 10, 3},
      {"ADJ_M", 'N', 10, 3},   {"PRICE", 'N', 10, 3},   {"PRINT", 'N', 2, 0},     {"STAFF", 'C', 40, 0},
  };
}

std::vector<dbf::FieldDef> detailFields() {
  return {
      {"INDENT", 'C', 30, 0}, {"PRODUCT", 'C', 40, 0}, {"REMARK3", 'C', 200, 0},
      {"GROSS", 'N', 10, 3},  {"TARE", 'N', 10, 3},    {"ADJUST", 'N', 10, 3},
  };
}

bool createTicketTables(dbf::Workspace& ws, const std::string& folder, std::string* error) {
  const std::string dir = withSeparator(folder);
  struct Table {
    const char* name;
    std::vector<dbf::FieldDef> fields;
  } tables[] = {{kWDataTable, wdataFields()}, {kDetailTable, detailFields()}};
  namespace fs = std::filesystem;
  for (const Table& t : tables) {
    const std::string base = dir + t.name;
    std::error_code ec;
    // An existing .dbf is skipped before its index is looked at, so an index beside kept tickets
    // stays.
    if (fs::exists(dbf::tablePath(base, ".dbf"), ec)) continue;  // never overwrite tickets
    const std::string index = dbf::tablePath(base, ".ntx");
    if (fs::exists(index, ec) && !fs::remove(index, ec)) {
      if (error) *error = "cannot remove the old index " + index + ": " + ec.message();
      return false;
    }
    if (!ws.createTable(base, t.fields)) {
      if (error) *error = "cannot create " + base + ".dbf";
      return false;
    }
  }
  return true;
}

std::string ticketKey(std::string_view dtosDate, std::string_view time, std::string_view ticket) {
  // Each part is fitted to its field width, e.g. time "8:05" and ticket "A17" give the eight date
  // bytes, "8:05" plus four blanks and "A17" plus seven blanks: 26 bytes.
  std::string key = fitted(dtosDate, 8);
  key += fitted(time, 8);
  key += fitted(ticket, 10);
  return key;
}

std::string ticketKey(Date date, std::string_view time, std::string_view ticket) {
  return ticketKey(dtos(date), time, ticket);
}

std::string ticketKeyOf(dbf::Area& wdata) {
  const int d = wdata.fieldIndex("DATE");
  const int tm = wdata.fieldIndex("TIME");
  const int tk = wdata.fieldIndex("TICKET");
  // A field the area lacks contributes empty text, which fitted then fills with blanks.
  return ticketKey(d >= 0 ? wdata.getDate(d) : std::string(), tm >= 0 ? wdata.getChar(tm) : std::string(),
                   tk >= 0 ? wdata.getChar(tk) : std::string());
}

std::optional<std::string> lineKey(std::string_view ticketKey, long lineNumber) {
  if (ticketKey.size() != static_cast<std::size_t>(kTicketKeyWidth)) return std::nullopt;
  if (lineNumber < 1 || lineNumber > kMaxLinesPerTicket) return std::nullopt;
  std::string key(ticketKey);
  key += ZERO(static_cast<double>(lineNumber), 4);
  return key;
}

bool lineBelongsTo(std::string_view indent, std::string_view ticketKey) {
  return ticketKey.size() == static_cast<std::size_t>(kTicketKeyWidth) && indent.size() >= ticketKey.size() &&
         indent.substr(0, ticketKey.size()) == ticketKey;
}

// The four bytes after the 26-byte ticket part are read; an indent shorter than 30 bytes or one
// with a non-digit there gives 0.
int lineNumberOf(std::string_view indent) {
  if (indent.size() < static_cast<std::size_t>(kLineKeyWidth)) return 0;
  int n = 0;
  for (char c : indent.substr(kTicketKeyWidth, 4)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

int raisedPrintCount(double stored) {
  // NaN or infinity counts as 0; otherwise the whole part is held in 0 to 99, so 3.7 becomes 4, -5
  // becomes 1 and 99 stays 99.
  const double whole = std::isfinite(stored) ? std::clamp(std::trunc(stored), 0.0, double(kPrintCountLimit)) : 0.0;
  const int count = static_cast<int>(whole);
  return count < kPrintCountLimit ? count + 1 : kPrintCountLimit;
}

std::string printCountText(const LabelSource& labels, double stored) {
  const double whole = std::isfinite(stored) ? std::trunc(stored) : 0.0;
  char buf[32];
  // Held to plus or minus 1e9 so the digits fit the buffer; a negative count is shown as it is.
  std::snprintf(buf, sizeof buf, "%.0f", std::clamp(whole, -1e9, 1e9));
  return labels.label("MMESS_HARDCOPY", "Print") + "=" + buf;
}

bool fitsWeightField(double value) {
  if (!std::isfinite(value)) return false;
  if (std::fabs(value) >= 1e7) return false;  // far outside; keeps the text short
  char buf[64];
  // With three decimals, 999999.999 is ten characters and fits, while 1000000 and -100000 each
  // give eleven and are refused.
  int n = std::snprintf(buf, sizeof buf, "%.*f", kWeightDecimals, value);
  // A negative value that rounds to zero is written without its sign.
  if (n > 0 && buf[0] == '-' && std::strspn(buf + 1, "0.") == static_cast<std::size_t>(n - 1)) --n;
  return n > 0 && n <= kWeightWidth;
}

bool checkWeightField(double value, std::string_view caption, MessageService& messages, const LabelSource& labels) {
  if (fitsWeightField(value)) return true;
  std::string text(caption);
  text += " : " + shownValue(value) + " does not fit; allowed -99999.999 to 999999.999";
  messages.info(text, processTitle(labels));
  return false;
}

TicketSums sumTicketLines(dbf::Area& detail, std::string_view ticketKey) {
  TicketSums sums;
  if (ticketKey.find_first_not_of(' ') == std::string_view::npos) return sums;  // no current ticket
  const int indent = detail.fieldIndex("INDENT");
  const int gross = detail.fieldIndex("GROSS");
  const int tare = detail.fieldIndex("TARE");
  if (indent < 0 || gross < 0 || tare < 0) return sums;
  detail.seekBytes(ticketKey);
  // Marked lines raise only lines; gross and tare come from unmarked lines, so a ticket whose
  // lines are all marked sums to zero.
  while (!detail.eof() && lineBelongsTo(detail.getChar(indent), ticketKey)) {
    ++sums.lines;
    if (!detail.deleted()) {
      ++sums.unmarked;
      sums.gross += detail.getNum(gross);
      sums.tare += detail.getNum(tare);
    }
    detail.skip();
  }
  return sums;
}

bool checkTicketSums(const TicketSums& sums, std::string_view ticket, MessageService& messages,
                     const LabelSource& labels) {
  // The message gives both sums with three decimals next to the allowed range.
  if (sums.fits()) return true;
  std::string text = "Ticket " + std::string(ticket) + " : the sum of its lines does not fit (gross " +
                     shownValue(sums.gross) + ", tare " + shownValue(sums.tare) +
                     "; allowed -99999.999 to 999999.999). The stored ticket is left unchanged.";
  messages.info(text, processTitle(labels));
  return false;
}

}  // namespace wb
