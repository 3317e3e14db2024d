#include "reports/report_data.h"

#include <filesystem>

#include "data/dbf/paths.h"
#include "data/expr/date.h"
#include "data/runtime.h"
#include "reports/report_text.h"

namespace wb::reports {

std::vector<dbf::FieldDef> reportDataFields() {
  return {{"IDCode", 'C', 100, 0},  {"TICKET", 'C', 10, 0},   {"DATE", 'D', 8, 0},    {"TIME", 'C', 8, 0},
          {"CARTYPE", 'C', 40, 0},  {"COMPANY", 'C', 40, 0},  {"SUBCON", 'C', 40, 0}, {"REMARK1", 'C', 200, 0},
          {"REMARK2", 'C', 200, 0}, {"GROSS", 'N', 10, 3},    {"TARE", 'N', 10, 3},   {"ADJ_W", 'N', 10, 3},
          {"ADJ_M", 'N', 10, 3},    {"PRICE", 'N', 10, 3},    {"INDENT", 'C', 30, 0}, {"PRODUCT", 'C', 40, 0},
          {"REMARK3", 'C', 200, 0}, {"DGROSS", 'N', 10, 3},   {"DTARE", 'N', 10, 3},  {"ADJUST", 'N', 10, 3},
          {"STAFF", 'C', 40, 0}};
}

namespace {

constexpr double kOpenSeconds = 10;  // as long as OPEN retries a table in use

std::string text(Runtime& rt, const char* name) { return rt.vars().text(name); }

std::string dateKey(Runtime& rt, const char* dateVar, const char* timeVar) {
  const Value d = rt.vars().get(dateVar);
  return dtos(d.isDate() ? d.date() : Date{}) + text(rt, timeVar);
}

std::string field(dbf::Area& a, const char* name) {
  const int i = a.fieldIndex(name);
  return i < 0 ? std::string() : a.getChar(i);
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
  // The table is overwritten by the engine, which refuses while another
  // station (of the same user) has it open, retried as OPEN retries; only
  // then is the old index erased, so that the opener builds it anew from "I,INDEX".
  const int saved = ws.selected();
  ws.select(0);
  const bool made = rt_.access().createTable(base, reportDataFields(), kOpenSeconds);
  ws.select(saved);
  if (made) {
    std::error_code ec;
    std::filesystem::remove(dbf::tablePath(base, ".ntx"), ec);
  }
  rt_.vars().set("CFILE", Value(name));
  if (!made || !rt_.access().OPEN(work, name, text(rt_, "CINDEX"), false, name, name, kDataAlias)) {
    if (!made) rt_.messages().info(name + " : " + rt_.labels().label("MMESS_OPENERR", "File Open Error"), title);
    ws.closeAll();
    return false;
  }
  dbf::Area* data = ws.area(kDataAlias);
  dbf::Area* detail = ws.area("Detail");
  dbf::Area* wdata = ws.area("WData");
  if (!data || !detail || !wdata) {
    ws.closeAll();
    return false;
  }

  ws.select(detail->number());
  detail->goTop();
  const long count = detail->recCount();
  long visited = 0;
  detail->seekBytes(dateKey(rt_, "CDAYBEG", "CTIMBEG"), true);
  const std::string last = dateKey(rt_, "CDAYEND", "CTIMEND");
  const int indentField = detail->fieldIndex("INDENT");
  while (!detail->eof() && compareToBound(detail->getChar(indentField).substr(0, 16), last) <= 0) {
    ++visited;
    setProgress(visited, count);
    const std::string indent = detail->getChar(indentField);
    ws.select(wdata->number());
    const bool found = wdata->seekBytes(indent.substr(0, 26), false) && wdata->found();
    if (found && !wdata->deleted() && lineInRanges(*wdata, *detail)) {
      ws.select(data->number());
      rt_.access().ADD_REC(0);
      rt_.access().REC_LOCK(0);
      auto putC = [&](const char* to, dbf::Area& from, const char* src) {
        data->putChar(data->fieldIndex(to), field(from, src));
      };
      auto putN = [&](const char* to, dbf::Area& from, const char* src) {
        const int i = from.fieldIndex(src);
        data->putNum(data->fieldIndex(to), i < 0 ? 0.0 : from.getNum(i));
      };
      putC("IDCode", *wdata, "IDCODE");
      putC("TICKET", *wdata, "TICKET");
      {
        const int i = wdata->fieldIndex("DATE");
        data->putDate(data->fieldIndex("DATE"), i < 0 ? std::string() : wdata->getDate(i));
      }
      putC("TIME", *wdata, "TIME");
      putC("CARTYPE", *wdata, "CARTYPE");
      putC("COMPANY", *wdata, "COMPANY");
      putC("SUBCON", *wdata, "SUBCON");
      putC("REMARK1", *wdata, "REMARK1");
      putC("REMARK2", *wdata, "REMARK2");
      putN("GROSS", *wdata, "GROSS");
      putN("TARE", *wdata, "TARE");
      putN("ADJ_W", *wdata, "ADJ_W");
      putN("ADJ_M", *wdata, "ADJ_M");
      putN("PRICE", *wdata, "PRICE");
      putC("INDENT", *detail, "INDENT");
      putC("PRODUCT", *detail, "PRODUCT");
      putC("REMARK3", *detail, "REMARK3");
      putN("DGROSS", *detail, "GROSS");
      putN("DTARE", *detail, "TARE");
      putN("ADJUST", *detail, "ADJUST");
      putC("STAFF", *wdata, "STAFF");
      data->commit(false);
      data->unlock();
      ++copied_;
    }
    ws.select(detail->number());
    detail->skip(1);
  }

  ws.select(data->number());
  data->goTop();
  data->clearRelations();
  for (const char* code : {"Cartype", "Company", "Product", "Subcon"}) {
    const std::string keyText = upperAscii(code);
    if (ws.area(code)) data->setRelation(code, rt_.compileKey(keyText), keyText);
  }
  data->goTop();
  return true;
}

bool ReportData::lineInRanges(dbf::Area& wdata, dbf::Area& detail) {
  auto in = [&](dbf::Area& a, const char* f, const char* lo, const char* hi) {
    return inRange(field(a, f), text(rt_, lo), text(rt_, hi));
  };
  return in(wdata, "TICKET", "CTICBEG", "CTICEND") && in(wdata, "IDCODE", "CIDCBEG", "CIDCEND") &&
         in(wdata, "CARTYPE", "CCARBEG", "CCAREND") && in(wdata, "COMPANY", "CCOMBEG", "CCOMEND") &&
         in(wdata, "SUBCON", "CSUBBEG", "CSUBEND") && in(detail, "PRODUCT", "CPROBEG", "CPROEND");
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
  const std::string form = text(rt_, "CFORM");
  auto in = [&](const char* f, const char* lo, const char* hi) {
    return inRange(field(*data, f), text(rt_, lo), text(rt_, hi));
  };
  if (form.rfind("1", 0) == 0) return in("CODE", "CCODBEG", "CCODEND");
  if (form.rfind("2", 0) == 0) {
    const int di = data->fieldIndex("DATE");
    const std::string when = (di < 0 ? std::string(8, ' ') : data->getDate(di)) + field(*data, "TIME");
    const std::string whenLow = dateKey(rt_, "CDAYBEG", "CTIMBEG");
    const std::string whenHigh = dateKey(rt_, "CDAYEND", "CTIMEND");
    return in("CARTYPE", "CCARBEG", "CCAREND") && in("COMPANY", "CCOMBEG", "CCOMEND") &&
           in("PRODUCT", "CPROBEG", "CPROEND") && in("SUBCON", "CSUBBEG", "CSUBEND") &&
           inRange(when, whenLow, whenHigh) && in("TICKET", "CTICBEG", "CTICEND") &&
           in("IDCode", "CIDCBEG", "CIDCEND");
  }
  return false;
}

}  // namespace wb::reports
