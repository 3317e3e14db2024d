// The display step of the weighing screen: loading the shown ticket and its
// current line into the screen variables, renumbering the ticket's lines and
// rewriting stale header sums, and the buttons and fields of each state.
#include "weighing/weighing_screen.h"

#include <cmath>
#include <vector>

#include "data/numtext.h"
#include "weighing/ticket_tables.h"

namespace wb::weighing {

namespace {

constexpr const char* kDeletedStatus = "[Delete]";

bool sameStored(double a, double b) { return std::llround(a * 1000.0) == std::llround(b * 1000.0); }

}  // namespace

// ---------------------------------------------------------------- display step

void WeighingScreen::loadHeader() {
  dbf::Area& w = wdata();
  syncRelations(w);
  MemVars& v = rt_.vars();
  for (auto [var, field] : {std::pair{"CIDCODE", "IDCODE"}, {"CCARTYPE", "CARTYPE"}, {"CCOMPANY", "COMPANY"},
                            {"CSUBCON", "SUBCON"}, {"CREMARK1", "REMARK1"}, {"CREMARK2", "REMARK2"},
                            {"CTICKET", "TICKET"}, {"CTIME", "TIME"}})
    v.set(var, Value(fieldText(w, field)));
  v.set("CDATE", Value(wb::stod(w.getDate(w.fieldIndex("DATE")))));
  for (auto [var, field] : {std::pair{"CPRICE", "PRICE"}, {"CADJ_W", "ADJ_W"}, {"CADJ_M", "ADJ_M"}})
    v.set(var, Value::number(fieldNum(w, field), 3));
  for (auto [var, alias] : {std::pair{"CCARNAME", "Cartype"}, {"CCOMNAME", "Company"}, {"CSUBNAME", "Subcon"}}) {
    dbf::Area* a = areaOf(alias);
    v.set(var, Value(a ? fieldText(*a, "NAME") : std::string()));
  }
}

void WeighingScreen::loadLine() {
  dbf::Area& d = detail();
  syncRelations(d);
  MemVars& v = rt_.vars();
  v.set("CDGROSS", Value::number(fieldNum(d, "GROSS"), 3));
  v.set("CDTARE", Value::number(fieldNum(d, "TARE"), 3));
  v.set("CPRODUCT", Value(fieldText(d, "PRODUCT")));
  dbf::Area* p = areaOf("Product");
  v.set("CPRONAME", Value(p ? fieldText(*p, "NAME") : std::string()));
  v.set("CREMARK3", Value(fieldText(d, "REMARK3")));
}

void WeighingScreen::TRDISP() {
  if (!open_) return;
  MemVars& v = rt_.vars();
  dbf::Area& w = wdata();
  select(w);
  v.set("CPOS", Value::number(static_cast<double>(w.recNo())));
  loadHeader();
  v.set("CITEM", Value::number(0));
  v.set("CGROSS", Value::number(0, 3));
  v.set("CTARE", Value::number(0, 3));

  const std::string key = ticketKeyOf(w);
  dbf::Area& d = detail();
  select(d);
  long cdpos;
  if (!d.eof() && lineBelongsTo(fieldText(d, "INDENT"), key)) {
    cdpos = d.recNo();
    if (!scoped_ || scopeKey_ != key) scopeLines(key);
  } else {
    scopeLines(key);
    d.seekBytes(key);
    cdpos = d.recNo();
  }

  // The ticket's lines in index order, taken first: renumbering changes the
  // keys the walk would follow.
  std::vector<long> recs;
  d.seekBytes(key);
  while (!d.eof() && lineBelongsTo(fieldText(d, "INDENT"), key)) {
    recs.push_back(d.recNo());
    d.skip(1);
  }
  double gross = 0, tare = 0;
  long item = 0;
  // The display's own writes stop at the first that fails (the engine has
  // said why); the display goes on with what the tables hold.
  bool writing = true;
  for (long rec : recs) {
    d.goTo(rec);
    ++item;
    if (!d.deleted()) {
      gross += fieldNum(d, "GROSS");
      tare += fieldNum(d, "TARE");
    }
    const std::string indent = fieldText(d, "INDENT");
    if (writing && lineNumberOf(indent) != item && item <= kMaxLinesPerTicket) {
      writing = lockCurrent(d) &&
                d.putChar(d.fieldIndex("INDENT"), indent.substr(0, kTicketKeyWidth) + ZERO(static_cast<double>(item), 4)) &&
                d.commit(false);
      d.unlock();
    }
  }
  v.set("CITEM", Value::number(static_cast<double>(item)));
  v.set("CGROSS", Value::number(gross, 3));
  v.set("CTARE", Value::number(tare, 3));

  d.goTo(cdpos);
  v.set("CDPOS", Value::number(static_cast<double>(d.recNo())));
  loadLine();

  select(w);
  if (!w.eof() && (!sameStored(fieldNum(w, "GROSS"), gross) || !sameStored(fieldNum(w, "TARE"), tare))) {
    TicketSums sums;
    sums.gross = gross;
    sums.tare = tare;
    // Sums that the header cannot hold are reported and not stored.
    if (writing && checkTicketSums(sums, trimBlanks(fieldText(w, "TICKET")), rt_.messages(), rt_.labels())) {
      if (lockCurrent(w) && w.putNum(w.fieldIndex("GROSS"), gross) && w.putNum(w.fieldIndex("TARE"), tare))
        (void)w.commit(false);  // a failed write has been reported; the display shows what the table holds
      w.unlock();
    }
  }
  select(w);
  calc_.PROCCALC(true);

  const bool marked = !w.eof() && w.deleted();
  v.set("CSTATNAME", Value(marked ? std::string(kDeletedStatus) : printCountText(rt_.labels(), fieldNum(w, "PRINT"))));
  const long count = w.recCount();
  const long position = w.eof() ? 0 : w.keyPosition();
  v.set("CRECP", Value(label("MMESS_RECORD", "Record") + "=" + std::to_string(position) + "/" + std::to_string(count)));

  setControlsForDisplay();
  if (view_) view_->refreshAll();
  lineModel_->followSource();
  if (view_) view_->refreshLines();
  v.set("LWEI", Value::logical(false));
  select(w);
}

void WeighingScreen::setControlsForDisplay() {
  fieldOn_.fill(false);
  fieldGreen_.fill(false);
  dbf::Area& w = wdata();
  const bool rows = w.recCount() > 0;
  const bool marked = !w.eof() && w.deleted();
  auto& b = buttons_;
  if (rows) {
    b[kDelete] = true;
    // A deleted ticket takes neither edits, prints nor changes to its lines.
    b[kEdit] = b[kPrint] = b[kAppendLine] = b[kEraseLine] = !marked;
  } else {
    b[kEdit] = b[kDelete] = b[kPrint] = b[kAppendLine] = b[kEraseLine] = false;
  }
  for (int x : {kBack, kNext, kTop, kBottom, kAdd, kSearch, kExit}) b[static_cast<std::size_t>(x)] = true;
  for (int x : {kSave, kCancel, kGross, kTare}) b[static_cast<std::size_t>(x)] = false;
  lineListEnabled_ = true;
  const int lv = level_;
  auto off = [&b](std::initializer_list<int> list) {
    for (int x : list) b[static_cast<std::size_t>(x)] = false;
  };
  if (lv < 2)
    off({kAdd, kEdit, kDelete, kPrint, kAppendLine, kEraseLine});
  else if (lv == 2)
    off({kAdd, kEdit, kDelete, kAppendLine, kEraseLine});
  else if (lv == 3)
    off({kEdit, kDelete, kEraseLine});
  else if (lv == 4)
    off({kDelete});
}

void WeighingScreen::setControlsForEdit(int nStep) {
  auto& b = buttons_;
  for (int x = 1; x <= kButtons; ++x) b[static_cast<std::size_t>(x)] = false;
  b[kGross] = b[kTare] = true;
  b[kSave] = nStep == 2;
  b[kCancel] = nStep != 3;
  lineListEnabled_ = nStep == 3;
  fieldOn_.fill(false);
  fieldGreen_.fill(false);
  const std::string process = rt_.vars().text("CPROCESS", "123456");
  auto has = [&process](char digit) { return process.find(digit) != std::string::npos; };
  auto on = [this](const char* name, bool enabled = true) {
    const int i = fieldSlot(name);
    if (i < 0 || !enabled) return;
    fieldOn_[static_cast<std::size_t>(i)] = true;
    fieldGreen_[static_cast<std::size_t>(i)] = true;
  };
  if (nStep != 3) {
    for (const char* f : {"CIDCODE", "CCARTYPE", "CCOMPANY", "CSUBCON"}) on(f);
    on("CREMARK1", has('1'));
    on("CREMARK2", has('2'));
    on("CADJ_W", has('4'));
    on("CADJ_M", has('5'));
    on("CPRICE", has('6'));
    for (const char* f : {"CTICKET", "CDATE", "CTIME"}) fieldGreen_[static_cast<std::size_t>(fieldSlot(f))] = true;
  }
  on("CPRODUCT");
  on("CDTARE");
  on("CREMARK3", has('3'));
  changed();
}

void WeighingScreen::BRWUPDATE() {
  if (!open_) return;
  dbf::Area& d = detail();
  rt_.vars().set("CDPOS", Value::number(static_cast<double>(d.recNo())));
  loadLine();
  MemVars& v = rt_.vars();
  v.set("CDNET", Value::number(v.number("CDGROSS") - v.number("CDTARE"), 3));
  for (const char* f : {"CDGROSS", "CDTARE", "CPRODUCT", "CPRONAME", "CREMARK3", "CDNET"}) refresh(f);
}

}  // namespace wb::weighing
