#pragma once
// The starting templates of a new installation and the demo rows of its code
// tables, kept in this header so that whatever compiles the installation code
// gets them with it. Templates name every caption through its label
// variable, so a printed ticket or report follows the language setting.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace wb::setup {

inline constexpr int kTicketLines = 5;  // TICKET.txt: weighing lines on half an A4 sheet
inline constexpr int kPrintLines = 20;  // PRINT.txt: weighing lines on a page

inline constexpr const char* kDailyReportCode = "DAILY";
inline constexpr const char* kDailyReportName = "Daily Weighing Report / รายงานการชั่งประจำวัน";

// A row of a code table filled by --demo.
struct DemoRow {
  std::string code, name, remarks;
};

namespace templates_detail {

// A number right-aligned in a five-column field.
inline std::string field5(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%5d", n);
  return b;
}

inline std::string padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

// A ticket layout line placing a text: section, command, row and column in
// hundredths of an inch, the expression from column 21.
inline std::string say(char section, const char* command, int row, int column, const std::string& expr) {
  return std::string(1, section) + " " + padded(command, 5) + " " + field5(row) + " " + field5(column) + " " + expr;
}
// A ticket layout line with all four numbers (LINE, DTMAX).
inline std::string four(char section, const char* command, int n1, int n2, int n3 = 0, int n4 = 0) {
  return std::string(1, section) + " " + padded(command, 5) + " " + field5(n1) + " " + field5(n2) + " " + field5(n3) +
         " " + field5(n4);
}

// "caption : value" with the caption from a label variable.
inline std::string captioned(const char* label, const std::string& value) {
  return "trim(" + std::string(label) + ")+' : '+" + value;
}
// A number in the picture of a settings variable, without leading blanks.
inline std::string pictured(const std::string& value, const char* picture) {
  return "ltrim(transform(" + value + "," + picture + "))";
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// A report layout line: section, command, action, value 1 in inches, then
// the expression from column 18.
inline std::string rep(char section, const char* command, const char* action, double inches, const std::string& expr) {
  char v[16];
  std::snprintf(v, sizeof v, "%05d", static_cast<int>(std::lround(inches * 100)));
  return std::string(1, section) + "," + padded(command, 2) + "," + padded(action, 5) + "," + v + "," + expr;
}
// A report rule line with two values.
inline std::string repRule(char section, const char* command, const char* action, double from, double to) {
  char v[32];
  std::snprintf(v, sizeof v, "%05d,%05d", static_cast<int>(std::lround(from * 100)),
                static_cast<int>(std::lround(to * 100)));
  return std::string(1, section) + "," + padded(command, 2) + "," + padded(action, 5) + "," + v;
}
inline std::string directive(const char* name, const std::string& value) { return padded(name, 8) + value; }

}  // namespace templates_detail

// Starting fonts and report page of a new installation, as the settings
// file holds them (the values the program keeps: every height is above its
// minimum). Heights are positive, cell heights in printer dots, so a line of
// text takes the same room whatever face stands in for the named one; the
// templates below are laid out for them. Drawn at 180 dots per inch:
// ticket body 40 dots (10 pt type in the stand-in face), headings 50 and 70;
// report fonts are these heights times Misc/Factor (2.0): 40, 48 and 60.
struct StartingSetting {
  const char* section;
  const char* key;
  const char* value;
};
inline const std::vector<StartingSetting>& startingSettings() {
  static const std::vector<StartingSetting> s = {
      {"Font", "Font1", "Tahoma"}, {"Font", "Width1", "0"}, {"Font", "Height1", "20"},
      {"Font", "Font2", "Tahoma"}, {"Font", "Width2", "0"}, {"Font", "Height2", "24"},
      {"Font", "Font3", "Tahoma"}, {"Font", "Width3", "0"}, {"Font", "Height3", "30"},
      {"Font", "Font4", "Tahoma"}, {"Font", "Width4", "0"}, {"Font", "Height4", "40"},
      {"Font", "Font5", "Tahoma"}, {"Font", "Width5", "0"}, {"Font", "Height5", "50"},
      {"Font", "Font6", "Tahoma"}, {"Font", "Width6", "0"}, {"Font", "Height6", "70"},
      // A landscape report page of 34 lines of 42 dots or more: 30 for rows, 4 for the totals.
      {"Misc", "PageL", "30"},     {"Misc", "Feed", "4"},
  };
  return s;
}

// A ticket layout (TICKET.txt, PRINT.txt) with `linesPerPage` weighing lines
// on a page: the company heading from the settings, the ticket's number,
// date, time, identification, codes and names, remarks, one line per
// weighing line and the ticket's weights and money in the settings' pictures.
// Rows and columns are in hundredths of an inch: a line of ticket font 1 is
// 22 high and takes a slot of 24; font 2 takes 28, font 3 39. Columns fit a
// printable width of 7.5 inches (A4 or Letter) and the longest names the
// set-up tool ships, in English and in Thai; with 5 lines the ticket ends
// 5.7 inches down, on half an A4 sheet.
inline std::string ticketTemplate(int linesPerPage) {
  using namespace templates_detail;
  const int left = 20, right = 730, middle = 400, centre = 375;
  const int slot = 24, lineRow = 271;
  const int product = 90, gross = 420, tare = 560, net = right;
  std::vector<std::string> t = {
      "* Ticket layout. Columns: 1 section (H header, N head of every page, D each",
      "* weighing line, I under it when not blank, F footer), 3-7 command, 9-13 row,",
      "* 15-19 column, 21 on the expression; rows and columns in hundredths of an inch.",
      "* Lines starting with any other character, like these, are not printed.",
      four('H', "DTMAX", linesPerPage, slot),
  };
  const std::vector<std::string> header = {
      say('H', "SAYC3", 10, centre, "trim(CHADDR1)"),
      say('H', "SAYC1", 52, centre, "trim(CHADDR2)+' '+trim(CHADDR3)"),
      say('H', "SAYC1", 76, centre, "trim(trim(CHLINE)+'  '+trim(CHTAXID))"),
      four('H', "LINE2", 104, left, 104, right),
      say('H', "SAYR2", 110, left, captioned("MDIAL_NUMBER", "wdata->ticket")),
      say('H', "SAYR1", 114, 360, captioned("MPROC_DATE", "dtoc(wdata->date)")),
      say('H', "SAYR1", 114, 560, captioned("MPROC_TIME", "wdata->time")),
      say('H', "SAYR1", 142, left, captioned("MPROC_IDCODE", "trim(wdata->idcode)")),
      say('H', "SAYR1", 142, 300, captioned("MPROC_CARTYPE", "trim(wdata->cartype)+'  '+trim(cartype->name)")),
      say('H', "SAYR1", 166, left, captioned("MPROC_COMPANY", "trim(wdata->company)+'  '+trim(company->name)")),
      say('H', "SAYR1", 190, left, captioned("MPROC_SUBCON", "trim(wdata->subcon)+'  '+trim(subcon->name)")),
      say('H', "SAYR1", 214, left, captioned("MPROC_REMARK1", "trim(wdata->remark1)")),
      say('H', "SAYR1", 214, middle, captioned("MPROC_REMARK2", "trim(wdata->remark2)")),
      // Column heads on every page, between two rules.
      four('N', "LINE1", 240, left, 240, right),
      say('N', "SAYR1", 243, left, "trim(MPROC_ITEM)"),
      say('N', "SAYR1", 243, product, "trim(MPROC_PRODUCT)"),
      say('N', "SAYL1", 243, gross, "trim(MPROC_GROSS)"),
      say('N', "SAYL1", 243, tare, "trim(MPROC_TARE)"),
      say('N', "SAYL1", 243, net, "trim(MPROC_NET)"),
      four('N', "LINE1", 268, left, 268, right),
      // One line per weighing line; its remark, when there is one, under it.
      say('D', "SAYR1", lineRow, left, "ltrim(str(ni))"),
      say('D', "SAYR1", lineRow, product, "trim(detail->product)+'  '+trim(product->name)"),
      say('D', "SAYL1", lineRow, gross, pictured("detail->gross", "FMWEIGHT")),
      say('D', "SAYL1", lineRow, tare, pictured("detail->tare", "FMWEIGHT")),
      say('D', "SAYL1", lineRow, net, pictured("detail->gross-detail->tare", "FMWEIGHT")),
      say('I', "SAYR1", lineRow, product + 20, "trim(detail->remark3)"),
  };
  t.insert(t.end(), header.begin(), header.end());
  // The footer below the last slot a page can use (a remark may take one more).
  const int f = lineRow + (linesPerPage + 1) * slot + 5;
  const int value = 330, unit = 340, money = 400, moneyValue = 680, moneyUnit = 690;
  const std::vector<std::string> footer = {
      four('F', "LINE1", f - 3, left, f - 3, right),
      say('F', "SAYR1", f, left, "trim(MPROC_GROSS)"),
      say('F', "SAYL1", f, value, pictured("wdata->gross", "FMWEIGHT")),
      say('F', "SAYR1", f, unit, "trim(MPROC_UNIT)"),
      say('F', "SAYR1", f + 24, left, "trim(MPROC_TARE)"),
      say('F', "SAYL1", f + 24, value, pictured("wdata->tare", "FMWEIGHT")),
      say('F', "SAYR1", f + 24, unit, "trim(MPROC_UNIT)"),
      say('F', "SAYR1", f + 48, left, "trim(MPROC_NET)"),
      say('F', "SAYL1", f + 48, value, pictured("CNET", "FMWEIGHT")),
      say('F', "SAYR1", f + 48, unit, "trim(MPROC_UNIT)"),
      say('F', "SAYR1", f + 72, left, "trim(MPROC_ADJW)"),
      say('F', "SAYL1", f + 72, value, pictured("wdata->adj_w", "FMADJ_W")),
      say('F', "SAYR1", f + 72, unit, "trim(MPROC_UNIT)"),
      say('F', "SAYR1", f + 96, left, "trim(MPROC_NETNET)"),
      say('F', "SAYL1", f + 96, value, pictured("CQTY", "FMQTY")),
      say('F', "SAYR1", f + 96, unit, "trim(MPROC_UNIT)"),
      say('F', "SAYR1", f, money, "trim(MPROC_PRICE)"),
      say('F', "SAYL1", f, moneyValue, pictured("wdata->price", "FMPRICE")),
      say('F', "SAYR1", f + 24, money, "trim(MPROC_AMOUNT)"),
      say('F', "SAYL1", f + 24, moneyValue, pictured("CAMOUNT", "FMAMOUNT")),
      say('F', "SAYR1", f + 24, moneyUnit, "trim(MPROC_MONEY)"),
      say('F', "SAYR1", f + 48, money, "trim(MPROC_ADJM)"),
      say('F', "SAYL1", f + 48, moneyValue, pictured("wdata->adj_m", "FMADJ_M")),
      say('F', "SAYR1", f + 48, moneyUnit, "trim(MPROC_MONEY)"),
      say('F', "SAYR2", f + 75, money, "trim(MPROC_BALANCE)"),
      say('F', "SAYL2", f + 75, moneyValue, pictured("CTOTAL", "FMTOTAL")),
      say('F', "SAYR2", f + 75, moneyUnit, "trim(MPROC_MONEY)"),
      say('F', "SAYR1", f + 124, left, captioned("MPROC_USER", "trim(CUSER)")),
      four('F', "LINE1", f + 146, 480, f + 146, right),
  };
  t.insert(t.end(), footer.begin(), footer.end());
  return joined(t);
}

// The serial ticket Ticket.Bar: ticket number, date and time, identification,
// and the clicked line's product and net weight, each ending in CR LF.
inline std::string serialTemplate() {
  using namespace templates_detail;
  return joined({
      "wdata->ticket+chr(13)+chr(10)",
      "dtoc(wdata->date)+' '+wdata->time+chr(13)+chr(10)",
      "trim(wdata->idcode)+chr(13)+chr(10)",
      "trim(detail->product)+' '+ltrim(transform(detail->gross-detail->tare,FMWEIGHT))+chr(13)+chr(10)",
  });
}

// The daily weighing report: one group per date, a line per weighing line,
// daily and grand totals of gross, tare and net weight, on a landscape page
// of the starting settings' 34 lines (30 for rows). Columns in inches fit a
// printable width of 10.5 inches (A4 or Letter) and the longest names the
// set-up tool ships; weights are right-aligned in their columns. A line of
// report font 1 fills one report line; fonts 2 and 3 are taller, so a line
// in them is followed by an empty one.
inline std::string dailyReportTemplate() {
  using namespace templates_detail;
  // Money is left out: a ticket's amount belongs to the whole ticket, not to
  // each of its lines.
  const double ticket = 0, time = 0.9, id = 1.55, company = 3.2, product = 6.25;
  const double gross = 8.45, tare = 9.5, net = 10.45, right = 10.45, centre = right / 2;
  const auto sums = [&](char section, const char* array) {
    std::vector<std::string> l;
    const double at[] = {gross, tare, net};
    for (int i = 0; i < 3; ++i)
      l.push_back(rep(section, "NF", "SAYL1", at[i],
                      pictured(std::string(array) + "[" + std::to_string(i + 1) + "]", "FMWEIGHT")));
    return l;
  };
  const auto blank = [&](char section) { return rep(section, "LF", "", 0, "''"); };
  std::vector<std::string> t = {
      "* Daily weighing report: a group per date, a line per weighing line, daily and grand totals.",
      "* Lines starting with any other character than I,H,F,G,B,D,E,S,T, like these, are ignored.",
      directive("I,FILES", "WDATA"),
      directive("I,FORMS", "2"),
      directive("I,INDEX", "INDENT"),
      directive("I,GROUP", "DTOS(DATE)"),
      directive("I,BLOCK", "DTOS(DATE)"),
      directive("I,LEFTM", "0"),
      directive("I,STYLE", "0"),
      directive("I,EJECT", "N"),
      // Page head: the owner, the report's name with the page number, the dates, the column heads.
      rep('H', "LF", "SAYC3", centre, "trim(CHADDR1)"),
      blank('H'),
      rep('H', "LF", "SAYC2", centre, "trim(CREPNAME)"),
      rep('H', "NF", "SAYL1", right, "trim(MREPO_PAGE)+' '+ltrim(str(NPAGE))"),
      blank('H'),
      rep('H', "LF", "SAYC1", centre, "trim(MPROC_DATE)+' '+dtoc(CDAYBEG)+' - '+dtoc(CDAYEND)"),
      repRule('H', "LH", "LINE1", ticket, right),
      rep('H', "LF", "SAYR1", ticket, "trim(MDIAL_NUMBER)"),
      rep('H', "NF", "SAYR1", time, "trim(MPROC_TIME)"),
      rep('H', "NF", "SAYR1", id, "trim(MPROC_IDCODE)"),
      rep('H', "NF", "SAYR1", company, "trim(MPROC_COMPANY)"),
      rep('H', "NF", "SAYR1", product, "trim(MPROC_PRODUCT)"),
      rep('H', "NF", "SAYL1", gross, "trim(MPROC_GROSS)"),
      rep('H', "NF", "SAYL1", tare, "trim(MPROC_TARE)"),
      rep('H', "NF", "SAYL1", net, "trim(MPROC_NET)"),
      repRule('H', "LH", "LINE1", ticket, right),
      // A new date.
      rep('G', "LF", "SAYR2", ticket, "trim(MPROC_DATE)+' '+dtoc(TData->DATE)"),
      blank('G'),
      // Each weighing line, its weights added to slots 1 to 3.
      rep('D', "LF", "SAYR1", ticket, "TData->TICKET"),
      rep('D', "NF", "SAYR1", time, "TData->TIME"),
      rep('D', "NF", "SAYR1", id, "trim(TData->IDCode)"),
      rep('D', "NF", "SAYR1", company, "trim(Company->NAME)"),
      rep('D', "NF", "SAYR1", product, "trim(Product->NAME)"),
      rep('D', "NF", "SAYL1", gross, pictured("CDGROSS", "FMWEIGHT")),
      rep('D', "NF", "SAYL1", tare, pictured("CDTARE", "FMWEIGHT")),
      rep('D', "NF", "SAYL1", net, pictured("CDNET", "FMWEIGHT")),
      rep('D', "SM", "", 1, "CDGROSS"),
      rep('D', "SM", "", 2, "CDTARE"),
      rep('D', "SM", "", 3, "CDNET"),
      // The day's total.
      repRule('S', "LH", "LINE1", gross - 1.2, right),
      rep('S', "LF", "SAYR1", ticket,
          "trim(MREPO_SUB)+' '+dtoc(CDATE)+'  '+trim(MREPO_RECO)+' '+ltrim(str(NSUM))"),
  };
  for (const std::string& l : sums('S', "CSUM")) t.push_back(l);
  t.push_back(blank('S'));
  // The report's total.
  t.push_back(repRule('T', "LH", "LINE2", ticket, right));
  t.push_back(rep('T', "LF", "SAYR1", ticket, "trim(MREPO_TOT)+'  '+trim(MREPO_RECO)+' '+ltrim(str(NITEM))"));
  for (const std::string& l : sums('T', "CTOT")) t.push_back(l);
  return joined(t);
}

// Demo rows of Cartype, Company, Product and Subcon; none for other tables.
inline std::vector<DemoRow> demoRows(const std::string& table) {
  if (table == "Cartype")
    return {{"6W", "รถบรรทุก 6 ล้อ / 6-wheel truck", ""},
            {"10W", "รถบรรทุก 10 ล้อ / 10-wheel truck", ""},
            {"TRL", "รถพ่วง / Trailer", ""},
            {"PU", "รถกระบะ / Pick-up", ""}};
  if (table == "Company")
    return {{"C001", "บริษัท สยามเกษตร จำกัด / Siam Kaset Co., Ltd.", ""},
            {"C002", "หจก. รุ่งเรืองค้าข้าว / Rungruang Rice Trading", ""},
            {"C003", "Eastern Cassava Co., Ltd.", ""}};
  if (table == "Product")
    return {{"P01", "ข้าวเปลือก / Paddy rice", ""},
            {"P02", "มันสำปะหลัง / Cassava", ""},
            {"P03", "อ้อย / Sugar cane", ""},
            {"P04", "ข้าวโพด / Maize", ""}};
  if (table == "Subcon")
    return {{"S01", "ขนส่งเจริญ / Charoen Transport", ""},
            {"S02", "Own pick-up / รับเอง", ""}};
  return {};
}

}  // namespace wb::setup
