#include "weighing/ticket_writes.h"

#include <vector>

#include "weighing/ticket_tables.h"

namespace wb::weighing {

namespace {

std::string rowKey(dbf::Area& a) {
  const int indent = a.fieldIndex("INDENT");
  return indent >= 0 ? a.getChar(indent) : ticketKeyOf(a);
}

}  // namespace

const Value* RowValues::of(std::string_view variable) const {
  for (const auto& [field, value] : values)
    if (variable == field->name) return &value;
  return nullptr;
}

std::string RowValues::text(std::string_view variable) const {
  const Value* v = of(variable);
  return v && v->isChar() ? v->str() : std::string();
}

Date RowValues::date(std::string_view variable) const {
  const Value* v = of(variable);
  return v && v->isDate() ? v->date() : Date{};
}

RowValues screenRow(const MemVars& vars, bool line) {
  RowValues row;
  for (const TicketField& f : ticketFields()) {
    if (f.line != line || f.save == FieldSave::Never) continue;
    Value v;
    switch (f.type) {
      case 'D': {
        const Value* d = vars.find(f.name);
        v = Value(d && d->isDate() ? d->date() : Date{});
        break;
      }
      case 'N': v = Value::number(vars.number(f.name)); break;
      default: v = Value(vars.text(f.name)); break;
    }
    row.values.emplace_back(&f, std::move(v));
  }
  return row;
}

dbf::Area& TicketWrites::wdata() { return *rt_.tables().area(kWDataAlias); }
dbf::Area& TicketWrites::detail() { return *rt_.tables().area(kDetailAlias); }

template <class Fill>
bool TicketWrites::writeRow(dbf::Area& a, long& rec, bool mayAdd, const std::string& key, std::size_t prefixLen,
                            Fill fill) {
  rt_.tables().select(a.number());
  bool reuse = false;
  if (rec > 0) {
    a.goTo(rec);
    if (a.eof()) return false;
    if (!rt_.access().REC_LOCK(0)) return false;
    reuse = rowKey(a).compare(0, prefixLen, key, 0, prefixLen) == 0;
    if (!reuse) {
      a.unlock();
      if (!mayAdd) return false;  // the row is no longer the one to rewrite
      rec = 0;
    }
  }
  if (!reuse && (!mayAdd || !rt_.access().ADD_REC(0))) return false;
  if (!fill(a)) {
    a.unlock();
    return false;
  }
  // The record and its keys into the files (seen by the other stations from
  // now on), then onto the disk.
  if (!a.commit(false)) {
    a.unlock();
    return false;
  }
  rec = a.recNo();
  const bool synced = a.commit(true);
  a.unlock();
  return synced;
}

bool TicketWrites::fillRow(dbf::Area& a, const RowValues& row, bool keyFields) {
  bool ok = true;
  for (const auto& [f, v] : row.values) {
    if (!ok) break;
    if (f->save == FieldSave::NewTicket && !keyFields) continue;
    const int at = a.fieldIndex(f->field);
    switch (f->type) {
      case 'D': ok = a.putDate(at, dtos(v.isDate() ? v.date() : Date{})); break;
      case 'N': ok = a.putNum(at, v.isNum() ? v.n() : 0.0); break;
      default: ok = a.putChar(at, v.isChar() ? v.str() : std::string()); break;
    }
  }
  return ok;
}

bool TicketWrites::fillHeader(dbf::Area& w, const HeaderValues& h, bool keyFields, const double* sums) {
  bool ok = fillRow(w, h, keyFields);
  if (ok && sums) ok = w.putNum(w.fieldIndex("GROSS"), sums[0]) && w.putNum(w.fieldIndex("TARE"), sums[1]);
  return ok;
}

bool TicketWrites::fillLine(dbf::Area& d, const std::string* key, const LineValues& line) {
  bool ok = true;
  if (key) ok = d.putChar(d.fieldIndex("INDENT"), *key);
  return ok && fillRow(d, line, false);
}

bool TicketWrites::saveNewTicket(const HeaderValues& h, const LineValues& line) {
  const std::string tkey = ticketKey(h.date("CDATE"), h.text("CTIME"), h.text("CTICKET"));
  const std::optional<std::string> lkey = lineKey(tkey, 1);
  if (!lkey) return false;
  // The ticket's number is this station's own (drawn from the counter), so a
  // line or header of that key can only be one an earlier attempt stored.
  if (!writeRow(detail(), lineRec_, true, *lkey, kLineKeyWidth, [&](dbf::Area& d) { return fillLine(d, &*lkey, line); }))
    return false;
  const Value* gross = line.of("CDGROSS");
  const Value* tare = line.of("CDTARE");
  const double sums[2] = {gross && gross->isNum() ? gross->n() : 0.0, tare && tare->isNum() ? tare->n() : 0.0};
  return writeRow(wdata(), headerRec_, true, tkey, kTicketKeyWidth,
                  [&](dbf::Area& w) { return fillHeader(w, h, true, sums); });
}

bool TicketWrites::appendLine(const std::string& tkey, long n, const LineValues& line) {
  const std::optional<std::string> lkey = lineKey(tkey, n);
  if (!lkey) return false;
  return writeRow(detail(), lineRec_, true, *lkey, kTicketKeyWidth, [&](dbf::Area& d) { return fillLine(d, &*lkey, line); });
}

bool TicketWrites::saveEdit(long headerRec, long lineRec, long n, const HeaderValues& h, const LineValues& line) {
  dbf::Area& w = wdata();
  rt_.tables().select(w.number());
  w.goTo(headerRec);
  if (w.eof()) return false;
  const std::string tkey = ticketKeyOf(w);
  if (lineRec > 0) {
    long rec = lineRec;  // rewritten in place: its key stays (a display step may renumber it)
    if (!writeRow(detail(), rec, false, tkey, kTicketKeyWidth, [&](dbf::Area& d) { return fillLine(d, nullptr, line); }))
      return false;
  } else if (!appendLine(tkey, n, line)) {
    return false;
  }
  const long lineAt = detail().recNo();
  long rec = headerRec;
  if (!writeRow(w, rec, false, tkey, kTicketKeyWidth, [&](dbf::Area& a) { return fillHeader(a, h, false, nullptr); }))
    return false;
  rt_.tables().select(detail().number());
  detail().goTo(lineAt);
  rt_.tables().select(w.number());
  return true;
}

bool TicketWrites::markRow(dbf::Area& a, long rec, bool mark) {
  rt_.tables().select(a.number());
  const long faults = rt_.faultsReported();
  a.goTo(rec);
  if (a.eof()) return false;
  if (!rt_.access().REC_LOCK(0)) return false;  // the row as it is now
  if (a.eof() || rt_.faultsReported() != faults) {  // it could not be read again (told)
    a.unlock();
    return false;
  }
  bool ok = true;
  if (a.deleted() != mark) ok = a.setDeleted(mark) && a.commit(false);
  a.unlock();
  return ok;
}

bool TicketWrites::markLine(long lineRec, bool mark) { return markRow(detail(), lineRec, mark); }

bool TicketWrites::markTicket(long headerRec, bool mark) {
  dbf::Area& w = wdata();
  dbf::Area& d = detail();
  rt_.tables().select(w.number());
  w.goTo(headerRec);
  if (w.eof()) return false;
  const std::string key = ticketKeyOf(w);
  // The lines in index order, taken before any of them is written.
  rt_.tables().select(d.number());
  const long remembered = d.recNo();
  std::vector<long> lines;
  const long faults = rt_.faultsReported();
  d.seekBytes(key);
  while (!d.eof() && lineBelongsTo(d.getChar(d.fieldIndex("INDENT")), key)) {
    lines.push_back(d.recNo());
    d.skip(1);
  }
  // A read that failed (told by its fault) may have cut the walk short: with
  // lines missing from the list nothing is marked.
  bool ok = rt_.faultsReported() == faults;
  ok = ok && (!mark || markRow(w, headerRec, true));
  for (std::size_t i = 0; ok && i < lines.size(); ++i) ok = markRow(d, lines[i], mark);
  if (ok && !mark) ok = markRow(w, headerRec, false);
  rt_.tables().select(d.number());
  d.goTo(remembered);
  rt_.tables().select(w.number());
  w.goTo(headerRec);
  return ok;
}

}  // namespace wb::weighing
