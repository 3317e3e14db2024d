// A report built while a ticket operation that a station left part-way is
// still in WData's journal (no weighing screen has opened since the station
// died): the report's data step puts the rows back first, so the report
// copies every ticket as before the operation or as after it, never between.
//
// The editing station is a forked copy of the test, killed (SIGKILL) through
// the engine's I/O seam just before each file change of its save in turn; the
// report is then built here, where no weighing screen is open.

#include "reports/report_data.h"
#include "support/changes_in_child.h"
#include "sweep_operations.h"
#include "sweep_station.h"

namespace wbtest {
namespace {

class ReportJournal : public KeptFolderTest {
 protected:
  ReportJournal() {
    open();
    addTicket("FIRST", 21000, 7000);
    addLine("ROCK", 15000, 5000);
    addTicket("SECOND", 18000, 6000);
    keepFolder();
  }

  // The report's data, built here as the report command builds it (its
  // tables opened with their indexes, every range open): TData's rows.
  std::vector<std::string> reportRows() {
    rt.tables().closeAll();
    auto& v = rt.vars();
    v.declarePublic("CDRV4", Value(folder));
    openDailyReport(rt, folder);
    reports::ReportData data(rt);
    std::vector<std::string> rows;
    if (!data.build()) {
      rows.push_back("not built");
    } else {
      dbf::Area& t = *rt.tables().area(reports::kDataAlias);
      for (t.goTop(); !t.eof(); t.skip(1)) {
        std::string row;
        for (int f = 0; f < static_cast<int>(t.fields().size()); ++f) row += std::string(t.raw(f)) + "|";
        rows.push_back(row);
      }
    }
    rt.tables().closeAll();
    return rows;
  }

  // An edit of the first ticket (a header field and its line's weight) in a
  // forked station. k = 0 only counts the save's file changes (given back);
  // else the station is killed before its k-th change (-1 given back).
  long editInChild(long k) {
    screen.reset();
    rt.tables().closeAll();  // the child must not share our open files
    WeighingScreen* s = nullptr;
    return wbtest::changesInChild(
        k, "the editing station",
        [&] {
          s = &open();
          s->pressButton(kTop);
          s->pressButton(kEdit);
          type("CREMARK1", "edited");
          weights.weights = {26000};
          s->pressButton(kGross);
        },
        [&] {
          s->pressButton(kSave);
          return s->step() == 0;
        });
  }
};

TEST_F(ReportJournal, AReportAfterAStationDiedInAnEditCopiesTheTicketAsBeforeOrAsAfter) {
  const std::vector<std::string> before = reportRows();
  ASSERT_EQ(before.size(), 3u) << "two lines of the first ticket, one of the second";
  restoreFolder();
  const long n = editInChild(0);
  ASSERT_GT(n, 0) << "the edit was not saved";
  const std::vector<std::string> after = reportRows();
  ASSERT_NE(after, before) << "the edit changed nothing the report shows";
  long asBefore = 0, asAfter = 0;
  for (long k = 1; k <= n; ++k) {
    SCOPED_TRACE("the editing station killed before its change " + std::to_string(k) + " of " + std::to_string(n));
    restoreFolder();
    ASSERT_EQ(editInChild(k), -1) << "the station was not killed";
    messages.shown.clear();
    const std::vector<std::string> rows = reportRows();
    asBefore += rows == before;
    asAfter += rows == after;
    EXPECT_TRUE(rows == before || rows == after) << "the report copied the ticket between before and after: "
                                                 << ::testing::PrintToString(rows);
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
    // The journal is empty now: a later report or screen finds nothing to put back.
    EXPECT_EQ(reportRows(), rows);
  }
  std::printf("an edit killed at each of its %ld file changes: the report found it as before %ld, as after %ld\n", n,
              asBefore, asAfter);
}

}  // namespace
}  // namespace wbtest
