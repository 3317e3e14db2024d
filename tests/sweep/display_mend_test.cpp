// The display step's mend of a stored ticket (lines numbered out of turn,
// header sums that are not its lines'), killed at each file change it makes:
// another station finds both tables, row for row, as before the mend or as
// after it, and its own display then mends the ticket whole.
//
// The displaying station is a forked copy of the test, killed (SIGKILL)
// through the engine's I/O seam just before its k-th file change.

#include <cstdlib>
#include <set>

#include "data/numtext.h"
#include "support/changes_in_child.h"
#include "sweep_station.h"
#include "weighing/ticket_writes.h"

namespace wbtest {
namespace {

class DisplayMend : public KeptFolderTest {
 protected:
  DisplayMend() {
    open();
    addTicket("FIRST", 21000, 7000);
    addTicket("LAST", 21000, 7000);
    addLine("ROCK", 15000, 5000);
    addLine("SAND", 9000, 3000);
    screen.reset();
    rt.tables().closeAll();
    // The last ticket as an older program left it: lines 1, 5 and 9, and
    // sums that are not its lines'.
    EXPECT_TRUE(rt.access().OPEN(folder, "Detail", "indent", false, "Detail", "Detail", "Detail"));
    EXPECT_TRUE(rt.access().OPEN(folder, "WData", "dtos(date)+time+ticket", false, "WData", "WData", "WData"));
    dbf::Area& w = *rt.tables().area("WData");
    dbf::Area& d = *rt.tables().area("Detail");
    rt.tables().select(w.number());
    w.goBottom();
    const std::string key = ticketKeyOf(w);
    EXPECT_TRUE(w.lockRecord() && w.putNum(w.fieldIndex("GROSS"), 1) && w.commit());
    w.unlock();
    rt.tables().select(d.number());
    std::vector<long> lines;
    for (d.seekBytes(key); !d.eof() && lineBelongsTo(d.getChar(d.fieldIndex("INDENT")), key); d.skip(1))
      lines.push_back(d.recNo());
    EXPECT_EQ(lines.size(), 3u);
    const char* numbers[] = {"0001", "0005", "0009"};
    for (std::size_t i = 0; i < lines.size() && i < 3; ++i) {
      d.goTo(lines[i]);
      EXPECT_TRUE(d.lockRecord() && d.putChar(d.fieldIndex("INDENT"), key + numbers[i]) && d.commit());
      d.unlock();
    }
    keepFolder();
  }

  // Every row of both tables by record number, as another station finds them
  // once what a dead station left in the journal is put back (no display);
  // `indexWhole`: Detail's index walk meets each of its rows once.
  std::vector<std::string> rowsNow(bool* indexWhole = nullptr) {
    rt.tables().closeAll();
    EXPECT_TRUE(rt.access().OPEN(folder, "Detail", "indent", false, "Detail", "Detail", "Detail"));
    EXPECT_TRUE(rt.access().OPEN(folder, "WData", "dtos(date)+time+ticket", false, "WData", "WData", "WData"));
    weighing::TicketWrites(rt).finishLeftover();
    if (indexWhole) {
      dbf::Area& d = *rt.tables().area("Detail");
      std::set<long> met;
      long steps = 0;
      for (d.goTop(); !d.eof() && steps <= d.recCount(); d.skip(1), ++steps) met.insert(d.recNo());
      *indexWhole = steps == d.recCount() && static_cast<long>(met.size()) == steps;
    }
    std::vector<std::string> rows;
    for (const char* t : {"WData", "Detail"}) {
      dbf::Area& a = *rt.tables().area(t);
      for (long r = 1; r <= a.recCount(); ++r) {
        a.goTo(r);
        std::string row = std::string(t) + (a.deleted() ? " *" : "  ");
        for (int f = 0; f < static_cast<int>(a.fields().size()); ++f) row += a.raw(f);
        rows.push_back(row);
      }
    }
    rt.tables().closeAll();
    return rows;
  }

  // Opens the screen in a forked station (its display mends the last
  // ticket). k = 0 only counts the file changes (given back); else the
  // station is killed before its k-th change (-1 given back).
  long displayInChild(long k) {
    screen.reset();
    rt.tables().closeAll();  // the child must not share our open files
    return wbtest::changesInChild(k, "the displaying station", {}, [&] {
      open();
      return true;
    });
  }
};

TEST_F(DisplayMend, KilledAtAnyChangeLeavesTheTicketAsBeforeOrAsAfterAndTheNextDisplayMendsIt) {
  const std::vector<std::string> before = rowsNow();
  restoreFolder();
  const long n = displayInChild(0);
  ASSERT_GT(n, 0) << "the display mended nothing";
  const std::vector<std::string> after = rowsNow();
  ASSERT_NE(after, before);
  // The mend itself: the lines numbered 1, 2, 3 and the sums of the lines.
  open();
  EXPECT_EQ(linesOfShownTicket(), (std::vector<std::string>{"0001", "0002", "0003"}));
  EXPECT_EQ(numField(wdata(), "GROSS"), 45000);
  screen.reset();
  long asBefore = 0, asAfter = 0;
  for (long k = 1; k <= n; ++k) {
    SCOPED_TRACE("the displaying station killed before its change " + std::to_string(k) + " of " + std::to_string(n));
    restoreFolder();
    ASSERT_EQ(displayInChild(k), -1) << "the station was not killed";
    bool indexWhole = false;
    const std::vector<std::string> rows = rowsNow(&indexWhole);
    asBefore += rows == before;
    asAfter += rows == after;
    EXPECT_TRUE(indexWhole) << "Detail's index does not agree with its table";
    EXPECT_TRUE(rows == before || rows == after) << "the ticket is left between its mend's before and after";
    open();
    screen.reset();
    EXPECT_EQ(rowsNow(), after) << "the next display did not mend the ticket";
    if (HasFailure()) break;
  }
  std::printf("a display's mend killed at each of its %ld file changes: found as before %ld, as after %ld\n", n,
              asBefore, asAfter);
}

}  // namespace
}  // namespace wbtest
