/*
 * The REPORT command's flow: REPORT opens a private-variable frame, declares the command variables
 * and wraps run() between two closeAll calls. run() offers RepList through a ReportChooser and
 * stores the chosen code and name. loadTemplate then copies that code's text template into a
 * per-user work table and puts its directives in the variables. Depending on the form directive,
 * run() opens either the listed code table or the four code tables plus Detail and WData, seeds
 * the range bounds and hands over to the UI's range dialog. That dialog's OK calls REPCREA, which
 * builds ReportData and prints it.
 */
#include "reports/report_command.h"

#include <QGuiApplication>
#include <QPalette>
#include <filesystem>

#include "data/dbf/paths.h"
#include "data/expr/date.h"
#include "data/browse.h"
#include "data/runtime.h"
#include "kit/browse.h"
#include "kit/table_rows.h"
#include "reports/report_printer.h"
#include "reports/report_text.h"
#include "weighing/ticket_tables.h"

namespace wb::reports {

// Table numbers run from 1 to 6 in this order; 0, 7 or any other number gives nullptr, which
// listedTable treats as no table.
const char* codeTableName(int number) {
  static const char* names[] = {"Cartype", "Company", "Product", "Subcon", "Userlist", "RepList"};
  return number >= 1 && number <= 6 ? names[number - 1] : nullptr;
}

// ---- chooser ----

ReportChooser::ReportChooser(Runtime& rt, dbf::Area& a) : rt_(rt) {
  // fieldIndex gives a negative position for a missing field, which the rows then hold as blank
  // text.
  const int code = a.fieldIndex("CODE"), name = a.fieldIndex("NAME");
  // Every row is read, deletion-marked ones too, so the chooser holds one entry per RepList record
  // in the table's current order.
  for (a.goTop(); !a.eof(); a.skip(1))
    rows_.push_back({a.recNo(), code < 0 ? "" : a.getChar(code), name < 0 ? "" : a.getChar(name), a.deleted()});
  // Back on the first row, which is therefore the row the list highlights first.
  a.goTop();
  list_ = std::make_unique<kit::SearchList>(
      rt_, a.alias(),
      std::vector<kit::TableColumn>{{label("MSUB1_REPORT", "Report Code"), "CODE"}, {label("MDIAL_FILE", "Filename"), "NAME"}},
      "RepList->code+RepList->name");
  kit::BrowseColors colors;
  colors.ground = QGuiApplication::palette().color(QPalette::Base);  // the system window colour
  // The text colour is chosen per row from its deletion mark.
  colors.text = [](bool deleted) { return kit::fromWindowsColor(SELCOLOR(deleted)); };
  list_->model().setColors(colors);
}

ReportChooser::~ReportChooser() = default;

std::string ReportChooser::label(const char* name, const char* english) const {
  return rt_.labels().label(name, english);
}

kit::BrowseModel& ReportChooser::model() { return list_->model(); }
kit::ModelBrowse& ReportChooser::browse() { return list_->browse(); }
void ReportChooser::top() { list_->top(); }
void ReportChooser::bottom() { list_->bottom(); }
void ReportChooser::search(const std::string& text) { list_->search(text); }
void ReportChooser::leaveSearchEntry(const std::string& text) { list_->leaveSearchEntry(text); }
long ReportChooser::current() const { return static_cast<long>(list_->current()); }

// ---- command ----

ReportCommand::ReportCommand(Runtime& rt, ReportUi& ui, kit::PrintService& print) : rt_(rt), ui_(ui), print_(print) {}
ReportCommand::~ReportCommand() = default;

int ReportCommand::listedTable() const {
  const std::string code = rt_.vars().text("CREPCODE");
  if (code.size() < 5 || !std::isdigit(static_cast<unsigned char>(code[3])) ||
      !std::isdigit(static_cast<unsigned char>(code[4])))
    return 0;
  // Worked example: "COD03" has '0' and '3' at indexes 3 and 4, which gives 3, and codeTableName
  // names table 3 "Product". "COD9X" or any code shorter than five characters gives 0.
  const int n = (code[3] - '0') * 10 + (code[4] - '0');
  return codeTableName(n) ? n : 0;
}

void ReportCommand::declareVariables() {
  MemVars& v = rt_.vars();
  // Every text variable starts as an empty string, so directives and range bounds read as blank
  // until loadTemplate or run() sets them.
  for (const char* n : {"CREPCODE", "CREPNAME", "CFILE", "CFORM", "CINDEX", "CFGROUP", "CFBLOCK", "CFCOND", "CCODBEG",
                        "CCODEND", "CTICBEG", "CTICEND", "CCARBEG", "CCAREND", "CCOMBEG", "CCOMEND", "CPROBEG", "CPROEND",
                        "CSUBBEG", "CSUBEND", "CIDCBEG", "CIDCEND", "CTIMBEG", "CTIMEND"})
    v.declarePrivate(n, Value(std::string()));
  v.declarePrivate("CEJECT", Value("N"));
  v.declarePrivate("COFFSET", Value::number(0));
  v.declarePrivate("CLAYOUT", Value::number(1));
  v.declarePrivate("NACTUAL", Value::number(0));
  // The day bounds start as empty Date values and are set to today only for form 2.
  v.declarePrivate("CDAYBEG", Value(Date{}));
  v.declarePrivate("CDAYEND", Value(Date{}));
}

void ReportCommand::REPORT() {
  // The frame releases the privates declared next whenever REPORT returns.
  PrivateFrame frame(rt_.vars());
  declareVariables();
  // Closing before and after means run() starts with no open table, and any early return inside it
  // still leaves none open.
  rt_.tables().closeAll();
  run();
  rt_.tables().closeAll();
}

namespace {
// Reads CODE from the first or last row in the area's current order, then moves back to the top;
// an area without CODE gives an empty string.
std::string firstOrLastCode(dbf::Area& a, bool last) {
  const int i = a.fieldIndex("CODE");
  if (i < 0) return {};
  if (last)
    a.goBottom();
  else
    a.goTop();
  std::string code = a.getChar(i);  // blank at end of file, padded to the field's width
  a.goTop();
  return code;
}
}  // namespace

void ReportCommand::run() {
  auto& ws = rt_.tables();
  MemVars& v = rt_.vars();
  const auto& labels = rt_.labels();
  const std::string reportTitle = labels.label("MMENU_REPORT", "Report Section");
  const std::string tables = rt_.tableFolder();

  if (!rt_.access().OPEN(tables, "Replist", "code", false, labels.label("MSUB1_REPORT", "Report Code"), "Replist",
                         "Replist"))
    return;
  dbf::Area& list = ws.current();
  long chosen = 0;
  {
    ReportChooser chooser(rt_, list);
    chosen = ui_.chooseReport(chooser);
  }
  // 0 means nothing was chosen, for instance a cancelled dialog or an empty list.
  if (chosen <= 0) return;
  list.goTo(chosen);
  // Code and name are stored trimmed, and CEJECT goes back to "N" until the template sets it.
  v.set("CREPCODE", Value(trimBlanks(list.getChar(list.fieldIndex("CODE")))));
  v.set("CREPNAME", Value(trimBlanks(list.fieldIndex("NAME") < 0 ? "" : list.getChar(list.fieldIndex("NAME")))));
  v.set("CEJECT", Value("N"));
  ws.select(list.number());
  ws.close();

  const std::string code = v.text("CREPCODE");
  if (!loadTemplate()) return;

  const std::string form = v.text("CFORM");
  v.set("NACTUAL", Value::number(0));
  // rfind at position 0 only tests whether CFORM starts with "1". A form starting with neither "1"
  // nor "2" ends run() without any dialog.
  if (form.rfind("1", 0) == 0) {
    const std::string file = v.text("CFILE");
    const int table = listedTable();
    if (upperAscii(code).rfind("COD", 0) != 0 || table == 0 || !isSafeName(file)) {
      // A code listing must belong to a "COD" report code naming a code table.
      rt_.messages().info(code + " : " + labels.label("MDIAL_INCOMP", "Incompleted Data Entry!"), reportTitle);
      return;
    }
    if (!rt_.access().OPEN(tables, file, "code", false, file, file, file)) return;
    dbf::Area& listed = ws.current();
    // The defaults span the listed table from its first code to its last, so the dialog starts
    // with every code included.
    v.set("CCODEND", Value(firstOrLastCode(listed, true)));
    v.set("CCODBEG", Value(firstOrLastCode(listed, false)));
    ui_.showRanges(*this, 1);
    return;
  }
  if (form.rfind("2", 0) == 0) {
    if (upperAscii(code).rfind("COD", 0) == 0) {
      // The report build takes every "COD" code for a code listing.
      rt_.messages().info(code + " : " + labels.label("MDIAL_INCOMP", "Incompleted Data Entry!"), reportTitle);
      return;
    }
    struct Range {
      const char* table;
      const char* low;
      const char* high;
    };
    static const Range codes[] = {{"Cartype", "CCARBEG", "CCAREND"},
                                  {"Company", "CCOMBEG", "CCOMEND"},
                                  {"Product", "CPROBEG", "CPROEND"},
                                  {"Subcon", "CSUBBEG", "CSUBEND"}};
    // Each range starts at its table's first and last codes. If any table fails to open, the
    // command stops, and the closeAll in REPORT closes the tables already opened.
    for (const Range& r : codes) {
      if (!rt_.access().OPEN(tables, r.table, "code", false, r.table, r.table, r.table)) return;
      v.set(r.low, Value(firstOrLastCode(ws.current(), false)));
      v.set(r.high, Value(firstOrLastCode(ws.current(), true)));
    }
    // Detail and WData are opened from the folder in CDRV2, not from the table folder.
    const std::string program = v.text("CDRV2");
    if (!rt_.access().OPEN(program, kDetailTable, kDetailKeyText, false, kDetailTable, kDetailTable, kDetailTable))
      return;
    if (!rt_.access().OPEN(program, kWDataTable, kWDataKeyText, false, kWDataTable, kWDataTable, kWDataTable)) return;
    v.set("CTICBEG", Value("0000000000"));
    v.set("CTICEND", Value("9999999999"));
    v.set("CIDCBEG", Value(std::string(100, ' ')));
    v.set("CIDCEND", Value(highSentinel()));
    // Both day bounds are today, so by default only today's lines from 00:00:00 through 24:00:00
    // fall in range.
    const Date today = rt_.eval().clock().today();
    v.set("CDAYBEG", Value(today));
    v.set("CDAYEND", Value(today));
    v.set("CTIMBEG", Value("00:00:00"));
    v.set("CTIMEND", Value("24:00:00"));
    ui_.showRanges(*this, 2);
  }
}

bool ReportCommand::loadTemplate() {
  auto& ws = rt_.tables();
  MemVars& v = rt_.vars();
  const auto& labels = rt_.labels();
  const std::string title = labels.label("MMENU_REPORT", "Report Section");
  const std::string code = v.text("CREPCODE");
  std::error_code ec;
  const std::string path = resolvePath(rt_.tableFolder() + code + ".txt");
  // The template is the report code plus ".txt" in the table folder. A code that is no safe name,
  // or a missing file, gives "File Not Found" and false.
  if (!isSafeName(code) || !std::filesystem::is_regular_file(path, ec)) {
    rt_.messages().info(code + " : " + labels.label("MMESS_NOTFOUND", "File Not Found"), title);
    return false;
  }
  // The work table is named "R_" plus the user code and lives in the CDRV4 folder.
  const std::string name = "R_" + v.text("CUSER");
  const std::string work = v.text("CDRV4");
  if (!isSafeName(name)) {
    rt_.messages().info(labels.label("MMESS_OPENERR", "File Open Error"), title);
    return false;
  }
  ws.select(0);
  // Another station of the same user may have it open: retried like the open.
  const bool made =
      rt_.access().createTable(resolvePath(work + name), {{"Code", 'C', kTemplateLineBytes, 0}}, 5) == dbf::Outcome::Done;
  ws.select(0);
  if (!made || !rt_.access().NET_USE(work + name, true, 5, kTemplateAlias)) {
    ws.close();
    rt_.messages().info(name + " : " + labels.label("MMESS_OPENERR", "File Open Error"), title);
    return false;
  }
  dbf::Area& t = ws.current();
  // Each text line of the template becomes one record of the single Code field; the lines are then
  // read back in table order for readDirectives.
  t.bulk().importText(path);
  t.unlock();
  std::vector<std::string> lines;
  const int field = t.fieldIndex("CODE");
  for (t.goTop(); !t.eof(); t.skip(1)) lines.push_back(t.getChar(field));
  t.goTop();

  const Directives d = readDirectives(lines);
  v.set("CFILE", Value(d.files));
  v.set("CFORM", Value(d.forms));
  v.set("CINDEX", Value(d.index));
  v.set("CFGROUP", Value(d.group));
  v.set("CFBLOCK", Value(d.block));
  v.set("CFCOND", Value(d.cond));
  // The left margin is stored with two decimals.
  v.set("COFFSET", Value::number(d.leftMarginInches, 2));
  v.set("CLAYOUT", Value::number(d.layout));
  v.set("CEJECT", Value(d.eject));
  // The directive variables are set before the check, so an incomplete template still leaves its
  // values in them.
  if (!d.complete()) {
    rt_.messages().info(labels.label("MDIAL_INCOMP", "Incompleted Data Entry!"), title);
    return false;
  }
  return true;
}

// The data is printed only when build() succeeds, and all tables, TData included, are closed
// either way.
void ReportCommand::REPCREA(Meter meter) {
  ReportData data(rt_, meter);
  if (data.build()) {
    ReportPrinter printer(rt_, print_, data, meter);
    printer.REPSTART();
  }
  rt_.tables().closeAll();
}

}  // namespace wb::reports
