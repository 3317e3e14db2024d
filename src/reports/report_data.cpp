#include "reports/report_data.h"

#include <filesystem>

#include "data/dbf/paths.h"
#include "data/expr/date.h"
#include "data/failure_notice.h"
#include "data/runtime.h"
#include "reports/report_journal.h"
#include "reports/report_text.h"
#include "weighing/ticket_fields.h"
#include "weighing/ticket_tables.h"

namespace wb::reports {

std::vector<dbf::FieldDef> reportDataFields() { return reportColumnFields(); }

namespace {

constexpr double kOpenSeconds = 10;  // as long as OPEN retries a table in use

std::string text(Runtime& rt, const char* name) { return rt.vars().text(name); }

std::string dateKey(Runtime& rt, const char* dateVar, const char* timeVar) {
  const Value d = rt.vars().get(dateVar);
  return dtos(d.isDate() ? d.date() : Date{}) + text(rt, timeVar);
}

}  // namespace

void ReportData::setProgress(long visited, long count) {
  const int pct = count > 0 ? static_cast<int>(visited * 100 / count) : 0;
  rt_.vars().set("NACTUAL", Value::number(pct));
  if (meter_) meter_(pct);
}

bool ReportData::build() {
  cond_.reset();
  condParsed_ = false;
  copied_ = 0;
  if (upperAscii(text(rt_, "CREPCODE")).rfind("COD", 0) == 0) return buildCodeListing();
  return buildWeighingData();
}

bool ReportData::buildCodeListing() {
  const std::string file = text(rt_, "CFILE");
  auto& ws = rt_.tables();
  if (ws.select(file)) ws.close();
  if (!rt_.access().OPEN(rt_.tableFolder(), file, "code", false, file, file, kDataAlias)) {
    ws.closeAll();
    return false;
  }
  ws.current().goTop();
  return true;
}

bool ReportData::buildWeighingData() {
  auto& ws = rt_.tables();
  const std::string user = text(rt_, "CUSER");
  const std::string name = "D_" + user;
  const std::string work = text(rt_, "CDRV4");
  const std::string title = rt_.labels().label("MMENU_FILE", "File Section");
  if (!isSafeName(name)) {
    // A user code that is no plain file name never becomes a path.
    rt_.messages().info(name + " : " + rt_.labels().label("MMESS_OPENERR", "File Open Error"), title);
    ws.closeAll();
    return false;
  }
  const std::string base = resolvePath(work + name);
  // Whatever is told from here on (a fault of a read or write on the way,
  // even one that a later call got past) leaves the report unbuilt: a report
  // printed after a failure would pass for whole.
  FailureNotice notice(rt_);
  // The table is overwritten by the engine, which refuses while another
  // station (of the same user) has it open, retried as OPEN retries; only
  // then is the old index erased, so that the opener builds it anew from "I,INDEX".
  const int saved = ws.selected();
  ws.select(0);
  const dbf::Outcome creation = rt_.access().createTable(base, reportDataFields(), kOpenSeconds);
  const bool made = creation == dbf::Outcome::Done;
  ws.select(saved);
  if (made) {
    std::error_code ec;
    std::filesystem::remove(dbf::tablePath(base, ".ntx"), ec);
  }
  rt_.vars().set("CFILE", Value(name));
  if (!made || !rt_.access().OPEN(work, name, text(rt_, "CINDEX"), true, name, name, kDataAlias)) {
    // A table that stayed in use is told here; a failed create has been told by its fault.
    if (creation == dbf::Outcome::Busy) rt_.messages().info(name + " : " + rt_.labels().label("MMESS_OPENERR", "File Open Error"), title);
    ws.closeAll();
    return false;
  }
  dbf::Area* data = ws.area(kDataAlias);
  dbf::Area* detail = ws.area("Detail");
  dbf::Area* wdata = ws.area("WData");
  if (!data || !detail || !wdata || notice.told()) {
    ws.closeAll();
    return false;
  }
  // No ticket is copied half changed by a station that died (report_journal.h).
  if (!settleTicketJournal(rt_, title)) {
    ws.closeAll();
    return false;
  }

  // Field positions and range bounds are looked up once for the whole walk.
  struct Copy {
    int to;
    dbf::Area* from;
    int field;  // -1: the source lacks it, the field stays blank
    char type;
  };
  std::vector<Copy> copies;
  const std::vector<dbf::FieldDef> defs = reportDataFields();
  for (std::size_t i = 0; i < defs.size(); ++i) {
    const ReportColumn& col = reportColumns()[i];
    dbf::Area* from = std::string_view(col.table) == kDetailAlias ? detail : wdata;
    copies.push_back({data->fieldIndex(defs[i].name), from, from->fieldIndex(col.field), defs[i].type});
  }
  const LineRanges ranges(rt_, *wdata, *detail);

  ws.select(detail->number());
  detail->goTop();
  const long count = detail->recCount();
  long visited = 0;
  detail->seekBytes(dateKey(rt_, "CDAYBEG", "CTIMBEG"), true);
  const std::string last = dateKey(rt_, "CDAYEND", "CTIMEND");
  const int indentField = detail->fieldIndex("INDENT");
  while (!detail->eof() && compareToBound(detail->raw(indentField).substr(0, 16), last) <= 0) {
    ++visited;
    setProgress(visited, count);
    const std::string indent = detail->getChar(indentField);
    ws.select(wdata->number());
    const bool found = wdata->seekBytes(indent.substr(0, 26), false) && wdata->found();
    if (found && !wdata->deleted() && ranges.hold(*wdata, *detail)) {
      ws.select(data->number());
      // Every row is its own: a failed append or write ends the build, which
      // then prints nothing (a report with rows missing would pass for whole).
      bool ok = rt_.access().ADD_REC(0) && rt_.access().REC_LOCK(0);
      for (std::size_t i = 0; ok && i < copies.size(); ++i) {
        const Copy& c = copies[i];
        switch (c.type) {
          case 'N':
            ok = data->putNum(c.to, c.field < 0 ? 0.0 : c.from->getNum(c.field));
            break;
          case 'D':
            ok = data->putDate(c.to, c.field < 0 ? std::string() : c.from->getDate(c.field));
            break;
          default:
            ok = data->putChar(c.to, c.field < 0 ? std::string_view() : c.from->raw(c.field));
            break;
        }
      }
      ok = ok && data->commit(false);
      data->unlock();
      if (!ok) {
        notice.tell(name + " : " + rt_.labels().label("MMESS_REPWRITE", "Write error, the report is not printed"), title);
        ws.closeAll();
        return false;
      }
      ++copied_;
    }
    ws.select(detail->number());
    detail->skip(1);
  }
  // A read that failed on the way (told by its fault) may have ended the walk
  // early or hidden a line's ticket: the copy is then not whole.
  if (notice.told()) {
    ws.closeAll();
    return false;
  }

  ws.select(data->number());
  data->goTop();
  data->orders().clearRelations();
  for (const char* code : {"Cartype", "Company", "Product", "Subcon"}) {
    const std::string keyText = upperAscii(code);
    if (ws.area(code)) data->orders().relate(code, rt_.compileKey(keyText), keyText);
  }
  data->goTop();
  if (notice.told()) {  // a code table's row that could not be read for the first line
    ws.closeAll();
    return false;
  }
  return true;
}

ReportData::LineRanges::LineRanges(Runtime& rt, dbf::Area& wdata, dbf::Area& detail) {
  const struct {
    dbf::Area& area;
    const char* field;
    const char* low;
    const char* high;
  } tests[] = {{wdata, "TICKET", "CTICBEG", "CTICEND"},  {wdata, "IDCODE", "CIDCBEG", "CIDCEND"},
               {wdata, "CARTYPE", "CCARBEG", "CCAREND"}, {wdata, "COMPANY", "CCOMBEG", "CCOMEND"},
               {wdata, "SUBCON", "CSUBBEG", "CSUBEND"},  {detail, "PRODUCT", "CPROBEG", "CPROEND"}};
  for (const auto& t : tests)
    ranges_.push_back({&t.area == &wdata, t.area.fieldIndex(t.field), text(rt, t.low), text(rt, t.high)});
}

bool ReportData::LineRanges::hold(dbf::Area& wdata, dbf::Area& detail) const {
  for (const Range& r : ranges_) {
    const std::string_view value = r.field < 0 ? std::string_view() : (r.header ? wdata : detail).raw(r.field);
    if (!inRange(value, r.low, r.high)) return false;
  }
  return true;
}

bool ReportData::condition() {
  const std::string cond = text(rt_, "CFCOND");
  if (cond.empty()) return true;
  if (!condParsed_ || cond != condText_) {
    condText_ = cond;
    condParsed_ = true;
    cond_ = rt_.eval().compile(cond);
  }
  if (!cond_) return false;
  Evaluator::ReadOnlyScope readOnly(rt_.eval());  // a template's condition reads, never writes
  EvalResult r = rt_.eval().run(*cond_);
  if (!r.ok) return false;
  if (!r.value.isLogical()) {
    Value v = r.value;
    FaultRecord f = rt_.eval().baseFault(gencode::DataType, basecode::Arg, "Argument error: condition is not logical",
                                         cond, std::span<const Value>(&v, 1));
    rt_.faults().handle(f);
    return false;
  }
  return r.value.log();
}

bool ReportData::DATACHECK() {
  auto& ws = rt_.tables();
  dbf::Area* data = ws.area(kDataAlias);
  if (!data) return false;
  ws.select(data->number());
  if (data->eof() || data->deleted()) return false;
  if (!condition()) return false;
  // The field positions of TData hold while no table is opened or closed.
  enum { kCode, kDate, kTime, kCarType, kCompany, kProduct, kSubcon, kTicket, kIdCode, kFields };
  static const char* const names[kFields] = {"CODE",    "DATE",   "TIME",   "CARTYPE", "COMPANY",
                                            "PRODUCT", "SUBCON", "TICKET", "IDCode"};
  if (checkLayout_ != ws.layoutGeneration() || checkArea_ != data->number()) {
    checkLayout_ = ws.layoutGeneration();
    checkArea_ = data->number();
    checkFields_.clear();
    for (const char* n : names) checkFields_.push_back(data->fieldIndex(n));
  }
  // Range bounds are read afresh for every row: a template's expression may change them.
  MemVars& vars = rt_.vars();
  auto bound = [&vars](const char* name) -> std::string_view {
    const Value* v = vars.find(name);
    return v && v->isChar() ? std::string_view(v->str()) : std::string_view();
  };
  auto value = [&](int f) {
    const int i = checkFields_[static_cast<std::size_t>(f)];
    return i < 0 ? std::string_view() : data->raw(i);
  };
  auto in = [&](int f, const char* lo, const char* hi) { return inRange(value(f), bound(lo), bound(hi)); };
  const std::string_view form = bound("CFORM");
  if (form.substr(0, 1) == "1") return in(kCode, "CCODBEG", "CCODEND");
  if (form.substr(0, 1) == "2") {
    const int di = checkFields_[kDate];
    const std::string when = (di < 0 ? std::string(8, ' ') : data->getDate(di)) + std::string(value(kTime));
    return in(kCarType, "CCARBEG", "CCAREND") && in(kCompany, "CCOMBEG", "CCOMEND") &&
           in(kProduct, "CPROBEG", "CPROEND") && in(kSubcon, "CSUBBEG", "CSUBEND") &&
           inRange(when, dateKey(rt_, "CDAYBEG", "CTIMBEG"), dateKey(rt_, "CDAYEND", "CTIMEND")) &&
           in(kTicket, "CTICBEG", "CTICEND") && in(kIdCode, "CIDCBEG", "CIDCEND");
  }
  return false;
}

}  // namespace wb::reports
