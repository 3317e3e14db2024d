// Report printing onto recording print jobs: the order of the sections,
// groups, blocks and totals, pages and footers, group ejects, rules and
// columns, the weighing calculation of each row, and bad expressions.
#include "reports/report_printer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "reports/fixture.h"

using namespace wb;
using namespace wb::reports;
using wbtest::line;
using wbtest::rule;

namespace {

class PrinterTest : public wbtest::ReportFixture {
 protected:
  void addStandardTickets() {
    addTicket("0000000002", "20260301", "08:00:00", "C1", 2, {{"P1", 1000, 400}, {"P2", 700, 200}});
    addTicket("0000000003", "20260301", "09:00:00", "C2", 1, {{"P1", 500, 100}});
    addTicket("0000000004", "20260301", "10:00:00", "C2", 1, {{"P2", 300, 100}});
  }
  void run(const std::vector<std::string>& layout) {
    openWeighingTables();
    if (rt.vars().text("CTICBEG").empty()) setWideRanges();
    loadTemplateTable(layout);
    ReportData data(rt);
    ASSERT_TRUE(data.build());
    ReportPrinter printer(rt, print, data);
    printer.REPSTART();
    pages = printer.pages();
    rt.tables().closeAll();
  }
  // Every section with a one-word text, sums of the line net in slot 1.
  std::vector<std::string> sectionLayout() {
    return {
        line('H', "LF", "SAYR1", 1, "\"H\"+ltrim(str(NPAGE))"),
        line('F', "LF", "SAYR1", 1, "\"F\""),
        line('G', "LF", "SAYR1", 1, "\"G \"+trim(CGROUP)"),
        line('B', "LF", "SAYR1", 1, "\"B \"+trim(TData->TICKET)"),
        line('D', "LF", "SAYR1", 1, "\"D \"+trim(TData->PRODUCT)+\" \"+ltrim(str(CDNET,10,0))"),
        line('D', "SM", "", 1, "CDNET"),
        line('E', "LF", "SAYR1", 1, "\"E \"+ltrim(str(NSUB))+\" \"+ltrim(str(CSUB[1],10,0))"),
        line('S', "LF", "SAYR1", 1, "\"S \"+ltrim(str(NSUM))+\" \"+ltrim(str(CSUM[1],10,0))"),
        line('T', "LF", "SAYR1", 1, "\"T \"+ltrim(str(NITEM))+\" \"+ltrim(str(CTOT[1],10,0))"),
    };
  }
  int pages = 0;
};

TEST_F(PrinterTest, OneRowShowsEverySectionButTheFooter) {
  addTicket("0000000003", "20260301", "09:00:00", "C2", 1, {{"P1", 500, 100}});
  run(sectionLayout());
  EXPECT_EQ(print.words(), (std::vector<std::string>{"H1", "G C2", "B 0000000003", "D P1 400", "E 1 400", "S 1 400",
                                                      "T 1 400"}));
  EXPECT_EQ(print.jobs, 1);
  EXPECT_EQ(print.lastModel, "Report");
  EXPECT_EQ(print.lastTitle, "Report Section");
  EXPECT_TRUE(print.lastPreview);
  EXPECT_EQ(pages, 1);
}

TEST_F(PrinterTest, GroupsBlocksAndTotals) {
  addStandardTickets();
  run(sectionLayout());
  EXPECT_EQ(print.words(),
            (std::vector<std::string>{"H1", "G C1", "B 0000000002", "D P1 600", "D P2 500", "E 2 1100", "S 2 1100",
                                      "G C2", "B 0000000003", "D P1 400", "E 1 400", "B 0000000004", "D P2 200",
                                      "E 1 200", "S 2 600", "T 4 1700"}));
}

TEST_F(PrinterTest, AFullPageEndsWithTheFooterAndTheLastPageWithout) {
  addStandardTickets();
  rt.vars().set("CPAGEL", Value("3"));
  run({line('H', "LF", "SAYR1", 1, "\"H\"+ltrim(str(NPAGE))"), line('F', "LF", "SAYR1", 1, "\"F\""),
       line('D', "LF", "SAYR1", 1, "\"D\"")});
  // Header on line 1; rows begin while fewer than 3 lines are used.
  EXPECT_EQ(print.words(), (std::vector<std::string>{"H1", "D", "D", "F", "H2", "D", "D"}));
  EXPECT_EQ(pages, 2);
  const auto t = print.texts();
  const int space = 6600 / (3 + 5);
  EXPECT_EQ(t[3], "1:" + std::to_string(4 * space) + ":600:F");  // the footer below the last row
}

// A long report shows its pages as they are finished; once the person
// closes that preview, no further page is drawn and no closing totals are
// worked out.
TEST_F(PrinterTest, AReportWhosePreviewIsClosedWhileDrawnStopsDrawing) {
  for (int n = 0; n < 12; ++n) {
    char ticket[16];
    std::snprintf(ticket, sizeof ticket, "%010d", 10 + n);
    addTicket(ticket, "20260301", "08:00:00", "C1", 1, {{"P1", 1000, 400}});
  }
  rt.vars().set("CPAGEL", Value("3"));
  print.closeAfterPages = 2;
  run({line('H', "LF", "SAYR1", 1, "\"H\"+ltrim(str(NPAGE))"), line('F', "LF", "SAYR1", 1, "\"F\""),
       line('D', "LF", "SAYR1", 1, "\"D\""), line('T', "LF", "SAYR1", 1, "\"T\"")});
  EXPECT_TRUE(print.shownAsDrawn);
  // Two pages of two rows were shown; the third was begun when it was closed.
  EXPECT_EQ(print.words(), (std::vector<std::string>{"H1", "D", "D", "F", "H2", "D", "D", "F", "H3"}));
  EXPECT_EQ(pages, 3);
}

// The page holds PageL + Feed lines (60 + 5: 65 lines of 101 dots on 6600);
// a line is on the page when its whole height is. A row begins a page when
// its lines and what must follow them (the footer, or after the last row the
// totals) would run past the bottom, and only then. Each case puts one of
// these edges exactly at the bottom line.
TEST_F(PrinterTest, RowsFillEachPageToTheBottomAndNeverPastIt) {
  struct Case {
    const char* name;
    int header, detail, footer, totals, rows;
    std::vector<int> rowsPerPage;
  } cases[] = {
      {"the row after the eighth would end the footer one line below", 1, 7, 1, 1, 20, {8, 8, 4}},
      {"the last row's totals would end one line below", 1, 7, 1, 8, 8, {7, 1}},
      {"the eighth row and its footer end on the bottom line", 7, 7, 1, 1, 9, {8, 1}},
      {"the last row and its totals end on the bottom line", 7, 7, 1, 1, 8, {8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    print.printed.reset();
    std::vector<TicketLine> lines(static_cast<std::size_t>(c.rows), TicketLine{"P1", 100, 10});
    addTicket("0000000002", "20260301", "08:00:00", "C1", 1, lines);
    std::vector<std::string> layout;
    auto add = [&layout](char section, int n, const char* text) {
      for (int i = 0; i < n; ++i)
        layout.push_back(line(section, "LF", "SAYR1", 1, std::string("\"") + text + (i == 0 ? "" : "+") + "\""));
    };
    add('H', c.header, "H");
    add('D', c.detail, "D");
    add('F', c.footer, "F");
    add('T', c.totals, "T");
    run(layout);
    ASSERT_TRUE(print.printed);
    const int height = 6600, space = 6600 / 65, bottomLine = height / space - 1;  // 64
    // Per page: the rows begun (first detail lines), the line of the first
    // footer line, and the lowest line used.
    struct Page { int rows = 0, footerLine = 0, lowest = 0; };
    std::vector<Page> pagesSeen;
    for (const std::string& t : print.texts()) {
      const auto a = t.find(':'), b = t.find(':', a + 1), e = t.rfind(':');
      const auto page = static_cast<std::size_t>(std::stoi(t.substr(0, a)));
      const int y = std::stoi(t.substr(a + 1, b - a - 1));
      const std::string text = t.substr(e + 1);
      if (pagesSeen.size() < page) pagesSeen.resize(page);
      Page& p = pagesSeen[page - 1];
      EXPECT_LE(y + space, height) << text << " on page " << page << " runs below the page";
      p.lowest = std::max(p.lowest, y / space);
      if (text == "D") ++p.rows;
      if (text == "F" && p.footerLine == 0) p.footerLine = y / space;
    }
    std::vector<int> rowsPerPage;
    int rowsSoFar = 0;
    for (std::size_t i = 0; i < pagesSeen.size(); ++i) {
      const Page& p = pagesSeen[i];
      rowsPerPage.push_back(p.rows);
      rowsSoFar += p.rows;
      if (i + 1 == pagesSeen.size()) continue;
      // A page ends before line 60 only when the next row and what must
      // follow it (the totals after the last row, else the footer) do not fit.
      ASSERT_GT(p.footerLine, 0) << "page " << i + 1 << " has no footer";
      const int used = p.footerLine - 1;
      const int after = rowsSoFar + 1 == c.rows ? c.totals : c.footer;
      EXPECT_TRUE(used >= 60 || used + c.detail + after > bottomLine)
          << "page " << i + 1 << " ends at line " << used << " with room for another row";
    }
    EXPECT_EQ(rowsPerPage, c.rowsPerPage);
    std::filesystem::remove(folder + "Detail.dbf");
    std::filesystem::remove(folder + "WData.dbf");
    ASSERT_TRUE(wb::createTicketTables(rt.tables(), folder));
  }
}

TEST_F(PrinterTest, AHeaderThatFillsThePageStillTakesOneRowPerPage) {
  addStandardTickets();
  rt.vars().set("CPAGEL", Value("0"));
  run({line('H', "LF", "SAYR1", 1, "\"H\""), line('D', "LF", "SAYR1", 1, "\"D\"")});
  EXPECT_EQ(pages, 4);
  EXPECT_EQ(print.words().size(), 8u);
}

// The block, group and condition directives are worked out once per row,
// also when the page is nearly full and the fit of the row is checked.
TEST_F(PrinterTest, DirectivesAreWorkedOutOncePerRow) {
  addStandardTickets();
  addTicket("0000000005", "20260302", "08:00:00", "C3", 1, {{"P1", 900, 100}});
  setWideRanges();
  rt.vars().declarePublic("NCOND", Value::number(0));
  rt.vars().declarePublic("NBLOCK", Value::number(0));
  rt.vars().set("CFCOND", Value("(NCOND := NCOND + 1) > 0"));
  rt.vars().set("CFBLOCK", Value("TData->COMPANY + TData->TICKET + left(str(NBLOCK := NBLOCK + 1), 0)"));
  rt.vars().set("CPAGEL", Value("4"));
  run({line('H', "LF", "SAYR1", 1, "\"H\""), line('F', "LF", "SAYR1", 1, "\"F\""),
       line('D', "LF", "SAYR1", 1, "\"D\"")});
  EXPECT_EQ(rt.vars().number("NCOND"), 5);   // five rows
  EXPECT_EQ(rt.vars().number("NBLOCK"), 5);
  EXPECT_EQ(pages, 2);

  // A block expression that cannot be worked out is one fault per row.
  faults.faults.clear();
  rt.vars().set("CFCOND", Value(""));
  rt.vars().set("CFBLOCK", Value("nosuchname"));
  run({line('D', "LF", "SAYR1", 1, "\"D\"")});
  EXPECT_EQ(faults.faults.size(), 5u);
}

// A header that fills the page with a condition that leaves rows out: every
// page still holds a row, none only its head and foot.
TEST_F(PrinterTest, NoPageHoldsOnlyItsHeadAndFoot) {
  addStandardTickets();
  setWideRanges();
  rt.vars().set("CPAGEL", Value("0"));
  rt.vars().set("CFCOND", Value("TData->PRODUCT = \"P2\""));
  run({line('H', "LF", "SAYR1", 1, "\"H\""), line('F', "LF", "SAYR1", 1, "\"F\""),
       line('D', "LF", "SAYR1", 1, "\"D \"+trim(TData->PRODUCT)")});
  EXPECT_EQ(print.words(), (std::vector<std::string>{"H", "D P2", "F", "H", "D P2"}));
  EXPECT_EQ(pages, 2);
}

TEST_F(PrinterTest, EjectStartsEachNewGroupOnANewPage) {
  addStandardTickets();
  setWideRanges();
  rt.vars().set("CEJECT", Value("Y"));
  auto layout = sectionLayout();
  layout[0] = line('H', "LF", "SAYR1", 1, "\"H\"+ltrim(str(NPAGE))+\"/\"+ltrim(str(NPGNO))");
  run(layout);
  EXPECT_EQ(print.words(),
            (std::vector<std::string>{"H1/1", "G C1", "B 0000000002", "D P1 600", "D P2 500", "E 2 1100", "S 2 1100",
                                      "H2/1", "G C2", "B 0000000003", "D P1 400", "E 1 400", "B 0000000004", "D P2 200",
                                      "E 1 200", "S 2 600", "T 4 1700"}));
  EXPECT_EQ(pages, 2);
}

TEST_F(PrinterTest, AnEmptyBlockExpressionNeverStartsABlockOrGroup) {
  addStandardTickets();
  setWideRanges();
  rt.vars().set("CFBLOCK", Value("\"\""));
  run(sectionLayout());
  EXPECT_EQ(print.words(), (std::vector<std::string>{"H1", "D P1 600", "D P2 500", "D P1 400", "D P2 200", "E 4 1700",
                                                      "S 4 1700", "T 4 1700"}));
}

TEST_F(PrinterTest, RulesColumnsAndTheLeftMargin) {
  addTicket("0000000003", "20260301", "09:00:00", "C2", 1, {{"P1", 500, 100}});
  setWideRanges();
  rt.vars().set("COFFSET", Value::number(0.5));
  run({line('D', "LF", "SAYL2", 1, "\"right\""), line('D', "NF", "SAYC3", 2, "\"centre\""),
       "D,LO,SAYR1,00050,00300,\"placed\"", rule('D', "NH", "", 0), rule('D', "LH", "LINE2", 1, 2),
       rule('D', "LV", "LINE3", 1), rule('D', "LX", "LINE1", 1, 3, 5), rule('D', "LX", "NONE", 1, 3, 5),
       rule('D', "SM", "", 0), line('D', "SM", "", 31, "1"), line('D', "SM", "", 1.5, "CDNET"),
       line('T', "LF", "SAYR1", 1, "ltrim(str(CTOT[1],10,0))")});
  ASSERT_TRUE(print.printed);
  const int space = 6600 / 65, x1 = 900;  // column 1.00 with half an inch of margin
  std::vector<std::string> ops;
  for (const auto& op : print.printed->ops()) {
    using K = kit::RecordingCanvas::Kind;
    if (op.kind == K::Text)
      ops.push_back("text " + std::to_string(op.a) + "," + std::to_string(op.b) + " " + op.text + " " +
                    std::to_string(static_cast<int>(op.align)));
    if (op.kind == K::Line)
      ops.push_back("line " + std::to_string(op.a) + "," + std::to_string(op.b) + "-" + std::to_string(op.c) + "," +
                    std::to_string(op.d));
    if (op.kind == K::Pen) ops.push_back("pen " + std::to_string(op.a));
    if (op.kind == K::Font) ops.push_back("font " + std::to_string(op.font.height));
  }
  const int ruleY = static_cast<int>(std::lround((2 + 60 / 90.0) * space));
  EXPECT_EQ(ops, (std::vector<std::string>{
                     "font -20", "text " + std::to_string(space) + "," + std::to_string(x1) + " right 1",
                     "font -20", "text " + std::to_string(space) + ",1500 centre 2",
                     "font -20", "text 300,2100 placed 0",
                     "pen 2", "line " + std::to_string(ruleY) + "," + std::to_string(x1) + "-" + std::to_string(ruleY) + ",1500",
                     "pen 3", "line " + std::to_string(static_cast<int>(std::lround(1.5 * space))) + "," +
                         std::to_string(x1) + "-" + std::to_string(ruleY) + "," + std::to_string(x1),
                     "pen 1", "line " + std::to_string(4 * space) + "," + std::to_string(x1) + "-" +
                         std::to_string(6 * space) + "," + std::to_string(x1),
                     "font -20", "text " + std::to_string(3 * space) + ",900 400 0"}));
}

TEST_F(PrinterTest, RowsAreCalculatedTheWayTheWeighingScreenDoes) {
  addTicket("0000000007", "20260301", "09:00:00", "C2", 1.333, {{"P1", 1000, 100}, {"P2", 600, 100}}, false, 5, 10);
  run({line('D', "LF", "SAYR1", 1,
            "ltrim(str(CNET,10,0))+\" \"+ltrim(str(CQTY,10,0))+\" \"+ltrim(str(CAMOUNT,12,2))+\" \"+"
            "ltrim(str(CTOTAL,12,2))+\" \"+ltrim(str(CDNET,10,0))")});
  // quantity 1400 - 5; amount 1395 x 1.333 = 1859.535 rounded to 1859.54; total less 10.
  EXPECT_EQ(print.words(), (std::vector<std::string>{"1400 1395 1859.54 1849.54 900", "1400 1395 1859.54 1849.54 500"}));
}

TEST_F(PrinterTest, NoRowInRangeSaysOutOfDataAndBeginsNoJob) {
  addStandardTickets();
  setWideRanges();
  rt.vars().set("CCOMBEG", Value("X"));
  run(sectionLayout());
  EXPECT_EQ(print.jobs, 0);
  EXPECT_FALSE(print.printed);
  EXPECT_EQ(messages.shown, (std::vector<std::string>{"Report Section|Out Of Data!"}));
  EXPECT_EQ(rt.tables().area("RepPrn"), nullptr);
}

TEST_F(PrinterTest, NoPrinterChosenPrintsNothing) {
  addStandardTickets();
  print.hasPrinter = false;
  run(sectionLayout());
  EXPECT_EQ(print.jobs, 1);
  EXPECT_FALSE(print.printed);
}

TEST_F(PrinterTest, ReplineMovesTheLineAndTemplateLinesSeeTheirOwnText) {
  addTicket("0000000003", "20260301", "09:00:00", "C2", 1, {{"P1", 500, 100}});
  run({line('D', "LF", "XXXXX", 1, "REPLINE(2)"), line('D', "LF", "SAYR1", 1, "left(CODE,1)"),
       line('D', "NF", "SAYR1", 2, "ltrim(str(NLINE))")});
  const int space = 6600 / 65;
  EXPECT_EQ(print.texts(), (std::vector<std::string>{"1:" + std::to_string(4 * space) + ":600:D",
                                                      "1:" + std::to_string(4 * space) + ":1200:4"}));
}

TEST_F(PrinterTest, TheTemplateSeesThePrinterObjectOfItsJob) {
  addTicket("0000000003", "20260301", "09:00:00", "C2", 1, {{"P1", 500, 100}});
  run({line('H', "LF", "SAYR1", 1, "VALTYPE(OPRN)")});
  EXPECT_EQ(print.words(), (std::vector<std::string>{"O"}));
  EXPECT_TRUE(faults.faults.empty());
}

TEST_F(PrinterTest, ExpressionsOfTheWrongKindGoToTheFaultHandler) {
  addTicket("0000000003", "20260301", "09:00:00", "C2", 1, {{"P1", 500, 100}});
  run({line('D', "LF", "SAYR1", 1, "CDNET"), line('D', "SM", "", 1, "\"x\""), line('D', "LF", "SAYR1", 1, "nosuch"),
       line('D', "LF", "SAYR1", 1, "\"ok\"")});
  EXPECT_EQ(print.words(), (std::vector<std::string>{"ok"}));
  EXPECT_GE(faults.faults.size(), 4u);  // one text, three sums, one unknown name
}

}  // namespace
