/*
 * Holds the constant description of every weighing-screen variable and of the report columns, and
 * answers look-ups on them. kFields lists, in screen order, each variable's type, table and field,
 * save rule, entry kind, check, cascade position, code table, picker and name variables, display
 * place and caption. The static_assert ties its length to kTicketFieldCount. ticketFields,
 * ticketFieldSlot and ticketField expose the entries by position or case-insensitive name.
 * enabledIn decides, per entry step and process string, whether a field takes input.
 * reportColumnFields resolves each report column against the wdata or detail field definitions to
 * build the report table's layout.
 */
#include "weighing/ticket_fields.h"

#include "data/dbf/paths.h"
#include "weighing/calc.h"
#include "weighing/ticket_tables.h"

namespace wb {

namespace {

using E = FieldEntry;
using K = FieldCheck;
using S = FieldSave;

// The setting whose picture every weight display shares; kWeightPicture serves when it is unset.
constexpr const char* kWeight = "FMWEIGHT";
constexpr const char* kWeightPicture = "999,999,999";
// Every line field's caption ends with this one value, while each header caption has its own.
constexpr int kLineGround = 0x500050;

// The position here is the slot ticketFieldSlot returns and the order screenVariables yields.
// Entries marked codeName are the NAME fields of the code tables, filled by the calculation's name
// look-up rather than entered. Entries without a table or field are not stored. A processDigit
// makes the field enterable only in processes whose string contains that digit, and .cascade must
// match the positions TRPROCSAY compares against.
constexpr TicketField kFields[] = {
    // ---- the ticket header, left: number, date, time, identification, codes and remarks
    {.name = "CTICKET", .type = 'C', .line = false, .table = kWDataAlias, .field = "TICKET", .save = S::NewTicket,
     .entry = E::Shown, .place = {10, 95, 219}, .caption = {"MPROC_NUMBER", "Number", {10, 25, 69}, 0x0000DC}},
    {.name = "CDATE", .type = 'D', .line = false, .table = kWDataAlias, .field = "DATE", .save = S::NewTicket,
     .entry = E::Shown, .place = {25, 95, 219}, .caption = {"MPROC_DATE", "Date", {25, 25, 69}, 0x0000C8}},
    {.name = "CTIME", .type = 'C', .line = false, .table = kWDataAlias, .field = "TIME", .save = S::NewTicket,
     .entry = E::Shown, .place = {40, 95, 219}, .caption = {"MPROC_TIME", "Time", {40, 25, 69}, 0x0000B4}},
    {.name = "CIDCODE", .type = 'C', .line = false, .table = kWDataAlias, .field = "IDCODE", .save = S::Always,
     .entry = E::Text, .upper = true, .check = K::NotEmpty, .cascade = cascade::IdCode, .place = {55, 95, 219},
     .caption = {"MPROC_IDCODE", "ID Code", {55, 25, 69}, 0x0000A0}},
    {.name = "CCARTYPE", .type = 'C', .line = false, .table = kWDataAlias, .field = "CARTYPE", .save = S::Always,
     .entry = E::Text, .upper = true, .check = K::Code, .cascade = cascade::CarType, .codeTable = 1,
     .pickerVariable = "cCarType", .nameVariable = "CCARNAME", .place = {70, 95, 69},
     .caption = {"MPROC_CARTYPE", "Cartype", {70, 25, 69}, 0x00008C}},
    {.name = "CCARNAME", .type = 'C', .line = false, .table = "Cartype", .field = "NAME", .codeName = true,
     .place = {70, 165, 149}},
    {.name = "CCOMPANY", .type = 'C', .line = false, .table = kWDataAlias, .field = "COMPANY", .save = S::Always,
     .entry = E::Text, .upper = true, .check = K::Code, .cascade = cascade::Company, .codeTable = 2,
     .pickerVariable = "cCompany", .nameVariable = "CCOMNAME", .place = {85, 95, 69},
     .caption = {"MPROC_COMPANY", "Company", {85, 25, 69}, 0x000078}},
    {.name = "CCOMNAME", .type = 'C', .line = false, .table = "Company", .field = "NAME", .codeName = true,
     .place = {85, 165, 149}},
    {.name = "CSUBCON", .type = 'C', .line = false, .table = kWDataAlias, .field = "SUBCON", .save = S::Always,
     .entry = E::Text, .upper = true, .check = K::Code, .cascade = cascade::Subcon, .codeTable = 4,
     .pickerVariable = "cSubcon", .nameVariable = "CSUBNAME", .place = {100, 95, 69},
     .caption = {"MPROC_SUBCON", "Transport", {100, 25, 69}, 0x000050}},
    {.name = "CSUBNAME", .type = 'C', .line = false, .table = "Subcon", .field = "NAME", .codeName = true,
     .place = {100, 165, 149}},
    {.name = "CREMARK1", .type = 'C', .line = false, .table = kWDataAlias, .field = "REMARK1", .save = S::Always,
     .entry = E::Text, .processDigit = '1', .check = K::Remark, .cascade = cascade::Remark1,
     .limitVariable = "REM1CHK", .place = {115, 95, 219},
     .caption = {"MPROC_REMARK1", "Document", {115, 25, 69}, 0x00003C}},
    {.name = "CREMARK2", .type = 'C', .line = false, .table = kWDataAlias, .field = "REMARK2", .save = S::Always,
     .entry = E::Text, .processDigit = '2', .check = K::Remark, .cascade = cascade::Remark2,
     .limitVariable = "REM2CHK", .place = {130, 95, 219},
     .caption = {"MPROC_REMARK2", "Attention", {130, 25, 69}, 0x000028}},
    // ---- the ticket header, right: sums, adjustments and money
    {.name = "CGROSS", .type = 'N', .line = false, .pictureSetting = kWeight, .pictureDefault = kWeightPicture,
     .place = {10, 405, 79}, .caption = {"MPROC_GROSS", "Gross", {10, 335, 69}, 0xDC0000}},
    {.name = "CTARE", .type = 'N', .line = false, .pictureSetting = kWeight, .pictureDefault = kWeightPicture,
     .place = {25, 405, 79}, .caption = {"MPROC_TARE", "Tare", {25, 335, 69}, 0xC80000}},
    {.name = "CNET", .type = 'N', .line = false, .pictureSetting = kWeight, .pictureDefault = kWeightPicture,
     .place = {40, 405, 79}, .caption = {"MPROC_NET", "Net Weight", {40, 335, 69}, 0xB40000}},
    {.name = "CADJ_W", .type = 'N', .line = false, .table = kWDataAlias, .field = "ADJ_W", .save = S::Always,
     .entry = E::Number, .pictureSetting = "FMADJ_W", .pictureDefault = "999,999,999.999", .processDigit = '4',
     .check = K::Number, .cascade = cascade::AdjW, .place = {55, 405, 79},
     .caption = {"MPROC_ADJW", "Adj.Weight", {55, 335, 69}, 0xA00000}},
    {.name = "CQTY", .type = 'N', .line = false, .pictureSetting = "FMQTY", .pictureDefault = "999,999,999.999",
     .place = {70, 405, 79}, .caption = {"MPROC_NETNET", "Total Weight", {70, 335, 69}, 0x8C0000}},
    {.name = "CPRICE", .type = 'N', .line = false, .table = kWDataAlias, .field = "PRICE", .save = S::Always,
     .entry = E::Number, .pictureSetting = "FMPRICE", .pictureDefault = "999,999,999.99", .processDigit = '6',
     .check = K::Number, .cascade = cascade::Price, .place = {85, 405, 79},
     .caption = {"MPROC_PRICE", "Price", {85, 335, 69}, 0x780000}},
    {.name = "CAMOUNT", .type = 'N', .line = false, .pictureSetting = "FMAMOUNT", .pictureDefault = "999,999,999.99",
     .place = {100, 405, 79}, .caption = {"MPROC_AMOUNT", "Amount", {100, 335, 69}, 0x640000}},
    {.name = "CADJ_M", .type = 'N', .line = false, .table = kWDataAlias, .field = "ADJ_M", .save = S::Always,
     .entry = E::Number, .pictureSetting = "FMADJ_M", .pictureDefault = "999,999,999.99", .processDigit = '5',
     .check = K::Number, .cascade = cascade::AdjM, .place = {115, 405, 79},
     .caption = {"MPROC_ADJM", "Adj.Money", {115, 335, 69}, 0x500000}},
    {.name = "CTOTAL", .type = 'N', .line = false, .pictureSetting = "FMTOTAL", .pictureDefault = "999,999,999.99",
     .place = {130, 405, 79}, .caption = {"MPROC_BALANCE", "Total Amount", {130, 335, 69}, 0x3C0000}},
    // ---- the current line
    {.name = "CPRODUCT", .type = 'C', .line = true, .table = kDetailAlias, .field = "PRODUCT", .save = S::Always,
     .entry = E::Text, .upper = true, .check = K::Code, .cascade = cascade::Product, .codeTable = 3,
     .pickerVariable = "cProduct", .nameVariable = "CPRONAME", .place = {162, 25, 59},
     .caption = {"MPROC_PRODUCT", "Product", {147, 25, 179}, kLineGround}},
    {.name = "CPRONAME", .type = 'C', .line = true, .table = "Product", .field = "NAME", .codeName = true,
     .place = {162, 85, 119}},
    {.name = "CREMARK3", .type = 'C', .line = true, .table = kDetailAlias, .field = "REMARK3", .save = S::Always,
     .entry = E::Text, .processDigit = '3', .check = K::Remark, .cascade = cascade::Remark3,
     .limitVariable = "REM3CHK", .place = {162, 205, 99},
     .caption = {"MPROC_REMARK3", "Remark", {147, 205, 99}, kLineGround}},
    // The line gross comes only from the weight dialog.
    {.name = "CDGROSS", .type = 'N', .line = true, .table = kDetailAlias, .field = "GROSS", .save = S::Always,
     .pictureSetting = kWeight, .pictureDefault = kWeightPicture, .place = {162, 305, 59},
     .caption = {"MPROC_GROSS", "Gross", {147, 305, 59}, kLineGround}},
    {.name = "CDTARE", .type = 'N', .line = true, .table = kDetailAlias, .field = "TARE", .save = S::Always,
     .entry = E::Number, .pictureSetting = kWeight, .pictureDefault = kWeightPicture, .check = K::LineTare,
     .place = {162, 365, 59}, .caption = {"MPROC_TARE", "Tare", {147, 365, 59}, kLineGround}},
    {.name = "CDNET", .type = 'N', .line = true, .pictureSetting = kWeight, .pictureDefault = kWeightPicture,
     .place = {162, 425, 59}, .caption = {"MPROC_NET", "Net Weight", {147, 425, 59}, kLineGround}},
};

// Each column gives its output name, source alias, source field and an optional width. A width of
// 0 or none takes the source field's width. DGROSS and DTARE rename detail's GROSS and TARE, so
// they do not clash with the wdata columns of those names.
constexpr ReportColumn kReportColumns[] = {
    // The identification column is wider than WData's field.
    {"IDCode", kWDataAlias, "IDCODE", 100},
    {"TICKET", kWDataAlias, "TICKET"},
    {"DATE", kWDataAlias, "DATE"},
    {"TIME", kWDataAlias, "TIME"},
    {"CARTYPE", kWDataAlias, "CARTYPE"},
    {"COMPANY", kWDataAlias, "COMPANY"},
    {"SUBCON", kWDataAlias, "SUBCON"},
    {"REMARK1", kWDataAlias, "REMARK1"},
    {"REMARK2", kWDataAlias, "REMARK2"},
    {"GROSS", kWDataAlias, "GROSS"},
    {"TARE", kWDataAlias, "TARE"},
    {"ADJ_W", kWDataAlias, "ADJ_W"},
    {"ADJ_M", kWDataAlias, "ADJ_M"},
    {"PRICE", kWDataAlias, "PRICE"},
    {"INDENT", kDetailAlias, "INDENT"},
    {"PRODUCT", kDetailAlias, "PRODUCT"},
    {"REMARK3", kDetailAlias, "REMARK3"},
    {"DGROSS", kDetailAlias, "GROSS"},
    {"DTARE", kDetailAlias, "TARE"},
    {"ADJUST", kDetailAlias, "ADJUST"},
    {"STAFF", kWDataAlias, "STAFF"},
};

// Ticket field slots and tables sized by kTicketFieldCount rely on this count matching the array.
static_assert(std::size(kFields) == kTicketFieldCount);

}  // namespace

// A field that takes no entries, or a step outside kNewTicket..kNewLine, is never enabled. For
// example, CREMARK1 (digit '1') is enabled in process "146" but not in "23". A field with no digit
// is enabled in every process.
bool TicketField::enabledIn(int step, std::string_view process) const {
  if (!takesEntries() || step < kNewTicket || step > kNewLine) return false;
  if (step == kNewLine && !line) return false;  // a further line leaves the header alone
  return processDigit == 0 || process.find(processDigit) != std::string_view::npos;
}

std::span<const TicketField> ticketFields() { return kFields; }

// A linear, case-insensitive search, so "cnet" finds CNET. The first match wins, and an unknown
// name gives -1.
int ticketFieldSlot(std::string_view variable) {
  for (std::size_t i = 0; i < std::size(kFields); ++i)
    if (equalsIgnoringAsciiCase(variable, kFields[i].name)) return static_cast<int>(i);
  return -1;
}

const TicketField* ticketField(std::string_view variable) {
  const int i = ticketFieldSlot(variable);
  // Points into the static array, so the pointer stays valid for the program's lifetime.
  return i < 0 ? nullptr : &kFields[i];
}

std::span<const ReportColumn> reportColumns() { return kReportColumns; }

// Type and decimals come from the source field, and the width from the column when given: IDCode
// gets 100 whatever WData declares. A column whose field is not found is skipped, so the result
// can be shorter than kReportColumns.
std::vector<dbf::FieldDef> reportColumnFields() {
  const std::vector<dbf::FieldDef> header = wdataFields();
  const std::vector<dbf::FieldDef> line = detailFields();
  std::vector<dbf::FieldDef> out;
  for (const ReportColumn& c : kReportColumns) {
    // Any alias other than kDetailAlias reads the wdata definitions.
    const std::vector<dbf::FieldDef>& source = std::string_view(c.table) == kDetailAlias ? line : header;
    for (const dbf::FieldDef& f : source) {
      // Field names are matched exactly, with no case folding, unlike ticketFieldSlot.
      if (f.name != c.field) continue;
      out.push_back({c.name, f.type, c.width > 0 ? c.width : f.width, f.decimals});
      break;
    }
  }
  return out;
}

}  // namespace wb
