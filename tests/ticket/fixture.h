#pragma once
// Ticket output on real tables in a temp folder: a runtime with the settings
// the output reads, the two ticket tables open as the weighing screen opens
// them, a print service whose jobs record what they draw, and template lines
// written column by column.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kit/fakes.h"
#include "kit/printing.h"
#include "ticket/ticket_output.h"
#include "weighing/fixture.h"
#include "weighing/ticket_tables.h"

namespace wbtest {

// A job that keeps its drawing: end() hands the recording to the service.
class RecordingPrintService : public wb::kit::PrintService {
 public:
  struct Begun {
    std::string title;
    bool preview;
    std::string model;
  };
  class Job : public wb::kit::PrintJob {
   public:
    Job(RecordingPrintService& svc, int dpi) : PrintJob(dpi, dpi, dpi * 8, dpi * 11), svc_(svc) {}
    bool hasPrinter() const override { return true; }
    void end() override {
      svc_.ended.push_back(static_cast<const wb::kit::RecordingCanvas&>(*this));
      if (svc_.onEnd) svc_.onEnd(*this);
    }

   private:
    RecordingPrintService& svc_;
  };

  std::unique_ptr<wb::kit::PrintJob> begin(const std::string& title, bool preview, const std::string& model) override {
    begun.push_back({title, preview, model});
    return std::make_unique<Job>(*this, dpi);
  }

  int dpi = 600;
  std::vector<Begun> begun;
  std::vector<wb::kit::RecordingCanvas> ended;
  std::function<void(const wb::kit::RecordingCanvas&)> onEnd;
};

// A template line: section, command, numbers 1 and 2, then everything from
// column 21 on (an expression, or numbers 3 and 4 and a file name).
inline std::string num5(const std::string& n) { return std::string(5 - std::min<std::size_t>(5, n.size()), ' ') + n; }
inline std::string tl(const std::string& section, const std::string& cmd, const std::string& n1 = "",
                      const std::string& n2 = "", const std::string& from21 = "") {
  std::string c = cmd;
  c.resize(5, ' ');
  return section + " " + c + " " + num5(n1) + " " + num5(n2) + " " + from21;
}
// Numbers 3 and 4 and the picture of an IMAGE line (columns 21-31 and 33 on).
inline std::string tail34(const std::string& n3, const std::string& n4, const std::string& file = "") {
  return num5(n3) + " " + num5(n4) + " " + file;
}

class TicketFixture : public WeighingFixture {
 protected:
  TicketFixture() {
    work = folder + "work/";
    std::filesystem::create_directories(work);
    auto& v = rt.vars();
    v.declarePublic("CDRV4", wb::Value(work));
    v.declarePublic("CUSER", wb::Value("ADMIN     "));
    v.declarePublic("CPRINTER", wb::Value("N"));
    v.declarePublic("CBARCODE", wb::Value("1,9600,N,8,1"));
    const char* fonts[][4] = {{"CFONT4", "CWIDTH4", "CHEIGHT4", "8"},
                              {"CFONT5", "CWIDTH5", "CHEIGHT5", "16"},
                              {"CFONT6", "CWIDTH6", "CHEIGHT6", "24"}};
    int h = 30;
    for (auto& f : fonts) {
      v.declarePublic(f[0], wb::Value("Tahoma"));
      v.declarePublic(f[1], wb::Value(f[3]));
      v.declarePublic(f[2], wb::Value(std::to_string(h)));
      h += 20;
    }
    v.declarePublic("CPEN1", wb::Value("1"));
    v.declarePublic("CPEN2", wb::Value("3"));
    v.declarePublic("CPEN3", wb::Value("6"));
    services.pause = [this](double s) { pauses.push_back(s); };
    wb::ticket::registerTicketFunctions(rt, services);
  }

  void openTables() {
    ASSERT_TRUE(wb::createTicketTables(rt.tables(), folder));
    ASSERT_TRUE(
        rt.access().OPEN(folder, wb::kDetailTable, wb::kDetailKeyText, false, wb::kDetailTable, wb::kDetailTable));
    ASSERT_TRUE(rt.access().OPEN(folder, wb::kWDataTable, wb::kWDataKeyText, false, wb::kWDataTable, wb::kWDataTable));
  }
  wb::dbf::Area& wdata() { return *rt.tables().area(wb::kWDataAlias); }
  wb::dbf::Area& detail() { return *rt.tables().area(wb::kDetailAlias); }

  // Adds a ticket and leaves WData on it; returns its ticket key.
  std::string addTicket(const std::string& ticket, const std::string& cartype = "", double print = 0,
                        bool marked = false) {
    wb::dbf::Area& a = wdata();
    rt.tables().select(a.number());
    EXPECT_TRUE(rt.access().ADD_REC(0));
    a.putDate(a.fieldIndex("DATE"), "20240115");
    a.putChar(a.fieldIndex("TIME"), "10:20:30");
    a.putChar(a.fieldIndex("TICKET"), ticket);
    a.putChar(a.fieldIndex("CARTYPE"), cartype);
    a.putNum(a.fieldIndex("PRINT"), print);
    if (marked) a.setDeleted(true);
    a.commit();
    a.unlock();
    return wb::ticketKeyOf(a);
  }
  // Adds line n of a ticket; returns its record number.
  long addLine(const std::string& key, long n, double gross, bool marked = false, const std::string& remark = "") {
    wb::dbf::Area& a = detail();
    rt.tables().select(a.number());
    EXPECT_TRUE(rt.access().ADD_REC(0));
    a.putChar(a.fieldIndex("INDENT"), wb::lineKey(key, n).value());
    a.putNum(a.fieldIndex("GROSS"), gross);
    a.putChar(a.fieldIndex("REMARK3"), remark);
    if (marked) a.setDeleted(true);
    a.commit();
    a.unlock();
    return a.recNo();
  }
  void writeFile(const std::string& name, const std::string& text) {
    std::ofstream(folder + name, std::ios::binary) << text;
  }
  void writeTemplate(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    writeFile(name, text);
  }
  // Texts drawn by the last job, with the page they are on.
  struct Drawn {
    int page;
    int row, column;
    std::string text;
    wb::kit::TextAlign align;
  };
  std::vector<Drawn> texts(const wb::kit::RecordingCanvas& c) const {
    std::vector<Drawn> out;
    int page = 0;
    for (const auto& op : c.ops()) {
      if (op.kind == wb::kit::RecordingCanvas::Kind::BeginPage) ++page;
      if (op.kind == wb::kit::RecordingCanvas::Kind::Text) out.push_back({page, op.a, op.b, op.text, op.align});
    }
    return out;
  }
  std::vector<std::string> textsOnly(const wb::kit::RecordingCanvas& c) const {
    std::vector<std::string> out;
    for (const auto& d : texts(c)) out.push_back(std::to_string(d.page) + ":" + d.text);
    return out;
  }

  std::string work;
  RecordingPrintService printing;
  wb::kit::FakeBeeper beeper;
  wb::ticket::TicketServices services{printing, beeper};
  std::vector<double> pauses;
};

}  // namespace wbtest
