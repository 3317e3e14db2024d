// The report data table built from real ticket tables: the date and time
// window, deletion marks, lines without a ticket, the ranges, the copied
// fields, the row test with its condition, and the code listing form.
#include "reports/report_data.h"

#include <gtest/gtest.h>

#include "reports/fixture.h"
#include "support/bounded_wait.h"
#include "support/dialog_watch.h"
#include "support/table_holder.h"

using namespace wb;
using namespace wb::reports;

namespace {

class ReportDataTest : public wbtest::ReportFixture {
 protected:
  void SetUp() override {
    addTicket("0000000001", "20260301", "07:59:59", "C1", 2, {{"P1", 1000, 400}});
    addTicket("0000000002", "20260301", "08:00:00", "C1", 2, {{"P1", 1000, 400}, {"P2", 700, 200}, {"P1", 50, 0}});
    addTicket("0000000003", "20260302", "17:00:00", "C2", 1.5, {{"P1", 900, 100, true}, {"P2", 500, 100}});
    addTicket("0000000004", "20260302", "17:00:01", "C2", 1, {{"P1", 100, 10}});
    addTicket("0000000005", "20260302", "12:00:00", "C1", 1, {{"P1", 100, 10}}, true);     // deleted ticket
    addTicket("0000000006", "20260302", "12:30:00", "C1", 1, {{"P1", 100, 10}}, false, 0, 0, false);  // no header
    openWeighingTables();
    setWideRanges("20260301", "20260302");
    rt.vars().set("CTIMBEG", Value("08:00:00"));
    rt.vars().set("CTIMEND", Value("17:00:00"));
    rt.vars().set("CINDEX", Value("INDENT"));
  }

  std::vector<std::string> copiedIndents() {
    std::vector<std::string> out;
    dbf::Area* d = rt.tables().area("TData");
    if (!d) return out;
    for (d->goTop(); !d->eof(); d->skip(1)) out.push_back(d->getChar(d->fieldIndex("INDENT")).substr(8, 8) + "/" +
                                                           d->getChar(d->fieldIndex("INDENT")).substr(26, 4));
    return out;
  }
};

TEST_F(ReportDataTest, CopiesTheLinesOfOneContinuousWindow) {
  ReportData data(rt);
  ASSERT_TRUE(data.build());
  // 07:59:59 on the first day and 17:00:01 on the last are outside; the
  // deleted ticket and the line without a ticket are left out; the erased
  // line of a live ticket is copied.
  EXPECT_EQ(copiedIndents(), (std::vector<std::string>{"08:00:00/0001", "08:00:00/0002", "08:00:00/0003",
                                                       "17:00:00/0001", "17:00:00/0002"}));
  EXPECT_EQ(data.copied(), 5);
  EXPECT_EQ(rt.vars().text("CFILE"), "D_ADMIN");
  EXPECT_TRUE(std::filesystem::exists(folder + "WORK/D_ADMIN.dbf"));
  EXPECT_EQ(rt.vars().number("NACTUAL"), 100 * 7 / 9);  // visited lines of all lines in Detail
}

TEST_F(ReportDataTest, EachBuildMakesTheTableAndItsIndexAnew) {
  ASSERT_TRUE(ReportData(rt).build());
  rt.tables().closeAll();
  openWeighingTables();
  rt.vars().set("CINDEX", Value("PRODUCT+INDENT"));
  ASSERT_TRUE(ReportData(rt).build());
  EXPECT_EQ(copiedIndents(), (std::vector<std::string>{"08:00:00/0001", "08:00:00/0003", "17:00:00/0001",
                                                       "08:00:00/0002", "17:00:00/0002"}));
}

TEST_F(ReportDataTest, RepeatsTheTicketOnEveryLineAndKeepsTheLineFigures) {
  ReportData data(rt);
  ASSERT_TRUE(data.build());
  dbf::Area& d = *rt.tables().area("TData");
  d.goTop();
  d.skip(1);  // ticket 2, line 2
  auto c = [&](const char* f) { return trimBlanks(d.getChar(d.fieldIndex(f))); };
  auto n = [&](const char* f) { return d.getNum(d.fieldIndex(f)); };
  EXPECT_EQ(c("TICKET"), "0000000002");
  EXPECT_EQ(c("IDCode"), "ID0000000002");
  EXPECT_EQ(d.getDate(d.fieldIndex("DATE")), "20260301");
  EXPECT_EQ(c("COMPANY"), "C1");
  EXPECT_EQ(c("PRODUCT"), "P2");
  EXPECT_EQ(c("REMARK3"), "line 2");
  EXPECT_DOUBLE_EQ(n("GROSS"), 1750);
  EXPECT_DOUBLE_EQ(n("TARE"), 600);
  EXPECT_DOUBLE_EQ(n("DGROSS"), 700);
  EXPECT_DOUBLE_EQ(n("DTARE"), 200);
  EXPECT_DOUBLE_EQ(n("PRICE"), 2);
}

TEST_F(ReportDataTest, RangesChooseTheLines) {
  struct Case {
    const char* name;
    const char *low, *high;
    const char *lowValue, *highValue;
    std::size_t rows;
  } cases[] = {
      {"company", "CCOMBEG", "CCOMEND", "C2", "C2", 2},
      {"product", "CPROBEG", "CPROEND", "P2", "P2", 2},
      {"ticket", "CTICBEG", "CTICEND", "0000000003", "0000000003", 2},
      {"reversed", "CTICBEG", "CTICEND", "0000000003", "0000000002", 0},
      {"narrow code bound", "CCOMBEG", "CCOMEND", "C1        ", "C1        ", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setWideRanges("20260301", "20260302");
    rt.vars().set("CTIMBEG", Value("08:00:00"));
    rt.vars().set("CTIMEND", Value("17:00:00"));
    rt.vars().set(c.low, Value(c.lowValue));
    rt.vars().set(c.high, Value(c.highValue));
    rt.tables().closeAll();
    openWeighingTables();
    ReportData data(rt);
    ASSERT_TRUE(data.build());
    EXPECT_EQ(copiedIndents().size(), c.rows);
  }
}

// The ID-code entries are 100 and 60 bytes wide, the field 40: bounds
// compare at the field's width, so one ID typed into both entries takes its
// ticket, and the default range takes a ticket without an ID.
TEST_F(ReportDataTest, IdCodeRangesCompareAtTheFieldsWidth) {
  auto padded = [](std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
  };
  setWideRanges("20260301", "20260302");
  rt.vars().set("CTIMBEG", Value("08:00:00"));
  rt.vars().set("CTIMEND", Value("17:00:00"));
  rt.vars().set("CIDCBEG", Value(padded("ID0000000003", 100)));
  rt.vars().set("CIDCEND", Value(padded("ID0000000003", 60)));
  rt.tables().closeAll();
  openWeighingTables();
  {
    ReportData data(rt);
    ASSERT_TRUE(data.build());
    EXPECT_EQ(copiedIndents().size(), 2u);
  }

  // Ticket 2 without an ID, under the default range.
  rt.tables().closeAll();
  rt.tables().select(0);
  ASSERT_TRUE(rt.tables().open(folder + "WData"));
  dbf::Area& w = rt.tables().current();
  for (w.goTop(); !w.eof(); w.skip(1)) {
    if (w.getChar(w.fieldIndex("TICKET")) != "0000000002") continue;
    ASSERT_TRUE(w.lockRecord());
    w.putChar(w.fieldIndex("IDCODE"), "");
    w.commit();
    w.unlock();
  }
  rt.tables().closeAll();
  std::filesystem::remove(folder + "WData.ntx");
  setWideRanges("20260301", "20260302");
  rt.vars().set("CTIMBEG", Value("08:00:00"));
  rt.vars().set("CTIMEND", Value("17:00:00"));
  openWeighingTables();
  ReportData data(rt);
  ASSERT_TRUE(data.build());
  EXPECT_EQ(copiedIndents().size(), 5u);
}

TEST_F(ReportDataTest, RowTestSkipsMarkedRowsAndAppliesTheCondition) {
  ReportData data(rt);
  ASSERT_TRUE(data.build());
  rt.vars().set("CFCOND", Value("GROSS > 1000"));
  dbf::Area& d = *rt.tables().area("TData");
  std::vector<bool> belongs;
  for (d.goTop(); !d.eof(); d.skip(1)) belongs.push_back(data.DATACHECK());
  // Ticket 2 (gross 1750) belongs, ticket 3 (gross 500) does not.
  EXPECT_EQ(belongs, (std::vector<bool>{true, true, true, false, false}));

  rt.vars().set("CFCOND", Value(""));
  d.goTop();
  ASSERT_TRUE(d.lockRecord());
  ASSERT_TRUE(d.setDeleted(true));
  d.unlock();
  EXPECT_FALSE(data.DATACHECK());
  d.skip(1);
  EXPECT_TRUE(data.DATACHECK());
  rt.vars().set("CFORM", Value("3"));
  EXPECT_FALSE(data.DATACHECK());

  rt.vars().set("CFORM", Value("2"));
  rt.vars().set("CFCOND", Value("TICKET"));  // not logical
  EXPECT_FALSE(data.DATACHECK());
  EXPECT_FALSE(faults.faults.empty());
}

TEST_F(ReportDataTest, AUserCodeThatIsNoFileNameIsRefused) {
  rt.vars().set("CUSER", Value("../X"));
  ReportData data(rt);
  EXPECT_FALSE(data.build());
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0], "File Section|D_../X : File Open Error");
  EXPECT_EQ(rt.tables().area("WData"), nullptr);  // every table closed
}

// The same user at another station has the report data table open: making it
// anew is refused as silently as a refused open; the opener's retry and then
// its "File Open Error" follow, and no error dialog.
TEST_F(ReportDataTest, TheSameUserAtAnotherStationGetsTheRetryAndThenFileOpenError) {
  ASSERT_TRUE(rt.tables().createTable(folder + "WORK/D_ADMIN", wb::reports::reportDataFields()));
  wbtest::TableHolder other(folder + "WORK/D_ADMIN");
  ASSERT_TRUE(other.holding());
  wbtest::DialogWatch watch(rt, &faults);
  wbtest::runWithin([&] { EXPECT_FALSE(ReportData(rt).build()); },
                    "the report data to give up on D_ADMIN, which the other station holds");
  EXPECT_TRUE(watch.faults.faults.empty()) << watch.faults.faults.front().description;
  EXPECT_GE(watch.tries, 20);  // retried for the 10 seconds of an open
  EXPECT_EQ(messages.shown, (std::vector<std::string>{"File Section|D_ADMIN : File Open Error"}));
}

using CodeListingTest = wbtest::ReportFixture;

TEST_F(CodeListingTest, RunsOverTheListedTable) {
  addCode("Company", "C2", "Second");
  addCode("Company", "C1", "First");
  addCode("Company", "C3", "Third", true);
  ASSERT_TRUE(rt.access().OPEN(folder, "COMPANY", "code", false, "COMPANY", "COMPANY", "COMPANY"));
  auto& v = rt.vars();
  v.set("CREPCODE", Value("COD02"));
  v.set("CFILE", Value("COMPANY"));
  v.set("CFORM", Value("1"));
  v.set("CFCOND", Value(""));
  v.set("CCODBEG", Value("C1"));
  v.set("CCODEND", Value("C3"));
  ReportData data(rt);
  ASSERT_TRUE(data.build());
  dbf::Area* d = rt.tables().area("TData");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(rt.tables().area("COMPANY"), nullptr);
  std::vector<std::string> rows;
  for (d->goTop(); !d->eof(); d->skip(1))
    if (data.DATACHECK()) rows.push_back(trimBlanks(d->getChar(d->fieldIndex("CODE"))));
  EXPECT_EQ(rows, (std::vector<std::string>{"C1", "C2"}));  // the marked C3 is left out
}

}  // namespace
