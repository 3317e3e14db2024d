#pragma once
// A new installation made by the set-up tool in a temp folder, with its
// settings and labels loaded as the program loads them, the weighing tables
// open as the weighing screen opens them, and tickets written straight
// through the table engine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../tools/setup/installation.h"
#include "data/runtime.h"
#include "dbf/tmpdir.h"
#include "kit/printing.h"
#include "kit/qt_app.h"
#include "shell/ini.h"
#include "shell/memvars_sink.h"
#include "shell/settings.h"
#include "support/recorders.h"
#include "weighing/calc.h"
#include "weighing/ticket_tables.h"

namespace wbtest {

// Print jobs that keep what they drew; 600 dpi, 8 by 11 inches.
struct KeptPrints : wb::kit::PrintService {
  struct Job : wb::kit::PrintJob {
    explicit Job(KeptPrints& s) : PrintJob(600, 600, 4800, 6600), service(s) {}
    bool hasPrinter() const override { return true; }
    void end() override { service.jobs.push_back(static_cast<const wb::kit::RecordingCanvas&>(*this)); }
    KeptPrints& service;
  };
  std::unique_ptr<wb::kit::PrintJob> begin(const std::string&, bool, const std::string& model) override {
    models.push_back(model);
    return std::make_unique<Job>(*this);
  }
  // The texts of a job, page by page, as "page:text".
  std::vector<std::string> texts(std::size_t job = 0) const {
    std::vector<std::string> out;
    if (job >= jobs.size()) return out;
    int page = 0;
    for (const auto& op : jobs[job].ops()) {
      if (op.kind == wb::kit::RecordingCanvas::Kind::BeginPage) ++page;
      if (op.kind == wb::kit::RecordingCanvas::Kind::Text) out.push_back(std::to_string(page) + ":" + op.text);
    }
    return out;
  }
  // Every text of a job with its page and row in dots.
  struct Placed {
    int page, row;
    std::string text;
  };
  std::vector<Placed> placed(std::size_t job = 0) const {
    std::vector<Placed> out;
    if (job >= jobs.size()) return out;
    int page = 0;
    for (const auto& op : jobs[job].ops()) {
      if (op.kind == wb::kit::RecordingCanvas::Kind::BeginPage) ++page;
      if (op.kind == wb::kit::RecordingCanvas::Kind::Text) out.push_back({page, op.a, op.text});
    }
    return out;
  }
  std::vector<std::string> models;
  std::vector<wb::kit::RecordingCanvas> jobs;
};

// True when some text contains `part`.
inline bool anyContains(const std::vector<std::string>& texts, const std::string& part) {
  for (const auto& t : texts)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

class InstallationTest : public ::testing::Test {
 protected:
  InstallationTest() {
    wb::kit::testing::qtApp();  // the set-up tool draws the button pictures
    folder = dir.str() + "/";
  }
  ~InstallationTest() override {
    rt.tables().closeAll();
    rt.installFaultHandler(nullptr);
  }

  // Makes the installation; `language` 1 English, 2 Thai is written into
  // the settings before they are loaded.
  void install(bool demo = true, int language = 2) {
    wb::setup::InstallOptions o;
    o.folder = dir.str();
    o.password = "secret";
    o.demo = demo;
    report = wb::setup::createInstallation(o);
    ASSERT_TRUE(report.ok);
    wb::IniFile(wb::settingsFileHostPath(folder + "KOVRA.INI")).write("Main", "Language", std::to_string(language));
    wb::MemVarsSink sink(rt.vars());
    wb::loadSettings(folder + "KOVRA.INI", sink);
    // The settings hold folders relative to the installation; the program runs there.
    rt.vars().set("CDRV1", wb::Value(folder));
    rt.vars().set("CDRV2", wb::Value(folder));
    rt.vars().set("CDRV4", wb::Value(folder + "WORK/"));
    rt.vars().declarePublic("CUSER", wb::Value("ADMIN"));
    rt.installFaultHandler(&faults);
  }

  // The weighing screen's tables and relations.
  void openWeighingTables() {
    for (const char* t : {"Cartype", "Company", "Product", "Subcon"})
      ASSERT_TRUE(rt.access().OPEN(folder, t, "code", false, t, t));
    ASSERT_TRUE(
        rt.access().OPEN(folder, wb::kDetailTable, wb::kDetailKeyText, false, wb::kDetailTable, wb::kDetailTable));
    ASSERT_TRUE(rt.access().OPEN(folder, wb::kWDataTable, wb::kWDataKeyText, false, wb::kWDataTable, wb::kWDataTable));
    wb::dbf::Area& d = detail();
    d.orders().relate("Product", rt.compileKey("product"), "product");
    wb::dbf::Area& w = wdata();
    w.orders().relate("Cartype", rt.compileKey("cartype"), "cartype");
    w.orders().relate("Company", rt.compileKey("company"), "company");
    w.orders().relate("Subcon", rt.compileKey("subcon"), "subcon");
  }
  wb::dbf::Area& wdata() { return *rt.tables().area(wb::kWDataAlias); }
  wb::dbf::Area& detail() { return *rt.tables().area(wb::kDetailAlias); }


 public:
  struct Line {
    std::string product;
    double gross, tare;
    std::string remark;
  };
  struct Ticket {
    std::string number, ymd, time, idcode, cartype, company, subcon;
    double adjW, price, adjM;
    std::vector<Line> lines;
  };
 protected:
  // Writes a saved ticket and its lines with the weighing tables open; the
  // header's gross and tare are the sums of its lines.
  void saveTicket(const Ticket& t) {
    const std::string key = wb::ticketKey(t.ymd, t.time, t.number);
    double gross = 0, tare = 0;
    wb::dbf::Area& d = detail();
    rt.tables().select(d.number());
    long n = 0;
    for (const Line& l : t.lines) {
      ASSERT_TRUE(rt.access().ADD_REC(0));
      d.putChar(d.fieldIndex("INDENT"), *wb::lineKey(key, ++n));
      d.putChar(d.fieldIndex("PRODUCT"), l.product);
      d.putNum(d.fieldIndex("GROSS"), l.gross);
      d.putNum(d.fieldIndex("TARE"), l.tare);
      d.putChar(d.fieldIndex("REMARK3"), l.remark);
      d.commit();
      d.unlock();
      gross += l.gross;
      tare += l.tare;
    }
    wb::dbf::Area& w = wdata();
    rt.tables().select(w.number());
    ASSERT_TRUE(rt.access().ADD_REC(0));
    w.putChar(w.fieldIndex("TICKET"), t.number);
    w.putDate(w.fieldIndex("DATE"), t.ymd);
    w.putChar(w.fieldIndex("TIME"), t.time);
    w.putChar(w.fieldIndex("IDCODE"), t.idcode);
    w.putChar(w.fieldIndex("CARTYPE"), t.cartype);
    w.putChar(w.fieldIndex("COMPANY"), t.company);
    w.putChar(w.fieldIndex("SUBCON"), t.subcon);
    w.putNum(w.fieldIndex("GROSS"), gross);
    w.putNum(w.fieldIndex("TARE"), tare);
    w.putNum(w.fieldIndex("ADJ_W"), t.adjW);
    w.putNum(w.fieldIndex("PRICE"), t.price);
    w.putNum(w.fieldIndex("ADJ_M"), t.adjM);
    w.commit();
    w.unlock();
  }

  // Puts the screen on a ticket as its display step does: WData on the
  // ticket, Detail on its first line, the screen variables loaded and calculated.
  void showTicket(const Ticket& t) {
    const std::string key = wb::ticketKey(t.ymd, t.time, t.number);
    wb::dbf::Area& d = detail();
    rt.tables().select(d.number());
    ASSERT_TRUE(d.seekBytes(key));
    wb::dbf::Area& w = wdata();
    rt.tables().select(w.number());
    ASSERT_TRUE(w.seekBytes(key));
    wb::declareScreenVariables(rt.vars());
    auto& v = rt.vars();
    v.set("CTICKET", wb::Value(t.number));
    v.set("CGROSS", wb::Value::number(w.getNum(w.fieldIndex("GROSS")), 3));
    v.set("CTARE", wb::Value::number(w.getNum(w.fieldIndex("TARE")), 3));
    v.set("CADJ_W", wb::Value::number(t.adjW, 3));
    v.set("CPRICE", wb::Value::number(t.price, 3));
    v.set("CADJ_M", wb::Value::number(t.adjM, 3));
    wb::WeighingCalc(rt).PROCCALC(false);
  }

  TempDir dir;
  std::string folder;
  wb::setup::InstallReport report;
  RecordingMessages messages;
  RecordingFaults faults;
  wb::Runtime rt{messages};
};

}  // namespace wbtest
