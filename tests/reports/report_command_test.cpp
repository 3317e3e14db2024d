// The report command end to end: choosing, loading the template, the
// directive checks, the range defaults of both forms, the run of REPCREA
// from the range dialog, one real PDF, and every way out closing the tables
// and releasing the command variables.
#include "reports/report_command.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "data/dbf/paths.h"
#include "kit/printing.h"
#include "kit/qt_app.h"
#include "reports/fixture.h"
#include "support/dialog_watch.h"
#include "support/bounded_wait.h"
#include "support/command_output.h"
#include "support/disk_limit.h"
#include "support/table_holder.h"
#include "reports/register.h"
#include "shell/entry_registry.h"

using namespace wb;
using namespace wb::reports;
using wbtest::directive;
using wbtest::line;

namespace {

struct FixedClock : wb::Clock {
  Date today() const override { return stod("20260301"); }
  double secondsSinceMidnight() const override { return 3600; }
};

struct ScriptedUi : ReportUi {
  std::string choose;  // code to choose; "" closes the chooser
  std::vector<std::string> offered;
  int rangesShown = 0, form = 0;
  std::function<void(Runtime&)> atRanges;  // inspects or edits the ranges before OK
  bool pressOk = true;

  long chooseReport(ReportChooser& chooser) override {
    for (const auto& r : chooser.rows()) offered.push_back(trimBlanks(r.code));
    for (const auto& r : chooser.rows())
      if (trimBlanks(r.code) == choose) return r.recNo;
    return 0;
  }
  void showRanges(ReportCommand& command, int f) override {
    ++rangesShown;
    form = f;
    if (atRanges) atRanges(command.runtime());
    if (pressOk) command.REPCREA();
  }
};

class CommandTest : public wbtest::ReportFixture {
 protected:
  CommandTest() { rt.eval().setClock(&clock); }
  void run() {
    ReportCommand command(rt, ui, print);
    command.REPORT();
  }
  void expectClosedAndReleased() {
    for (int a = 1; a <= 10; ++a) EXPECT_FALSE(rt.tables().area(a) && rt.tables().area(a)->isOpen()) << a;
    EXPECT_FALSE(rt.vars().exists("CREPCODE"));
    EXPECT_FALSE(rt.vars().exists("CCODBEG"));
  }
  std::vector<std::string> weighingTemplate(const std::string& extra = "") {
    std::vector<std::string> t = {
        directive("I,FILES", "WDATA"),         directive("I,FORMS", "2"),
        directive("i,index", "company+indent"), directive("I,GROUP", "COMPANY"),
        directive("I,BLOCK", "company+ticket"),
        line('H', "LF", "SAYC1", 4, "CREPNAME"),
        line('G', "LF", "SAYR1", 1, "trim(CGROUP)+\" \"+trim(Company->NAME)"),
        line('D', "LF", "SAYR1", 1.5, "trim(TData->TICKET)+\" \"+ltrim(str(CDNET,10,0))"),
        line('D', "SM", "", 1, "CDNET"),
        line('T', "LF", "SAYR1", 1, "MREPO_TOT+\" \"+ltrim(str(CTOT[1],10,0))"),
    };
    if (!extra.empty()) t.push_back(extra);
    return t;
  }

  FixedClock clock;
  ScriptedUi ui;
};

TEST_F(CommandTest, AWeighingReportFromChoiceToPreview) {
  addCode("RepList", "DAILY", "Daily weighing");
  addCode("RepList", "COD02", "Companies");
  addCode("Company", "C1", "First Co");
  addCode("Company", "C2", "Second Co");
  addCode("Cartype", "T1", "Truck");
  addTicket("0000000002", "20260301", "08:00:00", "C1", 2, {{"P1", 1000, 400}});
  addTicket("0000000003", "20260301", "09:00:00", "C2", 1, {{"P1", 500, 100}});
  addTicket("0000000004", "20260228", "09:00:00", "C2", 1, {{"P1", 500, 100}});  // not today
  writeTemplate("DAILY", weighingTemplate());
  rt.vars().declarePublic("MREPO_TOT", Value("Grand Total"));
  ui.choose = "DAILY";
  ui.atRanges = [&](Runtime& r) {
    auto& v = r.vars();
    EXPECT_EQ(v.text("CREPNAME"), "Daily weighing");
    EXPECT_EQ(v.text("CINDEX"), "COMPANY+INDENT");
    EXPECT_EQ(v.text("CTICBEG"), "0000000000");
    EXPECT_EQ(v.text("CTICEND"), "9999999999");
    EXPECT_EQ(v.text("CCARBEG"), wbtest::pad("T1", 40));
    EXPECT_EQ(v.text("CCAREND"), wbtest::pad("T1", 40));
    EXPECT_EQ(v.text("CCOMEND"), wbtest::pad("C2", 40));
    EXPECT_EQ(v.text("CPROBEG"), std::string(40, ' '));  // an empty code table gives blank codes
    EXPECT_EQ(v.text("CIDCBEG"), std::string(100, ' '));
    EXPECT_EQ(v.text("CIDCEND"), highSentinel());
    EXPECT_EQ(v.get("CDAYBEG").date(), stod("20260301"));
    EXPECT_EQ(v.get("CDAYEND").date(), stod("20260301"));
    EXPECT_EQ(v.text("CTIMBEG"), "00:00:00");
    EXPECT_EQ(v.text("CTIMEND"), "24:00:00");
    // The product and transport ranges are opened wide for the test data.
    v.set("CPROEND", Value("ZZ"));
    v.set("CSUBEND", Value("ZZ"));
    v.set("CCAREND", Value("ZZ"));
  };
  run();
  EXPECT_EQ(ui.offered, (std::vector<std::string>{"COD02", "DAILY"}));
  EXPECT_EQ(ui.form, 2);
  EXPECT_TRUE(messages.shown.empty()) << messages.shown[0];
  EXPECT_EQ(print.words(), (std::vector<std::string>{"Daily weighing", "C1 First Co", "0000000002 600", "C2 Second Co",
                                                      "0000000003 400", "Grand Total 1000"}));
  EXPECT_TRUE(std::filesystem::exists(folder + "WORK/R_ADMIN.dbf"));
  EXPECT_TRUE(std::filesystem::exists(resolvePath(folder + "WORK/D_ADMIN.ntx")));
  expectClosedAndReleased();

  // One real PDF of the pages.
  wb::kit::testing::qtApp();
  const std::string pdf = folder + "report.pdf";
  ASSERT_TRUE(print.printed) << "the report printed no page";
  ASSERT_TRUE(kit::writePdf(*print.printed, pdf, "Report"));
  const std::string text = wbtest::commandOutput("pdftotext -layout '" + pdf + "' - 2>/dev/null");
  for (const char* want : {"Daily weighing", "C1 First Co", "0000000002 600", "Grand Total 1000"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

TEST_F(CommandTest, ACodeListing) {
  addCode("RepList", "COD02", "Companies");
  addCode("Company", "C2", "Second Co");
  addCode("Company", "C1", "First Co");
  addCode("Company", "C3", "Gone", true);
  writeTemplate("COD02", {directive("I,FILES", "company"), directive("I,FORMS", "1"), directive("I,INDEX", "CODE"),
                          directive("I,GROUP", "\"\""), directive("I,BLOCK", "\"\""),
                          line('D', "LF", "SAYR1", 1, "trim(TData->CODE)+\" \"+trim(TData->NAME)")});
  ui.choose = "COD02";
  ui.atRanges = [&](Runtime& r) {
    EXPECT_EQ(r.vars().text("CCODBEG"), wbtest::pad("C1", 40));
    EXPECT_EQ(r.vars().text("CCODEND"), wbtest::pad("C3", 40));
  };
  run();
  EXPECT_EQ(ui.form, 1);
  EXPECT_EQ(print.words(), (std::vector<std::string>{"C1 First Co", "C2 Second Co"}));
  expectClosedAndReleased();
}

TEST_F(CommandTest, WaysOutWithAMessage) {
  struct Case {
    const char* name;
    const char* code;
    std::vector<std::string> lines;  // empty: no template file
    const char* message;
  };
  const Case cases[] = {
      {"missing template", "DAILY ", {}, "Report Section|DAILY : File Not Found"},
      {"unsafe code", "../x", {}, "Report Section|../x : File Not Found"},
      {"no block", "DAILY", {directive("I,FILES", "W"), directive("I,FORMS", "2"), directive("I,INDEX", "CODE"),
                             directive("I,GROUP", "COMPANY")},
       "Report Section|Incompleted Data Entry!"},
      {"listing for a report code that is no COD",
       "LIST",
       {directive("I,FILES", "COMPANY"), directive("I,FORMS", "1"), directive("I,INDEX", "CODE"),
        directive("I,GROUP", "\"\""), directive("I,BLOCK", "\"\"")},
       "Report Section|LIST : Incompleted Data Entry!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.shown.clear();
    ui = ScriptedUi{};
    std::filesystem::remove(folder + "RepList.dbf");
    std::filesystem::remove(folder + "RepList.ntx");
    std::filesystem::remove(folder + "Replist.NTX");  // the name the command's OPEN gives it
    ASSERT_TRUE(rt.tables().createTable(folder + "RepList", {{"CODE", 'C', 40, 0}, {"NAME", 'C', 120, 0}}));
    addCode("RepList", c.code, "x");
    if (!c.lines.empty()) writeTemplate(trimBlanks(c.code), c.lines);
    ui.choose = trimBlanks(c.code);
    run();
    EXPECT_EQ(messages.shown, (std::vector<std::string>{c.message}));
    EXPECT_EQ(ui.rangesShown, 0);
    expectClosedAndReleased();
  }
}

// The report data table fills the disk after three of six tickets: the build
// stops at the first row it cannot store, the operator is told once, and no
// report is printed (three tickets missing would pass for the whole day).
TEST_F(CommandTest, AReportWhoseDataTableFillsTheDiskPrintsNothingAndIsToldOnce) {
  addCode("RepList", "DAILY", "Daily weighing");
  addCode("Company", "C1", "First Co");
  for (int i = 1; i <= 6; ++i)
    addTicket("000000000" + std::to_string(i), "20260301", "0" + std::to_string(i) + ":00:00", "C1", 1,
              {{"P1", 1000.0 * i, 100}});
  writeTemplate("DAILY", weighingTemplate());
  rt.vars().declarePublic("MREPO_TOT", Value("Grand Total"));
  ui.choose = "DAILY";
  std::optional<wbtest::DiskLimit> full;
  ui.atRanges = [&](Runtime& r) {
    for (const char* n : {"CPROEND", "CSUBEND", "CCAREND", "CCOMEND"}) r.vars().set(n, Value("ZZ"));
    // Room for the table's header and three rows of 1037 bytes.
    full.emplace(705 + 3 * 1037 + 100);
  };
  run();
  full.reset();
  std::vector<std::string> told = messages.shown;
  for (const FaultRecord& f : faults.faults) told.push_back("error dialog: " + f.description);
  EXPECT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
  EXPECT_EQ(print.jobs, 0);
  EXPECT_TRUE(print.words().empty()) << ::testing::PrintToString(print.words());
  expectClosedAndReleased();
}

TEST_F(CommandTest, SilentWaysOut) {
  addCode("RepList", "OTHER", "x");
  writeTemplate("OTHER", {directive("I,FILES", "W"), directive("I,FORMS", "3"), directive("I,INDEX", "CODE"),
                          directive("I,GROUP", "A"), directive("I,BLOCK", "B")});
  ui.choose = "";  // chooser closed
  run();
  ui.choose = "OTHER";  // form 3
  run();
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(ui.rangesShown, 0);
  EXPECT_EQ(print.jobs, 0);
  expectClosedAndReleased();
}

TEST_F(CommandTest, CancelInTheRangeDialogPrintsNothing) {
  addCode("RepList", "DAILY", "Daily");
  writeTemplate("DAILY", weighingTemplate());
  ui.choose = "DAILY";
  ui.pressOk = false;
  run();
  EXPECT_EQ(ui.rangesShown, 1);
  EXPECT_EQ(print.jobs, 0);
  expectClosedAndReleased();
}

// The chooser's Search is the browse helper's search over RepList: from the
// row after the highlighted one, in code and name, deletion-marked rows
// included; a blank text or a miss says so and stays.
TEST_F(CommandTest, ChooserSearchesRepListThroughTheBrowseHelper) {
  addCode("RepList", "COD01", "Vehicle types");
  addCode("RepList", "DAILY", "Daily weighing", true);
  addCode("RepList", "MONTH", "Monthly");
  ASSERT_TRUE(rt.access().OPEN(folder, "Replist", "code", false, "Replist", "Replist", "Replist"));
  ReportChooser c(rt, rt.tables().current());
  ASSERT_EQ(c.rows().size(), 3u);
  const long cod = c.rows()[0].recNo, daily = c.rows()[1].recNo, month = c.rows()[2].recNo;
  EXPECT_EQ(c.current(), cod);
  c.search("  weigh ");
  EXPECT_EQ(c.current(), daily);
  EXPECT_TRUE(messages.shown.empty());
  c.search("weigh");  // only rows after the highlighted one
  EXPECT_EQ(c.current(), daily);
  c.search("");  // a blank text is never found
  EXPECT_EQ(c.current(), daily);
  EXPECT_EQ(messages.shown, (std::vector<std::string>{"DATA SEARCHING ...|File Not Found",
                                                      "DATA SEARCHING ...|File Not Found"}));
  c.search("month");
  EXPECT_EQ(c.current(), month);
  c.leaveSearchEntry("month");  // unchanged since the last search: no search
  EXPECT_EQ(messages.shown.size(), 2u);
  c.top();
  EXPECT_EQ(c.current(), cod);
  c.bottom();
  EXPECT_EQ(c.current(), month);
}
}  // namespace

namespace {

TEST_F(CommandTest, TheMenuEntryRunsTheCommand) {
  EntryRegistry registry;
  registerReportEntries(registry, rt, ui, print);
  addCode("RepList", "DAILY", "Daily");
  ui.choose = "";
  EXPECT_TRUE(registry.call("REPORT", {}));
  EXPECT_EQ(ui.offered, (std::vector<std::string>{"DAILY"}));
  EXPECT_TRUE(rt.eval().eval("REPLINE(2) == \"\"").value.log());
}

TEST_F(CommandTest, ADamagedTemplateStillEndsWithAReport) {
  addCode("RepList", "DAILY", "Daily");
  addTicket("0000000002", "20260301", "08:00:00", "C1", 2, {{"P1", 1000, 400}});
  std::string longLine = line('D', "LF", "SAYR1", 1, "\"" + std::string(500, 'x') + "\"");
  std::string garbage = "D,LF,SAYR1,00100,\"\xff\xfe\x01\x02\"";
  writeTemplate("DAILY", weighingTemplate());
  {
    std::ofstream f(folder + "DAILY.txt", std::ios::binary | std::ios::app);
    f << longLine << "\n" << garbage << "\n" << line('D', "LF", "SAYR1", 1, "(((") << "\n"
      << std::string(3, '\0') << "\n" << line('D', "LF", "SAYR1", 1, "\"end\"") << "\n";
  }
  rt.vars().declarePublic("MREPO_TOT", Value("Total"));
  ui.choose = "DAILY";
  ui.atRanges = [](Runtime& r) {
    for (const char* n : {"CPROEND", "CSUBEND", "CCAREND", "CCOMEND"}) r.vars().set(n, Value("ZZ"));
  };
  run();
  const auto words = print.words();
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.back(), "Total 600");
  EXPECT_NE(std::find(words.begin(), words.end(), "end"), words.end());
  EXPECT_FALSE(faults.faults.empty());  // the expression that does not parse
  expectClosedAndReleased();
}

}  // namespace

namespace {

TEST_F(CommandTest, AnotherStationWithTheSameUserHoldsTheTemplateTable) {
  addCode("RepList", "DAILY", "Daily");
  writeTemplate("DAILY", weighingTemplate());
  ASSERT_TRUE(rt.tables().createTable(folder + "WORK/R_ADMIN", {{"Code", 'C', 400, 0}}));
  dbf::Workspace other;  // a second station: its own open file descriptions
  ASSERT_TRUE(other.open(folder + "WORK/R_ADMIN", "RepPrn", false));
  double now = 0;
  rt.access().setClock([&now] { return now += 1; });  // each try takes a second
  ui.choose = "DAILY";
  run();
  EXPECT_EQ(messages.shown, (std::vector<std::string>{"Report Section|R_ADMIN : File Open Error"}));
  EXPECT_EQ(ui.rangesShown, 0);
  expectClosedAndReleased();
}

// The same user logged in at two stations: the other one is in the middle of
// a report with the template work table open. Creating the table anew is
// refused as silently as a refused open: no error dialog, the opener's retry,
// and then its "File Open Error", naming the table, only.
TEST_F(CommandTest, TheSameUserAtAnotherStationGetsTheRetryAndThenFileOpenError) {
  addCode("RepList", "DAILY", "Daily");
  writeTemplate("DAILY", weighingTemplate());
  ASSERT_TRUE(rt.tables().createTable(folder + "WORK/R_ADMIN", {{"Code", 'C', 400, 0}}));
  wbtest::TableHolder other(folder + "WORK/R_ADMIN");
  ASSERT_TRUE(other.holding());
  wbtest::DialogWatch watch(rt, &faults);
  ui.choose = "DAILY";
  wbtest::runWithin([&] { run(); }, "the report to give up on R_ADMIN, which the other station holds");
  EXPECT_TRUE(watch.faults.faults.empty()) << watch.faults.faults.front().description;
  EXPECT_GE(watch.tries, 10);  // retried for the 5 seconds
  EXPECT_EQ(messages.shown, (std::vector<std::string>{"Report Section|R_ADMIN : File Open Error"}));
  EXPECT_EQ(ui.rangesShown, 0);
  expectClosedAndReleased();
}

TEST_F(CommandTest, ATemplateTableFreedWithinTheRetryIsMadeAnewAndTheReportGoesOn) {
  addCode("RepList", "DAILY", "Daily");
  writeTemplate("DAILY", weighingTemplate());
  // The other station's table holds another template.
  ASSERT_TRUE(rt.tables().createTable(folder + "WORK/R_ADMIN", {{"Code", 'C', 400, 0}}));
  rt.tables().select(0);
  ASSERT_TRUE(rt.tables().open(folder + "WORK/R_ADMIN", "", true));
  ASSERT_EQ(rt.tables().current().bulk().importText(folder + "DAILY.txt"), 10);
  rt.tables().close();
  wbtest::TableHolder other(folder + "WORK/R_ADMIN");
  ASSERT_TRUE(other.holding());
  wbtest::DialogWatch watch(rt, &faults);
  // The other station closes the table after a few refused tries.
  watch.onTry = [&] {
    if (watch.faults.silent == 3 && other.holding()) { EXPECT_TRUE(other.release()); }
  };
  int lines = 0;
  ui.atRanges = [&](Runtime& r) { lines = static_cast<int>(r.tables().area("RepPrn")->recCount()); };
  ui.pressOk = false;
  ui.choose = "DAILY";
  wbtest::runWithin([&] { run(); }, "the report to open R_ADMIN once the other station let go of it");
  EXPECT_TRUE(watch.faults.faults.empty()) << watch.faults.faults.front().description;
  EXPECT_TRUE(messages.shown.empty()) << messages.shown.front();
  EXPECT_EQ(ui.rangesShown, 1);
  EXPECT_EQ(lines, 10);  // this template alone, in a table made anew
  expectClosedAndReleased();
}


}  // namespace
