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

// The stored fields of the header (line false) or of the current line, and
// the names of their codes through the relations.
void WeighingScreen::loadFields(bool line) {
  dbf::Area& from = line ? detail() : wdata();
  syncRelations(from);
  MemVars& v = rt_.vars();
  for (const TicketField& f : ticketFields()) {
    if (f.line != line || !f.table) continue;
    dbf::Area* a = f.codeName ? areaOf(f.table) : &from;
    if (!a) {
      v.set(f.name, Value(std::string()));
      continue;
    }
    switch (f.type) {
      case 'D': v.set(f.name, Value(wb::stod(a->getDate(a->fieldIndex(f.field))))); break;
      case 'N': v.set(f.name, Value::number(fieldNum(*a, f.field), 3)); break;
      default: v.set(f.name, Value(fieldText(*a, f.field))); break;
    }
  }
}

void WeighingScreen::loadHeader() { loadFields(false); }
void WeighingScreen::loadLine() { loadFields(true); }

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

  // The ticket's lines in index order.
  std::vector<long> recs;
  const long faults = rt_.faultsReported();
  d.seekBytes(key);
  while (!d.eof() && lineBelongsTo(fieldText(d, "INDENT"), key)) {
    recs.push_back(d.recNo());
    d.skip(1);
  }
  double gross = 0, tare = 0;
  long item = 0;
  bool renumber = false;
  for (long rec : recs) {
    d.goTo(rec);
    ++item;
    if (!d.deleted()) {
      gross += fieldNum(d, "GROSS");
      tare += fieldNum(d, "TARE");
    }
    if (lineNumberOf(fieldText(d, "INDENT")) != item && item <= kMaxLinesPerTicket) renumber = true;
  }
  v.set("CITEM", Value::number(static_cast<double>(item)));
  v.set("CGROSS", Value::number(gross, 3));
  v.set("CTARE", Value::number(tare, 3));

  // Lines numbered out of turn and header sums that are not the lines' (left
  // by older programs) are mended as one journaled operation: a station that
  // dies in it leaves the ticket as before, and the next display mends it.
  // Nothing is mended from a walk that a failed read (told by its fault) cut
  // short; sums that the header cannot hold are told and not stored. A failed
  // mend has been told by the engine; the display shows what the tables hold.
  select(w);
  if (!w.eof() && rt_.faultsReported() == faults) {
    bool staleSums = !sameStored(fieldNum(w, "GROSS"), gross) || !sameStored(fieldNum(w, "TARE"), tare);
    if (staleSums) {
      TicketSums sums;
      sums.gross = gross;
      sums.tare = tare;
      staleSums = checkTicketSums(sums, trimBlanks(fieldText(w, "TICKET")), rt_.messages(), rt_.labels());
    }
    if (renumber || staleSums) (void)writes_.mendTicket(w.recNo());
  }

  select(d);
  d.goTo(cdpos);
  v.set("CDPOS", Value::number(static_cast<double>(d.recNo())));
  loadLine();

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
  b[kSave] = nStep == kEditingTicket;
  b[kCancel] = nStep != kNewLine;
  lineListEnabled_ = nStep == kNewLine;
  fieldOn_.fill(false);
  fieldGreen_.fill(false);
  const std::string process = rt_.vars().text("CPROCESS", "123456");
  const std::span<const TicketField> all = ticketFields();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const TicketField& f = all[i];
    fieldOn_[i] = f.enabledIn(nStep, process);
    // The ticket's number, date and time are shown highlighted while it is entered.
    fieldGreen_[i] = fieldOn_[i] || (f.entry == FieldEntry::Shown && nStep != kNewLine);
  }
  changed();
}

void WeighingScreen::BRWUPDATE() {
  if (!open_) return;
  dbf::Area& d = detail();
  rt_.vars().set("CDPOS", Value::number(static_cast<double>(d.recNo())));
  loadLine();
  MemVars& v = rt_.vars();
  v.set("CDNET", Value::number(v.number("CDGROSS") - v.number("CDTARE"), 3));
  for (const TicketField& f : ticketFields())
    if (f.line) refresh(f.name);
}

}  // namespace wb::weighing
