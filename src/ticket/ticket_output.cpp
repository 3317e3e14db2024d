#include "ticket/ticket_output.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "data/dbf/paths.h"
#include "data/failure_notice.h"
#include "data/runtime.h"
#include "ticket/template.h"
#include "ticket/text.h"
#include "weighing/ticket_tables.h"

namespace wb::ticket {

namespace {

// ---- Runs in progress ----
// One thread drives the program; a template expression may call the ticket
// functions again. The runs in progress are kept per runtime so PRINTXT finds
// the print it draws for, and so neither output ever starts inside itself.
struct ActiveRun {
  Runtime* rt;
  PrintContext* print;  // null for a serial run
};
std::vector<ActiveRun>& activeRuns() {
  static std::vector<ActiveRun> runs;
  return runs;
}
bool running(Runtime& rt) {
  for (const auto& r : activeRuns())
    if (r.rt == &rt) return true;
  return false;
}
PrintContext* activePrint(Runtime& rt) {
  for (const auto& r : activeRuns())
    if (r.rt == &rt) return r.print;
  return nullptr;
}
struct RunGuard {
  explicit RunGuard(Runtime& rt, PrintContext* print = nullptr) { activeRuns().push_back({&rt, print}); }
  void setPrint(PrintContext* print) { activeRuns().back().print = print; }
  ~RunGuard() { activeRuns().pop_back(); }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;
};
Value objectValue(const char* cls) { return Value(ObjectPtr(std::make_shared<NamedObject>(cls))); }

// Declares public variables and releases them on every way out.
class PublicVars {
 public:
  explicit PublicVars(MemVars& vars) : vars_(vars) {}
  ~PublicVars() {
    for (const auto& n : names_) vars_.release(n);
  }
  PublicVars(const PublicVars&) = delete;
  PublicVars& operator=(const PublicVars&) = delete;
  void declare(const std::string& name, Value v) {
    vars_.declarePublic(name, std::move(v));
    names_.push_back(name);
  }
  void releaseNow(const std::string& name) {
    auto it = std::find(names_.begin(), names_.end(), name);
    if (it == names_.end()) return;
    vars_.release(name);
    names_.erase(it);
  }

 private:
  MemVars& vars_;
  std::vector<std::string> names_;
};

bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string textVar(Runtime& rt, const char* name) {
  Value v = rt.vars().get(name);
  return v.isChar() ? v.str() : std::string();
}

// A settings number kept as text ("30", "-10"); numbers are taken as they are.
int numberVar(Runtime& rt, const char* name, int fallback) {
  Value v = rt.vars().get(name);
  double n = v.isNum() ? v.n() : v.isChar() ? templateNumber(v.str()) : fallback;
  if (!std::isfinite(n)) return fallback;
  return static_cast<int>(std::clamp(std::trunc(n), -100000.0, 100000.0));
}

std::string label(Runtime& rt, const char* name, const char* english) { return rt.labels().label(name, english); }

std::string vehicleCode(dbf::Area& wdata) {
  int f = wdata.fieldIndex("CARTYPE");
  return f < 0 ? std::string() : trim(wdata.getChar(f));
}

// Folder + name as stored, and its host path.
struct TemplateFile {
  std::string shown;
  std::string host;
};
TemplateFile inFolder(const std::string& folder, const std::string& name) {
  return {folder + name, resolvePath(folder + name)};
}

TemplateFile chooseTemplate(Runtime& rt, const std::string& first, const std::string& otherwise) {
  const std::string folder = textVar(rt, "CDRV1");
  // A vehicle code that would leave the folder never names a file.
  if (isSafeName(first)) {
    TemplateFile f = inFolder(folder, first);
    if (fileExists(f.host)) return f;
  }
  return inFolder(folder, otherwise);
}

std::string vehicleCodeOfHeader(Runtime& rt) {
  dbf::Area* wdata = rt.tables().area(kWDataAlias);
  return wdata ? vehicleCode(*wdata) : std::string();
}

TemplateFile ticketTemplate(Runtime& rt, int set) {
  const std::string code = vehicleCodeOfHeader(rt);
  return set == 2 ? chooseTemplate(rt, code + "2.txt", "PRINT.txt") : chooseTemplate(rt, code + "1.txt", "TICKET.txt");
}

TemplateFile serialTemplate(Runtime& rt) { return chooseTemplate(rt, vehicleCodeOfHeader(rt) + ".Bar", "Ticket.Bar"); }

// Creates the user's work table anew with one Code field of `width` bytes and
// opens it exclusively under `alias` in a free area (each retried for `seconds`)
// and imports the template into it. Null when any step fails; the area is
// then closed again.
dbf::Area* loadWorkTable(Runtime& rt, const std::string& templatePath, int width, const std::string& alias,
                         double seconds) {
  const std::string table = workTablePath(rt);
  if (table.empty()) return nullptr;
  dbf::Workspace& ws = rt.tables();
  // Another station of the same user may have it open: retried like the
  // open, both within the one time-out.
  const double start = rt.access().now();
  if (rt.access().createTable(table, {{"Code", 'C', width, 0}}, seconds) != dbf::Outcome::Done) return nullptr;
  const double spent = rt.access().now() - start;
  ws.select(0);
  dbf::Area& area = ws.current();
  // At least one try of the open, however long the creation took (0 would wait without end).
  if (!rt.access().NET_USE(table, true, std::max(seconds - spent, 1e-3), alias)) {
    if (area.isOpen()) ws.close();
    return nullptr;
  }
  if (area.bulk().importText(templatePath) < 0) {
    ws.close();
    return nullptr;
  }
  area.unlock();
  return &area;
}

void closeArea(Runtime& rt, dbf::Area* area) {
  if (!area || !area->isOpen()) return;
  rt.tables().select(area->number());
  rt.tables().close();
}

void threeTones(kit::Beeper& beeper) {
  beeper.tone(200, 3);
  beeper.tone(300, 3);
  beeper.tone(400, 3);
}

void selectArea(Runtime& rt, dbf::Area* area) {
  if (area) rt.tables().select(area->number());
}

// The value of a serial template line, or nothing (reported) when it fails
// or is not text.
std::optional<std::string> serialValue(Runtime& rt, dbf::Area& work, const std::string& text, long lineNo) {
  for (;;) {
    rt.tables().select(work.number());
    Evaluator::ReadOnlyScope readOnly(rt.eval());  // a template reads, never writes
    EvalResult r = rt.eval().eval(text);
    if (!r) return std::nullopt;
    if (r.value.isChar()) return r.value.str();
    Value args[] = {r.value};
    FaultRecord f = rt.eval().baseFault(
        gencode::Arg, basecode::Arg,
        "Serial ticket template line " + std::to_string(lineNo) + ": the expression must give a text", text, args);
    if (rt.faults().handle(f) != FaultAnswer::Retry) return std::nullopt;
  }
}

}  // namespace

std::string ticketTemplatePath(Runtime& rt, int set) { return ticketTemplate(rt, set).host; }
std::string serialTemplatePath(Runtime& rt) { return serialTemplate(rt).host; }

std::string workTableName(Runtime& rt) { return "P_" + trim(textVar(rt, "CUSER")); }

std::string workTablePath(Runtime& rt) {
  const std::string name = workTableName(rt);
  if (!isSafeName(name)) return {};
  return resolvePath(textVar(rt, "CDRV4") + name);
}

SerialTarget serialTarget(const std::string& setting) {
  SerialTarget t;
  if (setting.empty() || setting[0] < '1' || setting[0] > '9') return t;
  t.port = std::string("COM") + setting[0];
  t.mode = setting.size() > 2 ? setting.substr(2, 10) : std::string();
  return t;
}

void PROPRN(Runtime& rt, TicketServices& services, int set) {
  if (running(rt)) return;  // a template that prints again would never end
  RunGuard guard(rt);
  MemVars& vars = rt.vars();
  dbf::Workspace& ws = rt.tables();
  const std::string title = label(rt, "MMESS_PRNSEC", "Printing Section");

  // 1. Printing variables.
  PublicVars printVars(vars);
  printVars.declare("OPRN", Value());
  printVars.declare("NVGRAPH", Value::number(0));
  printVars.declare("NHGRAPH", Value::number(0));
  printVars.declare("CLINEMAX", Value::number(8));
  printVars.declare("CLINEFEED", Value::number(0));
  printVars.declare("CLINENO", Value::number(0));
  printVars.declare("NI", Value::number(0));
  printVars.declare("NPAGE", Value::number(0));
  printVars.declare("NV", Value::number(0));
  printVars.declare("PSUM", Value::array(Array(kSumCount, Value::number(0))));

  dbf::Area* wdata = ws.area(kWDataAlias);
  if (!wdata) {
    rt.messages().info(label(rt, "MMESS_OPENERR", "File Open Error"), title);
    return;
  }
  const TemplateFile file = ticketTemplate(rt, set == 2 ? 2 : 1);

  // 2, 3. A deleted ticket or a missing template prints nothing. The mark is
  // read on the row as the table holds it now: another station may have
  // deleted the ticket since the screen showed it.
  selectArea(rt, wdata);
  if (!wdata->eof() && !rt.access().rereadCurrent()) return;  // a failed read has been reported
  if (wdata->deleted()) {
    rt.messages().info(label(rt, "MMESS_DELDATA", "Mark Deleted Data!"), title);
    selectArea(rt, wdata);
    return;
  }
  if (!fileExists(file.host)) {
    rt.messages().info(file.shown + " : " + label(rt, "MMESS_NOTFOUND", "File Not Found"), title);
    selectArea(rt, wdata);
    return;
  }

  // 4, 5. The template in the user's work table.
  FailureNotice notice(rt);  // a work table the engine could not make has been told already
  dbf::Area* work = loadWorkTable(rt, file.host, kTemplateWidth, "DocPrn", kPrintOpenSeconds);
  if (!work) {
    selectArea(rt, wdata);
    notice.tell(workTableName(rt) + " : " + label(rt, "MMESS_PRNREADY", "Printer Not Ready!"), title);
    return;
  }

  // 6, 7. Tones, fonts and pens.
  threeTones(services.beeper);
  const char* fontFaces[] = {"CFONT4", "CFONT5", "CFONT6"};
  const char* fontWidths[] = {"CWIDTH4", "CWIDTH5", "CWIDTH6"};
  const char* fontHeights[] = {"CHEIGHT4", "CHEIGHT5", "CHEIGHT6"};
  const char* penWidths[] = {"CPEN1", "CPEN2", "CPEN3"};
  std::array<kit::FontSpec, 3> fonts;
  std::array<int, 3> pens{};
  for (std::size_t i = 0; i < 3; ++i) {
    fonts[i].face = textVar(rt, fontFaces[i]);
    fonts[i].width = numberVar(rt, fontWidths[i], 0);
    fonts[i].height = numberVar(rt, fontHeights[i], 0);
    pens[i] = std::max(0, numberVar(rt, penWidths[i], 1));
  }
  PublicVars drawingObjects(vars);
  for (const char* n : {"OFONT4", "OFONT5", "OFONT6"}) drawingObjects.declare(n, objectValue("FONT"));
  for (const char* n : {"OPEN1", "OPEN2", "OPEN3"}) drawingObjects.declare(n, objectValue("PEN"));

  // 8, 9. The job on the printer named by the set.
  const bool preview = !upperAscii(textVar(rt, "CPRINTER")).starts_with("N");
  std::unique_ptr<kit::PrintJob> job =
      services.printing.begin(title, preview, set == 2 ? std::string("Printer") : std::string("Ticket"));
  if (!job) {  // a print service that gives no job prints nothing
    closeArea(rt, work);
    selectArea(rt, wdata);
    return;
  }
  vars.set("OPRN", objectValue("PRINTER"));
  vars.setNumber("NVGRAPH", job->dpiY());
  vars.setNumber("NHGRAPH", job->dpiX());
  vars.setNumber("CLINEMAX", 8);
  vars.setNumber("CLINEFEED", static_cast<double>(static_cast<long>(0.2 * job->dpiY())));

  PrintContext ctx{rt, *job, *work, fonts, pens};
  guard.setPrint(&ctx);
  // The header stays on the ticket being printed whatever a template does.
  const long ticketRec = wdata->recNo();
  const std::string wdataPath = wdata->path();
  auto headerOurs = [&] { return wdata->isOpen() && wdata->path() == wdataPath; };
  auto draw = [&](char section) {
    PRINTXT(ctx, section);
    if (headerOurs() && wdata->recNo() != ticketRec) wdata->goTo(ticketRec);
  };

  // 10. First page: header and page head.
  job->beginPage();
  ctx.pageBegun();
  bool pageOpen = true;
  vars.setNumber("NPAGE", 1);
  draw('H');
  draw('N');

  // 11, 12. The ticket's lines, paged.
  dbf::Area* detail = ws.area(kDetailAlias);
  const int indentField = detail ? detail->fieldIndex("INDENT") : -1;
  if (detail && indentField >= 0) {
    const long remembered = detail->recNo();
    const std::string key = ticketKeyOf(*wdata);
    const std::string detailPath = detail->path();
    selectArea(rt, detail);
    detail->seekBytes(key);
    // A template expression can reach the tables: lines end if the detail
    // table is closed or replaced.
    auto detailOurs = [&] {
      return detail->isOpen() && detail->path() == detailPath && detail->fieldIndex("INDENT") == indentField;
    };
    auto belongs = [&] { return detailOurs() && !detail->eof() && lineBelongsTo(detail->getChar(indentField), key); };
    while (belongs()) {
      if (!pageOpen) {
        job->beginPage();
        ctx.pageBegun();
        vars.setNumber("NPAGE", vars.number("NPAGE") + 1);
        const long rec = detail->recNo();
        draw('N');
        if (detailOurs() && detail->recNo() != rec) detail->goTo(rec);  // the page head never moves the lines on
        pageOpen = true;
      }
      vars.setNumber("CLINENO", 0);
      // At least one line per page, so a page can never stay without lines.
      while (vars.number("CLINENO") < std::max(1.0, vars.number("CLINEMAX")) && belongs()) {
        const long rec = detail->recNo();
        if (!detail->deleted()) {  // marked lines take no slot and no number
          vars.setNumber("CLINENO", vars.number("CLINENO") + 1);
          vars.setNumber("NI", vars.number("NI") + 1);
          draw('D');
          if (!detailOurs()) break;
          if (detail->recNo() != rec) detail->goTo(rec);  // a template expression may have moved the line
          draw('I');
          if (!detailOurs()) break;
          if (detail->recNo() != rec) detail->goTo(rec);
        }
        detail->skip(1);
      }
      if (belongs() && pageOpen) {
        job->endPage();
        pageOpen = false;
      }
    }
    // 13. Back to the line the screen was on.
    if (detailOurs()) detail->goTo(remembered);
  }
  selectArea(rt, wdata);
  draw('F');

  // 14. End the job and release what it used.
  if (pageOpen) job->endPage();
  job->end();
  guard.setPrint(nullptr);
  job.reset();
  for (const char* n : {"OFONT4", "OFONT5", "OFONT6", "OPEN1", "OPEN2", "OPEN3"}) drawingObjects.releaseNow(n);
  closeArea(rt, work);
  if (services.processEvents) services.processEvents();

  // 15. One more print on the counter, which stops at 99.
  selectArea(rt, wdata);
  const int printField = wdata->fieldIndex("PRINT");
  // The counter is read under the row's lock: prints made at another station
  // meanwhile are counted, never written over. A failed write has been
  // reported by the engine; the counter then stays as stored.
  if (headerOurs() && printField >= 0 && !wdata->eof() && rt.access().REC_LOCK(0)) {
    if (wdata->getNum(printField) < kPrintCountLimit &&
        wdata->putNum(printField, raisedPrintCount(wdata->getNum(printField))))
      (void)wdata->commit();
    wdata->unlock();
  }
  // 16. The printing variables go with printVars.
  selectArea(rt, wdata);
}

void BARPRN(Runtime& rt, TicketServices& services) {
  if (running(rt)) return;
  RunGuard guard(rt);
  dbf::Workspace& ws = rt.tables();
  const std::string title = label(rt, "MBUTT_PRINT", "Print");
  dbf::Area* wdata = ws.area(kWDataAlias);
  dbf::Area* detail = ws.area(kDetailAlias);
  if (!wdata) {
    rt.messages().info(label(rt, "MMESS_OPENERR", "File Open Error"), title);
    return;
  }

  // 1, 2. Deleted data is refused; a setting without a port digit sends
  // nothing. Both rows are read as the tables hold them now: another station
  // may have deleted the ticket or the line since the screen showed them.
  selectArea(rt, wdata);
  if (!wdata->eof() && !rt.access().rereadCurrent()) return;  // a failed read has been reported
  if (detail && !detail->eof()) {
    selectArea(rt, detail);
    const bool read = rt.access().rereadCurrent();
    selectArea(rt, wdata);
    if (!read) return;
  }
  if (wdata->deleted() || (detail && detail->deleted())) {
    rt.messages().info(label(rt, "MMESS_DELDATA", "Mark Deleted Data!"), title);
    selectArea(rt, wdata);
    return;
  }
  const SerialTarget target = serialTarget(textVar(rt, "CBARCODE"));
  if (target.port.empty()) {
    selectArea(rt, wdata);
    return;
  }

  // 3-5. The template in the user's work table.
  const TemplateFile file = serialTemplate(rt);
  if (!fileExists(file.host)) {
    rt.messages().info(label(rt, "MMESS_NOTFOUND", "File Not Found"), title);
    selectArea(rt, wdata);
    return;
  }
  FailureNotice notice(rt);
  dbf::Area* work = loadWorkTable(rt, file.host, kSerialTemplateWidth, "TicPrn", kSerialOpenSeconds);
  if (!work) {
    selectArea(rt, wdata);
    notice.tell(workTableName(rt) + " : " + label(rt, "MMESS_OPENERR", "File Open Error"), title);
    return;
  }

  // 6-8. Tones, port and line settings.
  threeTones(services.beeper);
  std::unique_ptr<SerialPort> port = services.makePort ? services.makePort() : nullptr;
  bool ready = port && port->open(target.port);
  if (ready && !trim(target.mode).empty()) {
    // No line part keeps the port's own settings.
    auto line = LineSettings::parse(target.mode);
    ready = line && port->setLine(*line);
  }
  if (!ready) {
    // Said once, here: otherwise the line goes nowhere and nobody knows.
    rt.messages().info(target.port + (target.mode.empty() ? std::string() : ":" + target.mode) + " : " +
                           label(rt, "MMESS_OPENERR", "File Open Error"),
                       title);
  }

  // 9. Every line's value, unchanged, with a pause after each line.
  if (ready) {
    const int codeField = work->fieldIndex("Code");
    const std::string workPath = work->path();
    auto stillOurs = [&] {
      return work->isOpen() && work->path() == workPath && work->fieldIndex("Code") == codeField;
    };
    selectArea(rt, work);
    work->goTop();
    long lineNo = 0;
    while (codeField >= 0 && stillOurs() && !work->eof()) {
      ++lineNo;
      const long rec = work->recNo();
      const std::string text = trim(work->getChar(codeField));
      if (!text.empty()) {
        if (auto bytes = serialValue(rt, *work, text, lineNo)) port->write(*bytes);
      }
      if (services.pause)
        services.pause(kSerialLinePause);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      selectArea(rt, work);
      if (!stillOurs()) break;
      work->goTo(rec);
      work->skip(1);
    }
  }

  // 10. Close everything.
  if (port) port->close();
  closeArea(rt, work);
  selectArea(rt, wdata);
}

void registerTicketFunctions(Runtime& rt, TicketServices& services) {
  Runtime* r = &rt;
  TicketServices* s = &services;
  rt.functions().add("PROPRN", [r, s](Evaluator&, Args args) {
    int set = !args.empty() && args[0].isNum() ? static_cast<int>(args[0].n()) : 1;
    PROPRN(*r, *s, set);
    return Value();
  });
  rt.functions().add("BARPRN", [r, s](Evaluator&, Args) {
    BARPRN(*r, *s);
    return Value();
  });
  rt.functions().add("PRINTXT", [r](Evaluator& ev, Args args) {
    if (args.empty() || !args[0].isChar() || args[0].str().empty()) ev.argError("PRINTXT", args);
    PrintContext* ctx = activePrint(*r);
    if (ctx) PRINTXT(*ctx, args[0].str()[0]);  // only during a print
    return Value();
  });
}

}  // namespace wb::ticket
