/*
 * Builds a throwaway installation in a temporary folder for the report tests. The constructor
 * declares the public settings variables, registers the weighing and report functions, and creates
 * the code tables and the ticket tables. Helpers then add code rows and tickets, write templates
 * with CRLF line ends, open the weighing tables under their aliases, set wide selection ranges,
 * and load a template into the RepPrn work table. RecordingPrintService takes the place of
 * printing: each job it begins is a recording canvas, copied back into the service when the job
 * ends, so tests read the pages through texts() and words(). The destructor closes every table and
 * detaches the fault handler.
 */
#pragma once
// An installation in a temp folder for the report tests: code tables,
// ticket tables, the report list, settings and a user; a print service
// whose jobs record their pages; and templates written column by column.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/numtext.h"
#include "data/runtime.h"
#include "dbf/tmpdir.h"
#include "support/recorders.h"
#include "kit/printing.h"
#include "reports/report_command.h"
#include "reports/report_printer.h"
#include "weighing/calc.h"
#include "weighing/ticket_tables.h"

namespace wbtest {

// Print jobs that keep their recording once ended; 600 dpi, 8 by 11 inches
// printable, unless told otherwise.
struct RecordingPrintService : wb::kit::PrintService {
  // A job draws at 600 dpi both ways on the service's width and height. It keeps a reference to
  // the service, so the service must outlive the job.
  struct Job : wb::kit::PrintJob {
    Job(RecordingPrintService& s, int w, int h) : PrintJob(600, 600, w, h), service(s) {}
    bool hasPrinter() const override { return service.hasPrinter; }
    // Only a job that drew at least one page replaces `printed`; a job ending with no pages leaves
    // the earlier recording as it was.
    void end() override {
      if (pageCount() > 0) service.printed = static_cast<const wb::kit::RecordingCanvas&>(*this);
    }
    void showPagesAsDrawn() override { service.shownAsDrawn = true; }
    // The person closes the preview once `closeAfterPages` pages are shown.
    bool abandoned() const override {
      // Turns true only after showPagesAsDrawn was called and a limit is set: with closeAfterPages
      // 2 it is true once two pages are finished, while 0 keeps it false.
      return service.shownAsDrawn && service.closeAfterPages > 0 && finishedPages() >= service.closeAfterPages;
    }
    RecordingPrintService& service;
  };
  // Counts the job and keeps the title, model and preview flag so tests can check what was asked
  // for.
  std::unique_ptr<wb::kit::PrintJob> begin(const std::string& title, bool preview, const std::string& model) override {
    ++jobs;
    lastTitle = title;
    lastModel = model;
    lastPreview = preview;
    return std::make_unique<Job>(*this, width, height);
  }
  bool hasPrinter = true;
  // Sizes in dots at 600 dpi: 4800 / 600 = 8 and 6600 / 600 = 11 inches.
  int width = 4800, height = 6600;
  int jobs = 0;
  std::string lastTitle, lastModel;
  bool lastPreview = false;
  bool shownAsDrawn = false;  // the job was asked to show its pages as they are finished
  int closeAfterPages = 0;    // 0: the preview is never closed while the job is drawn
  // The recording of the last job that ended with pages; it stays empty until one does.
  std::optional<wb::kit::RecordingCanvas> printed;

  // Texts of the printed pages in order, as "page:row:column:text".
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    if (!printed) return out;
    // The counter starts at 0 and goes up on each BeginPage, so the first page's texts carry 1;
    // op.a and op.b are written as row and column.
    int page = 0;
    for (const auto& op : printed->ops()) {
      if (op.kind == wb::kit::RecordingCanvas::Kind::BeginPage) ++page;
      if (op.kind == wb::kit::RecordingCanvas::Kind::Text)
        out.push_back(std::to_string(page) + ":" + std::to_string(op.a) + ":" + std::to_string(op.b) + ":" + op.text);
    }
    return out;
  }
  // Only the texts, in order.
  std::vector<std::string> words() const {
    std::vector<std::string> out;
    if (!printed) return out;
    for (const auto& op : printed->ops())
      if (op.kind == wb::kit::RecordingCanvas::Kind::Text) out.push_back(op.text);
    return out;
  }
};

// A layout line with its fields in their columns.
inline std::string num5(double v) {
  char b[16];
  // Hundredths, rounded half up and zero padded: 1.5 gives 150.5, then 150, then "00150". A value
  // of 1000 or more gives six digits.
  std::snprintf(b, sizeof b, "%05d", static_cast<int>(v * 100 + 0.5));
  return b;
}
inline std::string pad(std::string s, std::size_t n) {
  // resize both pads and cuts, so a name longer than n is shortened to n characters.
  s.resize(n, ' ');
  return s;
}
inline std::string line(char section, const std::string& cmd, const std::string& action, double v1,
                        const std::string& expr) {
  // Example: line('H', "LF", "SAYC1", 4, "CREPNAME") gives "H,LF,SAYC1,00400,CREPNAME".
  return std::string(1, section) + "," + pad(cmd, 2) + "," + pad(action, 5) + "," + num5(v1) + "," + expr;
}
inline std::string rule(char section, const std::string& cmd, const std::string& action, double v1, double v2 = 0,
                        double v3 = 0) {
  // The same columns as line(), but with three numeric fields in place of an expression.
  return std::string(1, section) + "," + pad(cmd, 2) + "," + pad(action, 5) + "," + num5(v1) + "," + num5(v2) + "," +
         num5(v3);
}
// The name fills 8 columns, so "I,FILES" gains one blank before its value.
inline std::string directive(const std::string& name, const std::string& value) { return pad(name, 8) + value; }

class ReportFixture : public ::testing::Test {
 protected:
  ReportFixture() {
    // The trailing slash matters because every path below is made by plain concatenation.
    folder = dir.str() + "/";
    std::filesystem::create_directories(folder + "WORK");
    rt.installFaultHandler(&faults);
    auto& v = rt.vars();
    v.declarePublic("CDRV1", wb::Value(folder));
    v.declarePublic("CDRV2", wb::Value(folder));
    // The work folder, where loadTemplateTable creates R_ADMIN.
    v.declarePublic("CDRV4", wb::Value(folder + "WORK/"));
    v.declarePublic("CUSER", wb::Value("ADMIN"));
    v.declarePublic("CPAGEL", wb::Value("60"));
    v.declarePublic("CPLENGHT", wb::Value("5"));
    v.declarePublic("CPRNFAC", wb::Value::number(2));
    v.declarePublic("CAMTDEC", wb::Value::number(2));
    v.declarePublic("CDECCOR", wb::Value("Y"));
    for (const char* s : {"QTYCOND", "AMTCOND", "TOTCOND"}) v.declarePublic(s, wb::Value(""));
    for (int i = 1; i <= 3; ++i) {
      const std::string n = std::to_string(i);
      v.declarePublic("CFONT" + n, wb::Value("Tahoma"));
      v.declarePublic("CWIDTH" + n, wb::Value("0"));
      v.declarePublic("CHEIGHT" + n, wb::Value("-10"));
      v.declarePublic("CPEN" + n, wb::Value(n));
    }
    wb::registerWeighingFunctions(rt);
    wb::reports::registerReportFunctions(rt);
    auto& ws = rt.tables();
    std::vector<wb::dbf::FieldDef> codeFields = {{"CODE", 'C', 40, 0}, {"NAME", 'C', 120, 0}, {"REMARKS", 'C', 200, 0}};
    for (const char* t : {"Cartype", "Company", "Product", "Subcon", "RepList"})
      EXPECT_TRUE(ws.createTable(folder + t, codeFields));
    EXPECT_TRUE(wb::createTicketTables(ws, folder));
  }
  ~ReportFixture() override {
    rt.tables().closeAll();
    rt.installFaultHandler(nullptr);
  }

  void addCode(const std::string& table, const std::string& code, const std::string& name, bool deleted = false) {
    auto& ws = rt.tables();
    ws.select(0);
    ASSERT_TRUE(ws.open(folder + table));
    auto& a = ws.current();
    ASSERT_TRUE(a.append());
    a.putChar(a.fieldIndex("CODE"), code);
    a.putChar(a.fieldIndex("NAME"), name);
    if (deleted) a.setDeleted(true);
    a.commit();
    a.unlock();
    ws.close();
    // Removes the table's .ntx file after every change, so no index file is left beside a table
    // changed here.
    std::filesystem::remove(folder + table + ".ntx");
  }

  struct TicketLine {
    std::string product;
    double gross, tare;
    bool deleted = false;
  };
  // One ticket with its lines; the header's gross and tare are the sums of its unmarked lines.
  void addTicket(const std::string& ticket, const std::string& ymd, const std::string& time, const std::string& company,
                 double price, std::vector<TicketLine> lines, bool deleted = false, double adjW = 0, double adjM = 0,
                 bool withHeader = true) {
    auto& ws = rt.tables();
    // Lines take keys built from this ticket key and a number counted from 1.
    const std::string key = wb::ticketKey(ymd, time, ticket);
    double gross = 0, tare = 0;
    ws.select(0);
    ASSERT_TRUE(ws.open(folder + "Detail"));
    auto& d = ws.current();
    int n = 0;
    for (const TicketLine& l : lines) {
      ASSERT_TRUE(d.append());
      d.putChar(d.fieldIndex("INDENT"), *wb::lineKey(key, ++n));
      d.putChar(d.fieldIndex("PRODUCT"), l.product);
      d.putNum(d.fieldIndex("GROSS"), l.gross);
      d.putNum(d.fieldIndex("TARE"), l.tare);
      d.putChar(d.fieldIndex("REMARK3"), "line " + std::to_string(n));
      // A line is marked deleted if it is marked itself or its ticket is. Only lines that are not
      // marked themselves add to the sums, so a deleted ticket still sums all its lines: with
      // 1000/400 and a marked 500/100, the header holds 1000 and 400.
      if (l.deleted || deleted) d.setDeleted(true);
      if (!l.deleted) gross += l.gross, tare += l.tare;
      d.commit();
      d.unlock();
    }
    ws.close();
    // With withHeader false, only Detail rows are written and there is no WData row for them.
    if (withHeader) {
      ws.select(0);
      ASSERT_TRUE(ws.open(folder + "WData"));
      auto& w = ws.current();
      ASSERT_TRUE(w.append());
      w.putChar(w.fieldIndex("TICKET"), ticket);
      w.putDate(w.fieldIndex("DATE"), ymd);
      w.putChar(w.fieldIndex("TIME"), time);
      w.putChar(w.fieldIndex("IDCODE"), "ID" + ticket);
      w.putChar(w.fieldIndex("CARTYPE"), "T1");
      w.putChar(w.fieldIndex("COMPANY"), company);
      w.putChar(w.fieldIndex("SUBCON"), "S1");
      w.putNum(w.fieldIndex("GROSS"), gross);
      w.putNum(w.fieldIndex("TARE"), tare);
      w.putNum(w.fieldIndex("ADJ_W"), adjW);
      w.putNum(w.fieldIndex("ADJ_M"), adjM);
      w.putNum(w.fieldIndex("PRICE"), price);
      if (deleted) w.setDeleted(true);
      w.commit();
      w.unlock();
      ws.close();
    }
    std::filesystem::remove(folder + "WData.ntx");
    std::filesystem::remove(folder + "Detail.ntx");
  }

  void writeTemplate(const std::string& code, const std::vector<std::string>& lines) {
    // Binary mode keeps the "\r\n" line ends exactly as written.
    std::ofstream f(folder + code + ".txt", std::ios::binary);
    for (const auto& l : lines) f << l << "\r\n";
  }

  // Opens the weighing data form's tables and sets wide ranges, as the command does.
  void openWeighingTables() {
    auto& a = rt.access();
    for (const char* t : {"Cartype", "Company", "Product", "Subcon"})
      ASSERT_TRUE(a.OPEN(folder, t, "code", false, t, t, t));
    ASSERT_TRUE(a.OPEN(folder, "Detail", "indent", false, "Detail", "Detail", "Detail"));
    // WData is ordered by date string, then time, then ticket.
    ASSERT_TRUE(a.OPEN(folder, "WData", "dtos(date)+time+ticket", false, "WData", "WData", "WData"));
  }

  void setWideRanges(const std::string& dayBeg = "20260101", const std::string& dayEnd = "20261231") {
    auto& v = rt.vars();
    v.set("CFORM", wb::Value("2"));
    v.set("CREPCODE", wb::Value("DAILY"));
    v.set("CTICBEG", wb::Value("0000000000"));
    v.set("CTICEND", wb::Value("9999999999"));
    // Begin codes are 40 blanks and end codes are "ZZZZ", so the ranges take in the codes the
    // tests use.
    for (const char* n : {"CCARBEG", "CCOMBEG", "CPROBEG", "CSUBBEG"}) v.set(n, wb::Value(std::string(40, ' ')));
    for (const char* n : {"CCAREND", "CCOMEND", "CPROEND", "CSUBEND"}) v.set(n, wb::Value("ZZZZ"));
    v.set("CIDCBEG", wb::Value(std::string(100, ' ')));
    // Sixty 0xff bytes serve as the high end of the ID code range.
    v.set("CIDCEND", wb::Value(std::string(60, '\xff')));
    v.set("CDAYBEG", wb::Value(wb::stod(dayBeg)));
    v.set("CDAYEND", wb::Value(wb::stod(dayEnd)));
    v.set("CTIMBEG", wb::Value("00:00:00"));
    v.set("CTIMEND", wb::Value("24:00:00"));
    v.set("CFCOND", wb::Value(""));
    v.set("CINDEX", wb::Value("COMPANY+INDENT"));
    v.set("CFGROUP", wb::Value("COMPANY"));
    v.set("CFBLOCK", wb::Value("COMPANY+TICKET"));
    v.set("CEJECT", wb::Value("N"));
    v.set("COFFSET", wb::Value::number(0));
    v.set("CLAYOUT", wb::Value::number(1));
    v.set("NACTUAL", wb::Value::number(0));
  }

  // Loads a template into RepPrn the way the command does.
  void loadTemplateTable(const std::vector<std::string>& lines) {
    writeTemplate("T", lines);
    auto& ws = rt.tables();
    ws.select(0);
    // A single 400-character field Code: each template line becomes one record.
    ASSERT_TRUE(ws.createTable(folder + "WORK/R_ADMIN", {{"Code", 'C', 400, 0}}));
    ws.select(0);
    ASSERT_TRUE(ws.open(folder + "WORK/R_ADMIN", "RepPrn", true));
    // The import must not report a negative count.
    ASSERT_GE(ws.current().bulk().importText(folder + "T.txt"), 0);
    ws.current().unlock();
  }

  // dir is declared first, so it is destroyed last, after the runtime has closed its tables.
  TempDir dir;
  std::string folder;
  RecordingMessages messages;
  RecordingFaults faults;
  // rt takes messages in its constructor, so messages must be declared before it, because members
  // are built in declaration order.
  wb::Runtime rt{messages};
  RecordingPrintService print;
};

}  // namespace wbtest
