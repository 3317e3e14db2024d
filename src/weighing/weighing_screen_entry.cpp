// Entering and saving on the weighing screen: the edit states (new ticket,
// editing the shown ticket, new line), Save with its checks, Cancel, and the
// check of each entry field as it is left.
#include "weighing/weighing_screen.h"

#include <cstdio>
#include <tuple>

#include "data/dbf/paths.h"
#include "data/failure_notice.h"
#include "data/numtext.h"
#include "weighing/ticket_tables.h"

namespace wb::weighing {

namespace {

constexpr const char* kAddNewText = "Add New record";
constexpr const char* kOutOfRecordText = "Out of record !";
// A save that failed without a fault of the engine telling why.
constexpr const char* kNotSavedText = "Not saved! The entry stays on the screen: save again when the cause is cured.";

std::string blanks(std::size_t n) { return std::string(n, ' '); }
std::string trimmed(const std::string& s) { return trimBlanks(s); }

}  // namespace

// ---------------------------------------------------------------- entry

void WeighingScreen::TREDIT(int nStep) {
  if (!open_) return;
  MemVars& v = rt_.vars();
  writes_.forget();
  v.set("CSTEP", Value::number(nStep));
  dbf::Area& w = wdata();
  select(w);
  v.set("CPOS", Value::number(static_cast<double>(w.recNo())));
  if (nStep == 1) {
    dbf::Area& d = detail();
    d.goBottom();
    d.skip(1);
    w.goBottom();
    w.skip(1);
    if (upperAscii(v.text("CCARRY", "N")).rfind('Y', 0) != 0) {
      loadHeader();
      loadLine();
    }
    select(w);
    v.set("CTICKET", Value(rt_.access().CONSEC()));
    const kit::CivilDate today = services_.clock.today();
    v.set("CDATE", Value(dateFromYmd(today.year, today.month, today.day)));
    const kit::TimeOfDay now = services_.clock.now();
    char t[16];
    std::snprintf(t, sizeof t, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    v.set("CTIME", Value(std::string(t)));
    for (const char* f : {"CGROSS", "CTARE", "CDGROSS", "CDTARE"}) v.set(f, Value::number(0, 3));
    calc_.PROCCALC(false);
    v.set("CSTATNAME", Value(std::string(kAddNewText)));
    v.set("CRECP", Value("Record=" + std::to_string(w.recCount() + 1)));
    scopeLines(ticketKeyOf(w));
    select(w);
    if (view_) view_->refreshAll();
    lineModel_->followSource();
    if (view_) view_->refreshLines();
  }
  setControlsForEdit(nStep);
  if (view_) view_->focusField("CIDCODE");
}

void WeighingScreen::DTADD() {
  if (!open_) return;
  MemVars& v = rt_.vars();
  dbf::Area& w = wdata();
  select(w);
  const std::string title = label("MMENU_PROCESS", "Weighing Process");
  if (w.recCount() == 0 || w.eof()) {
    rt_.messages().info(kOutOfRecordText, title);
    return;
  }
  if (v.number("CITEM") >= kMaxLinesPerTicket) {
    rt_.messages().info(label("MPROC_ITEM", "Item") + " > " + std::to_string(kMaxLinesPerTicket), title);
    return;
  }
  writes_.forget();
  v.set("CSTEP", Value::number(3));
  dbf::Area& d = detail();
  select(d);
  v.set("CDPOS", Value::number(static_cast<double>(d.recNo())));
  setControlsForEdit(3);
  v.set("CDGROSS", Value::number(0, 3));
  v.set("CDTARE", Value::number(0, 3));
  v.set("CDNET", Value::number(0, 3));
  if (upperAscii(v.text("CCARRY", "N")).rfind('Y', 0) != 0) {
    v.set("CPRODUCT", Value(blanks(40)));
    v.set("CPRONAME", Value(blanks(200)));
    v.set("CREMARK3", Value(blanks(200)));
    for (const char* f : {"CPRODUCT", "CPRONAME", "CREMARK3"}) refresh(f);
  }
  for (const char* f : {"CDGROSS", "CDTARE", "CDNET"}) refresh(f);
  if (view_) view_->focusField("CPRODUCT");
}

HeaderValues WeighingScreen::headerValues() const {
  const MemVars& v = rt_.vars();
  HeaderValues h;
  h.ticket = v.text("CTICKET");
  const Value* date = v.find("CDATE");
  h.date = date && date->isDate() ? date->date() : Date{};
  h.time = v.text("CTIME");
  h.idCode = v.text("CIDCODE");
  h.carType = v.text("CCARTYPE");
  h.company = v.text("CCOMPANY");
  h.subcon = v.text("CSUBCON");
  h.remark1 = v.text("CREMARK1");
  h.remark2 = v.text("CREMARK2");
  h.adjW = v.number("CADJ_W");
  h.adjM = v.number("CADJ_M");
  h.price = v.number("CPRICE");
  return h;
}

LineValues WeighingScreen::lineValues() const {
  const MemVars& v = rt_.vars();
  return LineValues{v.text("CPRODUCT"), v.text("CREMARK3"), v.number("CDGROSS"), v.number("CDTARE")};
}

// A save that failed leaves the entry as it was: the state, every value typed
// and the Save button stay, and the tables are back where the entry began,
// so the operator can save again once the cause is cured.
void WeighingScreen::keepEntryAfterFailure(int st) {
  MemVars& v = rt_.vars();
  dbf::Area& d = detail();
  dbf::Area& w = wdata();
  select(d);
  if (st == 1) {
    d.goBottom();
    d.skip(1);
    select(w);
    w.goBottom();
    w.skip(1);
  } else {
    d.goTo(static_cast<long>(v.number("CDPOS")));
    select(w);
    w.goTo(static_cast<long>(v.number("CPOS")));
  }
  // The line list is left as it is: following the table would load the
  // stored line over the values typed.
  select(w);
  if (view_) view_->refreshAll();
}

void WeighingScreen::TRSAVE() {
  if (!open_) return;
  MemVars& v = rt_.vars();
  const int st = step();
  if (st < 1 || st > 3) return;
  dbf::Area& w = wdata();
  select(w);
  // The field being left is checked first; a failing check keeps its focus
  // and nothing is saved.
  if (view_ && !view_->focusSave()) return;
  if (view_) view_->processEvents();
  select(w);

  const std::string title = label("MMENU_PROCESS", "Weighing Process");
  auto empty = [&v](const char* name) { return trimmed(v.text(name)).empty(); };
  const bool incomplete = empty("CIDCODE") || empty("CCARTYPE") || empty("CCOMPANY") || empty("CPRODUCT") ||
                          empty("CSUBCON") || v.number("CDGROSS") + v.number("CDTARE") == 0 ||
                          (!v.logical("LWEI") && st != 2);
  if (incomplete) {
    rt_.messages().info(label("MDIAL_INCOMP", "Incompleted Data Entry!"), title);
    return;
  }
  // Values the tables cannot hold are refused before anything is written.
  for (auto [var, caption, english] :
       {std::tuple{"CDGROSS", "MPROC_GROSS", "Gross"}, {"CDTARE", "MPROC_TARE", "Tare"},
        {"CADJ_W", "MPROC_ADJW", "Adj.Weight"}, {"CPRICE", "MPROC_PRICE", "Price"},
        {"CADJ_M", "MPROC_ADJM", "Adj.Money"}})
    if (!checkWeightField(v.number(var), label(caption, english), rt_.messages(), rt_.labels())) return;
  long lineNumber = 0;
  if (st == 1) lineNumber = 1;
  if (st == 3) lineNumber = static_cast<long>(v.number("CITEM")) + 1;
  if (st != 2 && lineNumber > kMaxLinesPerTicket) {
    rt_.messages().info(label("MPROC_ITEM", "Item") + " > " + std::to_string(kMaxLinesPerTicket), title);
    return;
  }

  FailureNotice notice(rt_);
  dbf::Area& d = detail();
  bool saved = false;
  if (st == 1) {
    saved = writes_.saveNewTicket(headerValues(), lineValues());
  } else if (st == 3) {
    if (v.number("CPOS") > 0) w.goTo(static_cast<long>(v.number("CPOS")));
    saved = !w.eof() && writes_.appendLine(ticketKeyOf(w), lineNumber, lineValues());
  } else {
    // The current line, or a first line when the ticket has none yet, so the
    // line values entered are never lost.
    if (v.number("CPOS") > 0) w.goTo(static_cast<long>(v.number("CPOS")));
    select(d);
    if (v.number("CDPOS") > 0) d.goTo(static_cast<long>(v.number("CDPOS")));
    const bool hasLine = !w.eof() && !d.eof() && lineBelongsTo(fieldText(d, "INDENT"), ticketKeyOf(w));
    lineNumber = hasLine ? 0 : static_cast<long>(v.number("CITEM")) + 1;  // 0: no line is added
    if (lineNumber > kMaxLinesPerTicket) {
      rt_.messages().info(label("MPROC_ITEM", "Item") + " > " + std::to_string(kMaxLinesPerTicket), title);
      return;
    }
    saved = !w.eof() && writes_.saveEdit(w.recNo(), hasLine ? d.recNo() : 0, lineNumber, headerValues(), lineValues());
  }
  if (!saved) {
    notice.tell(kNotSavedText, title);
    keepEntryAfterFailure(st);
    return;
  }
  writes_.forget();

  select(w);
  v.set("CPOS", Value::number(static_cast<double>(w.recNo())));
  if (st != 2 || lineNumber > 0) v.set("CITEM", Value::number(static_cast<double>(lineNumber)));
  const std::string key = ticketKeyOf(w);
  const long rec = d.recNo();
  if (st == 1 || (st == 2 && lineNumber > 0)) scopeLines(key);
  select(d);
  d.goTo(rec);
  if (st != 2) BROWADJ(rt_, *lineBrowse_, kLineScopeText, key);
  select(d);
  v.set("CDPOS", Value::number(static_cast<double>(d.recNo())));
  lineModel_->followSource();
  if (view_) view_->refreshLines();
  select(w);
  TRDISP();
  v.set("CSTEP", Value::number(0));
  if (view_) view_->processEvents();
}

void WeighingScreen::PCANCEL() {
  if (!open_) return;
  writes_.forget();
  MemVars& v = rt_.vars();
  dbf::Area& d = detail();
  dbf::Area& w = wdata();
  d.goTo(static_cast<long>(v.number("CDPOS")));
  w.goTo(static_cast<long>(v.number("CPOS")));
  if (step() == 1) {
    scopeLines(ticketKeyOf(w));
    select(d);
    lineModel_->goTop();
  }
  v.set("CSTEP", Value::number(0));
  lineModel_->followSource();
  if (view_) view_->refreshLines();
  select(w);
}

// ---------------------------------------------------------------- field checks

bool WeighingScreen::pickCode(int table, const char* variable, const char* varName, const char* alias,
                              const char* nameVar, int cascadePos) {
  const std::string value = rt_.vars().text(variable);
  const bool ok = services_.picker.pick(table, value, varName, [this, variable] { refresh(variable); });
  if (dbf::Area* w = areaOf(kWDataAlias)) select(*w);
  refresh(variable);
  if (!ok) return false;
  dbf::Area* a = areaOf(alias);
  rt_.vars().set(nameVar, Value(a && !a->eof() ? fieldText(*a, "NAME") : std::string()));
  refresh(nameVar);
  calc_.TRPROCSAY(cascadePos);
  if (dbf::Area* w = areaOf(kWDataAlias)) select(*w);
  return true;
}

bool WeighingScreen::remarkField(int cascadePos, const char* caption, const char* english, const char* variable,
                                 const char* limitVar) {
  calc_.TRPROCSAY(cascadePos);
  return calc_.REMCHECK(label(caption, english), rt_.vars().text(variable), rt_.vars().text(limitVar));
}

bool WeighingScreen::numberField(int cascadePos, const char* variable, const char* caption, const char* english) {
  if (!checkWeightField(rt_.vars().number(variable), label(caption, english), rt_.messages(), rt_.labels()))
    return false;
  calc_.TRPROCSAY(cascadePos);
  return true;
}

bool WeighingScreen::leaveField(std::string_view name) {
  if (!open_) return true;
  MemVars& v = rt_.vars();
  auto is = [name](const char* n) { return equalsIgnoringAsciiCase(name, n); };
  if (is("CIDCODE")) {
    if (trimmed(v.text("CIDCODE")).empty()) return false;
    return calc_.TRPROCSAY(cascade::IdCode);
  }
  if (is("CCARTYPE")) return pickCode(1, "CCARTYPE", "cCarType", "Cartype", "CCARNAME", cascade::CarType);
  if (is("CCOMPANY")) return pickCode(2, "CCOMPANY", "cCompany", "Company", "CCOMNAME", cascade::Company);
  if (is("CSUBCON")) return pickCode(4, "CSUBCON", "cSubcon", "Subcon", "CSUBNAME", cascade::Subcon);
  if (is("CPRODUCT")) return pickCode(3, "CPRODUCT", "cProduct", "Product", "CPRONAME", cascade::Product);
  if (is("CREMARK1")) return remarkField(cascade::Remark1, "MPROC_REMARK1", "Document", "CREMARK1", "REM1CHK");
  if (is("CREMARK2")) return remarkField(cascade::Remark2, "MPROC_REMARK2", "Attention", "CREMARK2", "REM2CHK");
  if (is("CREMARK3")) return remarkField(cascade::Remark3, "MPROC_REMARK3", "Remark", "CREMARK3", "REM3CHK");
  if (is("CADJ_W")) return numberField(cascade::AdjW, "CADJ_W", "MPROC_ADJW", "Adj.Weight");
  if (is("CPRICE")) return numberField(cascade::Price, "CPRICE", "MPROC_PRICE", "Price");
  if (is("CADJ_M")) return numberField(cascade::AdjM, "CADJ_M", "MPROC_ADJM", "Adj.Money");
  if (is("CDTARE")) {
    if (!checkWeightField(v.number("CDTARE"), label("MPROC_TARE", "Tare"), rt_.messages(), rt_.labels()))
      return false;
    v.set("CDNET", Value::number(v.number("CDGROSS") - v.number("CDTARE"), 3));
    refresh("CDNET");
    return true;
  }
  return true;
}

}  // namespace wb::weighing
