// Entering and saving on the weighing screen: the edit states (new ticket,
// editing the shown ticket, new line), Save with its checks, Cancel, and the
// check of each entry field as it is left.
#include "weighing/weighing_screen.h"

#include <cstdio>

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
  if (nStep == kNewTicket) {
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
  v.set("CSTEP", Value::number(kNewLine));
  dbf::Area& d = detail();
  select(d);
  v.set("CDPOS", Value::number(static_cast<double>(d.recNo())));
  setControlsForEdit(kNewLine);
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

HeaderValues WeighingScreen::headerValues() const { return screenRow(rt_.vars(), false); }
LineValues WeighingScreen::lineValues() const { return screenRow(rt_.vars(), true); }

// A save that failed leaves the entry as it was: the state, every value typed
// and the Save button stay, and the tables are back where the entry began,
// so the operator can save again once the cause is cured.
void WeighingScreen::keepEntryAfterFailure(EditStep st) {
  MemVars& v = rt_.vars();
  dbf::Area& d = detail();
  dbf::Area& w = wdata();
  select(d);
  if (st == kNewTicket) {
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
  const EditStep st = step();
  if (st != kNewTicket && st != kEditingTicket && st != kNewLine) return;
  dbf::Area& w = wdata();
  select(w);
  // The field being left is checked first; a failing check keeps its focus
  // and nothing is saved.
  if (view_ && !view_->focusSave()) return;
  if (view_) view_->processEvents();
  select(w);

  const std::string title = label("MMENU_PROCESS", "Weighing Process");
  // The identification and the codes are required; a weight too, read from
  // the indicator unless a stored ticket is edited.
  bool incomplete = v.number("CDGROSS") + v.number("CDTARE") == 0 || (!v.logical("LWEI") && st != kEditingTicket);
  for (const TicketField& f : ticketFields())
    if (f.check == FieldCheck::NotEmpty || f.check == FieldCheck::Code) incomplete = incomplete || trimmed(v.text(f.name)).empty();
  if (incomplete) {
    rt_.messages().info(label("MDIAL_INCOMP", "Incompleted Data Entry!"), title);
    return;
  }
  // Values the tables cannot hold are refused before anything is written.
  for (const TicketField& f : ticketFields())
    if (f.type == 'N' && f.save != FieldSave::Never &&
        !checkWeightField(v.number(f.name), label(f.caption.label, f.caption.english), rt_.messages(), rt_.labels()))
      return;
  long lineNumber = 0;
  if (st == kNewTicket) lineNumber = 1;
  if (st == kNewLine) lineNumber = static_cast<long>(v.number("CITEM")) + 1;
  if (st != kEditingTicket && lineNumber > kMaxLinesPerTicket) {
    rt_.messages().info(label("MPROC_ITEM", "Item") + " > " + std::to_string(kMaxLinesPerTicket), title);
    return;
  }

  FailureNotice notice(rt_);
  dbf::Area& d = detail();
  bool saved = false;
  if (st == kNewTicket) {
    saved = writes_.saveNewTicket(headerValues(), lineValues());
  } else if (st == kNewLine) {
    if (v.number("CPOS") > 0) w.goTo(static_cast<long>(v.number("CPOS")));
    saved = !w.eof() && writes_.appendLine(w.recNo(), lineNumber, lineValues());
  } else {
    // The current line, or a first line when the ticket has none yet, so the
    // line values entered are never lost.
    if (v.number("CPOS") > 0) w.goTo(static_cast<long>(v.number("CPOS")));
    select(d);
    if (v.number("CDPOS") > 0) d.goTo(static_cast<long>(v.number("CDPOS")));
    // A row that could not be read (told by the engine) is not taken for a
    // ticket without lines: nothing is written.
    const bool read = !notice.told();
    const bool hasLine = !w.eof() && !d.eof() && lineBelongsTo(fieldText(d, "INDENT"), ticketKeyOf(w));
    lineNumber = hasLine ? 0 : static_cast<long>(v.number("CITEM")) + 1;  // 0: no line is added
    if (lineNumber > kMaxLinesPerTicket) {
      rt_.messages().info(label("MPROC_ITEM", "Item") + " > " + std::to_string(kMaxLinesPerTicket), title);
      return;
    }
    saved = read && !w.eof() && writes_.saveEdit(w.recNo(), hasLine ? d.recNo() : 0, lineNumber, headerValues(), lineValues());
  }
  if (!saved) {
    if (!writes_.toldWhy())
      notice.tell((writes_.journalBusy() ? label("MMESS_JNLBUSY", kJournalBusyText) + " " : std::string()) +
                      label("MMESS_NOTSAVED", kNotSavedText),
                  title);
    keepEntryAfterFailure(st);
    return;
  }
  writes_.forget();

  select(w);
  v.set("CPOS", Value::number(static_cast<double>(w.recNo())));
  if (st != kEditingTicket || lineNumber > 0) v.set("CITEM", Value::number(static_cast<double>(lineNumber)));
  const std::string key = ticketKeyOf(w);
  const long rec = d.recNo();
  if (st == kNewTicket || (st == kEditingTicket && lineNumber > 0)) scopeLines(key);
  select(d);
  d.goTo(rec);
  if (st != kEditingTicket) BROWADJ(rt_, *lineBrowse_, kLineScopeText, key);
  select(d);
  v.set("CDPOS", Value::number(static_cast<double>(d.recNo())));
  lineModel_->followSource();
  if (view_) view_->refreshLines();
  select(w);
  TRDISP();
  v.set("CSTEP", Value::number(kBrowsing));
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
  if (step() == kNewTicket) {
    scopeLines(ticketKeyOf(w));
    select(d);
    lineModel_->goTop();
  }
  v.set("CSTEP", Value::number(kBrowsing));
  lineModel_->followSource();
  if (view_) view_->refreshLines();
  select(w);
}

// ---------------------------------------------------------------- field checks

// The picker check of a code: on success the code's name and the cascade.
bool WeighingScreen::pickCode(const TicketField& f) {
  const char* variable = f.name;
  const std::string value = rt_.vars().text(variable);
  const bool ok = services_.picker.pick(f.codeTable, value, f.pickerVariable, [this, variable] { refresh(variable); });
  if (dbf::Area* w = areaOf(kWDataAlias)) select(*w);
  refresh(variable);
  if (!ok) return false;
  const TicketField* name = ticketField(f.nameVariable);
  dbf::Area* a = name ? areaOf(name->table) : nullptr;
  rt_.vars().set(f.nameVariable, Value(a && !a->eof() ? fieldText(*a, name->field) : std::string()));
  refresh(f.nameVariable);
  calc_.TRPROCSAY(f.cascade);
  if (dbf::Area* w = areaOf(kWDataAlias)) select(*w);
  return true;
}

bool WeighingScreen::leaveField(std::string_view variable) {
  if (!open_) return true;
  const TicketField* f = ticketField(variable);
  if (!f) return true;
  MemVars& v = rt_.vars();
  const std::string caption = f->caption.label ? label(f->caption.label, f->caption.english) : std::string();
  switch (f->check) {
    case FieldCheck::None:
      return true;
    case FieldCheck::NotEmpty:
      if (trimmed(v.text(f->name)).empty()) return false;
      return calc_.TRPROCSAY(f->cascade);
    case FieldCheck::Code:
      return pickCode(*f);
    case FieldCheck::Remark:
      calc_.TRPROCSAY(f->cascade);
      return calc_.REMCHECK(caption, v.text(f->name), v.text(f->limitVariable));
    case FieldCheck::Number:
      if (!checkWeightField(v.number(f->name), caption, rt_.messages(), rt_.labels())) return false;
      calc_.TRPROCSAY(f->cascade);
      return true;
    case FieldCheck::LineTare:
      if (!checkWeightField(v.number(f->name), caption, rt_.messages(), rt_.labels())) return false;
      v.set("CDNET", Value::number(v.number("CDGROSS") - v.number("CDTARE"), 3));
      refresh("CDNET");
      return true;
  }
  return true;
}

}  // namespace wb::weighing
