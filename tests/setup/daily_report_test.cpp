// The daily report of a new installation, chosen from its report list and
// run over two days of tickets: a group per date, every line, the day's and
// the report's totals.
#include <algorithm>

#include "data/browse.h"
#include "install_fixture.h"
#include "reports/report_command.h"
#include "reports/report_printer.h"

using namespace wb;
using namespace wb::reports;

namespace {

// The chooser takes DAILY; the range dialog widens the dates and presses OK.
struct ChooseDaily : ReportUi {
  std::string first, last;  // dates to enter, YYYYMMDD
  std::vector<std::string> offered;
  long chooseReport(ReportChooser& chooser) override {
    long chosen = 0;
    for (const auto& r : chooser.rows()) {
      offered.push_back(trimBlanks(r.code));
      if (trimBlanks(r.code) == "DAILY") chosen = r.recNo;
    }
    return chosen;
  }
  void showRanges(ReportCommand& command, int) override {
    command.runtime().vars().set("CDAYBEG", Value(wb::stod(first)));
    command.runtime().vars().set("CDAYEND", Value(wb::stod(last)));
    command.REPCREA();
  }
};

class DailyReport : public wbtest::InstallationTest {
 protected:
  DailyReport() {
    registerWeighingFunctions(rt);
    registerReportFunctions(rt);
  }
};

TEST_F(DailyReport, GroupsTheTicketsByDateWithTotals) {
  install(true, 1);
  openWeighingTables();
  saveTicket({"0000000007", "20260301", "09:15:00", "AB-1234", "6W", "C001", "S01", 0, 2.5, 0,
              {{"P01", 15000, 6000, ""}, {"P03", 10000, 4000, ""}}});
  saveTicket({"0000000008", "20260302", "11:40:00", "CD-5678", "10W", "C002", "S02", 0, 3, 0,
              {{"P02", 20000, 8000, ""}}});
  rt.tables().closeAll();

  ChooseDaily ui;
  ui.first = "20260301";
  ui.last = "20260302";
  wbtest::KeptPrints printing;
  ReportCommand(rt, ui, printing).REPORT();

  EXPECT_EQ(ui.offered, std::vector<std::string>{"DAILY"});
  ASSERT_EQ(printing.jobs.size(), 1u);
  EXPECT_EQ(printing.models[0], "Report");
  std::vector<std::string> texts;
  for (const std::string& t : printing.texts()) texts.push_back(t.substr(t.find(':') + 1));
  for (const char* e : {"Daily Weighing Report", "0000000007", "0000000008", "Paddy rice", "Cassava", "Siam Kaset",
                        "Date 01/03/2026", "Date 02/03/2026"})
    EXPECT_TRUE(wbtest::anyContains(texts, e)) << e;

  // Each day's total, then the report's: gross, tare and net of every line.
  const auto after = [&](const std::string& caption, std::vector<std::string> figures) {
    auto at = std::find_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(caption) == 0; });
    ASSERT_NE(at, texts.end()) << caption;
    std::vector<std::string> next(at + 1, at + 1 + std::min<long>(3, texts.end() - at - 1));
    EXPECT_EQ(next, figures) << caption;
  };
  after("Subtotal 01/03/2026  Record 2", {"25,000", "10,000", "15,000"});
  after("Subtotal 02/03/2026  Record 1", {"20,000", "8,000", "12,000"});
  after("Grand Total  Record 3", {"45,000", "18,000", "27,000"});
  EXPECT_TRUE(faults.faults.empty()) << faults.faults.front().description;
  EXPECT_TRUE(messages.shown.empty()) << messages.shown.front();
}

}  // namespace
