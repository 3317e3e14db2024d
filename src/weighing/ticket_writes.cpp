#include "weighing/ticket_writes.h"

#include <cmath>
#include <set>
#include <vector>

#include "data/browse.h"
#include "weighing/ticket_tables.h"

namespace wb::weighing {

namespace {

bool sameStored(double a, double b) { return std::llround(a * 1000.0) == std::llround(b * 1000.0); }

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
                            bool durable, Fill fill) {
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
  // now on), then, when asked, onto the disk.
  if (!a.commit(false)) {
    a.unlock();
    return false;
  }
  rec = a.recNo();
  const bool synced = !durable || a.commit(true);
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

// ---------------------------------------------------------------- a new ticket

bool TicketWrites::saveNewTicket(const HeaderValues& h, const LineValues& line) {
  told_ = false;
  const std::string tkey = ticketKey(h.date("CDATE"), h.text("CTIME"), h.text("CTICKET"));
  const std::optional<std::string> lkey = lineKey(tkey, 1);
  if (!lkey) return false;
  // The ticket's number is this station's own (drawn from the counter), so a
  // line or header of that key can only be one an earlier attempt stored.
  // The line is on the disk before the header is written: a header is never
  // durable without its first line.
  if (!writeRow(detail(), lineRec_, true, *lkey, kLineKeyWidth, true,
                [&](dbf::Area& d) { return fillLine(d, &*lkey, line); }))
    return false;
  const Value* gross = line.of("CDGROSS");
  const Value* tare = line.of("CDTARE");
  const double sums[2] = {gross && gross->isNum() ? gross->n() : 0.0, tare && tare->isNum() ? tare->n() : 0.0};
  return writeRow(wdata(), headerRec_, true, tkey, kTicketKeyWidth, true,
                  [&](dbf::Area& w) { return fillHeader(w, h, true, sums); });
}

// ---------------------------------------------------------------- sums

bool TicketWrites::ticketSums(long headerRec, bool quiet, double sums[2]) {
  sumsTooLarge_ = false;
  dbf::Area& w = wdata();
  dbf::Area& d = detail();
  rt_.tables().select(w.number());
  w.goTo(headerRec);
  if (w.eof()) return false;
  const std::string key = ticketKeyOf(w);
  const std::string ticket = trimBlanks(w.getChar(w.fieldIndex("TICKET")));
  rt_.tables().select(d.number());
  const long faults = rt_.faultsReported();
  const TicketSums found = sumTicketLines(d, key);
  rt_.tables().select(w.number());
  // A read that failed (told by its fault) may have cut the walk short.
  if (rt_.faultsReported() != faults) return false;
  if (!found.fits()) {
    sumsTooLarge_ = true;
    if (!quiet) told_ = !checkTicketSums(found, ticket, rt_.messages(), rt_.labels());
    return false;
  }
  sums[0] = found.gross;
  sums[1] = found.tare;
  return true;
}

bool TicketWrites::writeSums(long headerRec, bool quiet) {
  double sums[2];
  if (!ticketSums(headerRec, quiet, sums)) return false;
  dbf::Area& w = wdata();
  rt_.tables().select(w.number());
  w.goTo(headerRec);
  if (w.eof() || !rt_.access().REC_LOCK(0)) return false;
  bool ok = true;
  if (!sameStored(w.getNum(w.fieldIndex("GROSS")), sums[0]) || !sameStored(w.getNum(w.fieldIndex("TARE")), sums[1]))
    ok = w.putNum(w.fieldIndex("GROSS"), sums[0]) && w.putNum(w.fieldIndex("TARE"), sums[1]) && w.commit(false);
  w.unlock();
  return ok;
}

// ---------------------------------------------------------------- the journal

bool TicketWrites::syncTables() {
  // The files of both tables that were written since their last sync, side
  // by side: one wait for the disk.
  return dbf::Area::commitTogether({&wdata(), &detail()});
}

bool TicketWrites::imageOf(char table, long rec, Row& out) {
  dbf::Area& a = areaOf(table);
  rt_.tables().select(a.number());
  const long faults = rt_.faultsReported();
  a.goTo(rec);
  if (a.eof()) return false;
  if (!rt_.access().REC_LOCK(0)) return false;  // the row as it is now
  const bool read = !a.eof() && rt_.faultsReported() == faults;
  if (read) {
    out.table = table;
    out.rec = rec;
    out.image = a.deleted() ? "*" : " ";
    for (int f = 0; f < static_cast<int>(a.fields().size()); ++f) out.image += a.raw(f);
  }
  a.unlock();
  return read;
}

// The bytes that tie a row image to its ticket: WData's date, time and
// number; the ticket part of Detail's line key.
std::string TicketWrites::ticketBytes(dbf::Area& a, char table, std::string_view image) {
  std::string out;
  std::size_t at = 1;  // after the deleted mark
  for (const auto& f : a.fields()) {
    const std::size_t width = static_cast<std::size_t>(f.width);
    if (at + width > image.size()) return out;
    const std::string_view bytes = image.substr(at, width);
    if (table == 'W' && (f.name == "DATE" || f.name == "TIME" || f.name == "TICKET")) out += bytes;
    if (table == 'D' && f.name == "INDENT") out += bytes.substr(0, std::min<std::size_t>(width, kTicketKeyWidth));
    at += width;
  }
  return out;
}

bool TicketWrites::putBack(const Row& row, bool& matched) {
  matched = false;
  dbf::Area& a = areaOf(row.table);
  rt_.tables().select(a.number());
  a.goTo(row.rec);
  if (a.eof()) return a.recCount() < row.rec;  // a row no longer there (the table was cut) has nothing to put back
  if (!rt_.access().REC_LOCK(0)) return false;
  std::string now = a.deleted() ? "*" : " ";
  for (int f = 0; f < static_cast<int>(a.fields().size()); ++f) now += a.raw(f);
  bool ok = true;
  // A record that holds another ticket now (the table was packed or
  // restored since the journal was written) is not this row: left alone.
  matched = now.size() == row.image.size() && ticketBytes(a, row.table, now) == ticketBytes(a, row.table, row.image);
  if (matched && now != row.image)
    ok = a.putRecordBytes(std::string_view(row.image).substr(1)) && a.setDeleted(row.image[0] == '*') && a.commit(false);
  a.unlock();
  return ok;
}

bool TicketWrites::undo(const std::vector<Row>& rows) {
  bool ok = true;
  std::vector<long> headers;
  for (auto it = rows.rbegin(); ok && it != rows.rend(); ++it) {
    bool matched = false;
    ok = putBack(*it, matched);
    if (ok && matched && it->table == 'W') headers.push_back(it->rec);
  }
  // A line appended by the operation stays (an attempt's row that the next
  // attempt rewrites): the sums follow the lines the ticket has. Sums the
  // header cannot hold are left as they are. When every line the ticket has
  // was journaled, the header's image is the ticket's header as it was.
  for (long rec : headers)
    if (ok && !linesAllJournaled(rec, rows)) ok = writeSums(rec, true) || sumsTooLarge_;
  return ok && syncTables();
}

bool TicketWrites::linesAllJournaled(long headerRec, const std::vector<Row>& rows) {
  std::set<long> journaled;
  for (const Row& r : rows)
    if (r.table == 'D') journaled.insert(r.rec);
  dbf::Area& w = wdata();
  dbf::Area& d = detail();
  rt_.tables().select(w.number());
  w.goTo(headerRec);
  if (w.eof()) return false;
  const std::string key = ticketKeyOf(w);
  rt_.tables().select(d.number());
  const long faults = rt_.faultsReported();
  bool all = true;
  for (d.seekBytes(key); all && !d.eof() && lineBelongsTo(d.getChar(d.fieldIndex("INDENT")), key); d.skip(1))
    all = journaled.count(d.recNo()) > 0;
  rt_.tables().select(w.number());
  // A read that failed (told) may have cut the walk short: the sums are written.
  return all && rt_.faultsReported() == faults;
}

bool TicketWrites::journaled(const std::vector<std::pair<char, long>>& rows, const std::function<bool()>& apply) {
  return journaled(
      kJournalWait,
      [&](Rows& chosen) {
        chosen = rows;
        return true;
      },
      apply);
}

bool TicketWrites::journaled(double wait, const std::function<bool(Rows&)>& collect, const std::function<bool()>& apply,
                             bool* busy) {
  told_ = false;
  busy_ = false;
  if (busy) *busy = false;
  TicketJournal journal(wdata().path());
  switch (journal.claim(wait, true)) {
    case TicketJournal::Claim::Locked: break;
    case TicketJournal::Claim::Busy:
      busy_ = true;
      if (busy) *busy = true;
      return false;
    default: return false;
  }
  std::vector<Row> left;
  if (!journal.leftover(left)) return false;
  if (!left.empty() && !undo(left)) return false;
  Rows rows;
  if (!collect(rows)) return false;
  if (rows.empty()) return true;
  std::vector<Row> before;
  for (const auto& [table, rec] : rows) {
    Row r;
    if (!imageOf(table, rec, r)) return false;
    before.push_back(std::move(r));
  }
  if (!journal.record(before)) {
    (void)journal.clear();  // a record that is not whole is dropped by whoever finds it anyway
    return false;
  }
  bool ok = apply() && syncTables();
  if (ok) ok = journal.clear();  // the commit point
  // Failed part-way: the rows as they were. When even that fails, the
  // journal stays for the next operation (or open) to finish.
  if (!ok && undo(before)) (void)journal.clear();
  return ok;
}

bool TicketWrites::finishLeftover() {
  // None, or a living station's operation under way: nothing to do now.
  return settleLeftover(0) != Settled::Failed;
}

TicketWrites::Settled TicketWrites::settleLeftover(double seconds) {
  told_ = false;
  TicketJournal journal(wdata().path());
  switch (journal.claimExisting(seconds)) {
    case TicketJournal::Claim::Locked: break;
    case TicketJournal::Claim::Absent: return Settled::Clear;
    case TicketJournal::Claim::Busy: return Settled::Busy;
    case TicketJournal::Claim::Failed: return Settled::Failed;
  }
  std::vector<Row> left;
  if (!journal.leftover(left)) return Settled::Failed;
  if (left.empty()) return Settled::Clear;
  return undo(left) && journal.clear() ? Settled::Clear : Settled::Failed;
}

// ---------------------------------------------------------------- the display's mend

bool TicketWrites::mendTicket(long headerRec) {
  dbf::Area& w = wdata();
  dbf::Area& d = detail();
  std::string tkey;
  std::vector<std::pair<long, long>> numbers;  // (line record, its number in turn) to rewrite
  bool busy = false;
  // What the last operation told its caller stays: a mend is not one.
  const bool toldBefore = told_, busyBefore = busy_;
  const bool ok = journaled(
      kMendWait,
      [&](Rows& rows) {
        // Judged again as the tables stand under the lock: another station
        // may have mended or changed the ticket since the display looked.
        numbers.clear();
        rt_.tables().select(w.number());
        w.goTo(headerRec);
        if (w.eof()) return false;
        tkey = ticketKeyOf(w);
        const long faults = rt_.faultsReported();
        std::vector<long> lines;  // in key order, taken first: renumbering changes the keys
        rt_.tables().select(d.number());
        d.seekBytes(tkey);
        while (!d.eof() && lineBelongsTo(d.getChar(d.fieldIndex("INDENT")), tkey)) {
          lines.push_back(d.recNo());
          d.skip(1);
        }
        long item = 0;
        for (long rec : lines) {
          d.goTo(rec);
          if (++item <= kMaxLinesPerTicket && lineNumberOf(d.getChar(d.fieldIndex("INDENT"))) != item)
            numbers.emplace_back(rec, item);
        }
        // A read that failed (told by its fault) may have cut the walk short.
        if (rt_.faultsReported() != faults) return false;
        double sums[2];
        bool staleSums = false;
        if (ticketSums(headerRec, true, sums)) {
          rt_.tables().select(w.number());
          w.goTo(headerRec);
          staleSums = !sameStored(w.getNum(w.fieldIndex("GROSS")), sums[0]) ||
                      !sameStored(w.getNum(w.fieldIndex("TARE")), sums[1]);
        } else if (!sumsTooLarge_) {
          return false;
        }
        if (numbers.empty() && !staleSums) return true;
        // Every line is journaled, renumbered or not: put back, they and the
        // header are the ticket as it was, its sums included (see undo).
        rows.emplace_back('W', headerRec);
        for (long rec : lines) rows.emplace_back('D', rec);
        return true;
      },
      [&] {
        for (const auto& [rec, n] : numbers) {
          const std::optional<std::string> key = lineKey(tkey, n);
          long at = rec;
          if (!key || !writeRow(d, at, false, tkey, kTicketKeyWidth, false, [&](dbf::Area& a) {
                return a.putChar(a.fieldIndex("INDENT"), *key);
              }))
            return false;
        }
        return writeSums(headerRec, true) || sumsTooLarge_;
      },
      &busy);
  told_ = toldBefore;
  busy_ = busyBefore;
  rt_.tables().select(w.number());
  w.goTo(headerRec);
  return ok || busy;
}

// ---------------------------------------------------------------- stored tickets

bool TicketWrites::appendLine(long headerRec, long n, const LineValues& line) {
  dbf::Area& w = wdata();
  rt_.tables().select(w.number());
  w.goTo(headerRec);
  if (w.eof()) return false;
  const std::string tkey = ticketKeyOf(w);
  const std::optional<std::string> lkey = lineKey(tkey, n);
  if (!lkey) return false;
  long lineAt = 0;
  const bool ok = journaled({{'W', headerRec}}, [&] {
    if (!writeRow(detail(), lineRec_, true, *lkey, kTicketKeyWidth, false,
                  [&](dbf::Area& d) { return fillLine(d, &*lkey, line); }))
      return false;
    lineAt = lineRec_;
    return writeSums(headerRec, false);
  });
  rt_.tables().select(detail().number());
  if (lineAt > 0) detail().goTo(lineAt);
  rt_.tables().select(w.number());
  w.goTo(headerRec);
  return ok;
}

bool TicketWrites::saveEdit(long headerRec, long lineRec, long n, const HeaderValues& h, const LineValues& line) {
  dbf::Area& w = wdata();
  rt_.tables().select(w.number());
  w.goTo(headerRec);
  if (w.eof()) return false;
  const std::string tkey = ticketKeyOf(w);
  std::optional<std::string> lkey;
  if (lineRec <= 0 && !(lkey = lineKey(tkey, n))) return false;
  std::vector<std::pair<char, long>> rows{{'W', headerRec}};
  if (lineRec > 0) rows.push_back({'D', lineRec});
  long lineAt = 0;
  const bool ok = journaled(rows, [&] {
    if (lineRec > 0) {
      long rec = lineRec;  // rewritten in place: its key stays (a display step may renumber it)
      if (!writeRow(detail(), rec, false, tkey, kTicketKeyWidth, false,
                    [&](dbf::Area& d) { return fillLine(d, nullptr, line); }))
        return false;
      lineAt = rec;
    } else {
      if (!writeRow(detail(), lineRec_, true, *lkey, kTicketKeyWidth, false,
                    [&](dbf::Area& d) { return fillLine(d, &*lkey, line); }))
        return false;
      lineAt = lineRec_;
    }
    double sums[2];
    if (!ticketSums(headerRec, false, sums)) return false;
    long rec = headerRec;
    return writeRow(w, rec, false, tkey, kTicketKeyWidth, false,
                    [&](dbf::Area& a) { return fillHeader(a, h, false, sums); });
  });
  rt_.tables().select(detail().number());
  if (lineAt > 0) detail().goTo(lineAt);
  rt_.tables().select(w.number());
  w.goTo(headerRec);
  return ok;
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

bool TicketWrites::markLine(long headerRec, long lineRec, bool mark) {
  dbf::Area& w = wdata();
  dbf::Area& d = detail();
  const bool ok = journaled({{'W', headerRec}, {'D', lineRec}},
                            [&] { return markRow(d, lineRec, mark) && writeSums(headerRec, false); });
  rt_.tables().select(d.number());
  d.goTo(lineRec);
  rt_.tables().select(w.number());
  w.goTo(headerRec);
  return ok;
}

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
  std::vector<std::pair<char, long>> rows{{'W', headerRec}};
  const long faults = rt_.faultsReported();
  d.seekBytes(key);
  while (!d.eof() && lineBelongsTo(d.getChar(d.fieldIndex("INDENT")), key)) {
    rows.push_back({'D', d.recNo()});
    d.skip(1);
  }
  // A read that failed (told by its fault) may have cut the walk short: with
  // lines missing from the list nothing is marked.
  bool ok = rt_.faultsReported() == faults;
  ok = ok && journaled(rows, [&] {
         // Deleting marks the header first, recalling last: a reader that
         // meets the operation under way sees the ticket deleted.
         bool done = !mark || markRow(w, headerRec, true);
         for (std::size_t i = 1; done && i < rows.size(); ++i) done = markRow(d, rows[i].second, mark);
         if (done && !mark) done = markRow(w, headerRec, false);
         return done && writeSums(headerRec, false);
       });
  rt_.tables().select(d.number());
  d.goTo(remembered);
  rt_.tables().select(w.number());
  w.goTo(headerRec);
  return ok;
}

}  // namespace wb::weighing
