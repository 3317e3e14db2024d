// Moving between tickets in key order, the ticket search, deleting and
// recalling tickets and lines, the display step's renumbering and stored
// sums, buttons by permission level, opening failures and DPROTECT.
#include <filesystem>
#include <fstream>

#include "screen_fixture.h"

namespace wbtest {
namespace {

// Drives the weighing screen through pressButton and direct calls, with the fixture's fakes
// standing in for dialogs, the clock, the indicator and ticket output, and checks the shown
// variables, tables and messages after each step. The messages.answers queue supplies the replies
// to confirmation boxes in order, and searchUi.search stands in for the search dialog.
// threeTickets builds tickets whose date-and-time key order differs from the order they were
// added, so moves prove they follow the key. TRPROC and DPROTECT are also called as free functions
// to check opening, failed opening and release.
class NavigationTest : public ScreenTest {
 protected:
  // Three tickets whose key order (date, time) differs from their numbers.
  void threeTickets() {
    // The key is date then time: A-FIRST (12 Jul, 08:00) sorts before B-MIDDLE (12 Jul, 10:00),
    // and C-LAST (1 Aug, 07:00) sorts last despite its earliest hour.
    clock.date = {2017, 7, 12};
    clock.time = {10, 0, 0};
    addTicket("B-MIDDLE", 2000, 200);
    clock.time = {8, 0, 0};
    addTicket("A-FIRST", 1000, 100);
    clock.date = {2017, 8, 1};
    clock.time = {7, 0, 0};
    addTicket("C-LAST", 3000, 300);
  }
  // Trimmed so the field's padding does not enter the comparisons.
  std::string shownId() { return trimmedVar("CIDCODE"); }
};

TEST_F(NavigationTest, MovesFollowTheTicketKey) {
  WeighingScreen& s = open();
  threeTickets();
  // After the adds, the last added ticket is the one shown.
  EXPECT_EQ(shownId(), "C-LAST");
  s.pressButton(kTop);
  EXPECT_EQ(shownId(), "A-FIRST");
  EXPECT_EQ(s.recordText(), "Record=1/3");
  s.pressButton(kBack);  // stays on the first
  EXPECT_EQ(shownId(), "A-FIRST");
  s.pressButton(kNext);
  EXPECT_EQ(shownId(), "B-MIDDLE");
  EXPECT_EQ(s.recordText(), "Record=2/3");
  EXPECT_EQ(num("CGROSS"), 2000);
  // With a single line, the header gross and the line gross hold the same value.
  EXPECT_EQ(num("CDGROSS"), 2000);
  s.pressButton(kNext);
  s.pressButton(kNext);  // stays on the last
  EXPECT_EQ(shownId(), "C-LAST");
  s.pressButton(kBack);
  EXPECT_EQ(shownId(), "B-MIDDLE");
  s.pressButton(kBottom);
  EXPECT_EQ(shownId(), "C-LAST");
  // Hitting either end shows no message.
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(NavigationTest, OneTicketStaysShownWhateverTheMove) {
  WeighingScreen& s = open();
  addTicket("ONLY", 1000, 100);
  for (int b : {kNext, kBack, kTop, kBottom, kNext, kBack}) {
    s.pressButton(b);
    EXPECT_EQ(shownId(), "ONLY") << b;
    EXPECT_EQ(s.recordText(), "Record=1/1");
  }
}

TEST_F(NavigationTest, SearchFindsForwardAndTheHighlightedTicketIsShown) {
  WeighingScreen& s = open();
  threeTickets();
  s.pressButton(kTop);
  std::vector<std::string> highlighted;
  // Whatever row is highlighted when this callback returns becomes the shown ticket; column 3
  // holds the identification.
  searchUi.search = [&](TicketSearch& t) {
    // The dialog opens on the shown ticket.
    highlighted.push_back(t.model().textAt(t.model().currentRow(), 3));
    // Only C-LAST is dated in August 2017, so the forward search from the top lands on it.
    t.searchText = "08/2017";
    t.search();
    highlighted.push_back(t.model().textAt(t.model().currentRow(), 3));
  };
  s.pressButton(kSearch);
  EXPECT_EQ(shownId(), "C-LAST");
  ASSERT_EQ(highlighted.size(), 2u);
  EXPECT_EQ(trimBlanks(highlighted[0]), "A-FIRST");

  // A blank text is contained in no ticket (the browse helpers' rule): the
  // highlighted ticket stays and the operator is told.
  searchUi.search = [&](TicketSearch& t) {
    t.top();
    t.searchText = "  ";
    t.search();
  };
  s.pressButton(kSearch);
  EXPECT_EQ(shownId(), "A-FIRST");
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "File Not Found");
  EXPECT_EQ(messages.shown[0].title, "DATA SEARCHING ...");
  // Nothing after the last ticket.
  searchUi.search = [&](TicketSearch& t) {
    // The search runs forward only, so from the last row A-FIRST is not found and a second message
    // follows.
    t.bottom();
    t.searchText = "A-FIRST";
    t.search();
  };
  s.pressButton(kSearch);
  EXPECT_EQ(shownId(), "C-LAST");
  EXPECT_EQ(messages.shown.size(), 2u);

  // Closing without a search keeps the ticket; the identification is searched too.
  searchUi.search = [&](TicketSearch& t) {
    t.top();
    // Lower-case text that is only part of the identification still finds B-MIDDLE.
    t.searchText = "b-mid";
    t.search();
  };
  s.pressButton(kSearch);
  EXPECT_EQ(shownId(), "B-MIDDLE");
}

TEST_F(NavigationTest, DeletingATicketMarksEveryLineAndRecallingRestoresThem) {
  WeighingScreen& s = open();
  addTicket("DEL", 1000, 100);
  addLine("ROCK", 2000, 200);
  addLine("SAND", 4000, 400);
  // Erase the middle line first.
  s.lines().goTop();
  s.lines().moveBy(1);
  messages.answers = {true};
  s.pressButton(kEraseLine);
  EXPECT_EQ(numField(wdata(), "GROSS"), 5000);

  // No changes nothing.
  messages.answers = {false};
  s.pressButton(kDelete);
  EXPECT_FALSE(wdata().deleted());
  EXPECT_EQ(messages.shown.back().text, "Delete");
  EXPECT_EQ(messages.shown.back().title, "Weighing Process");

  messages.answers = {true};
  s.pressButton(kDelete);
  EXPECT_TRUE(wdata().deleted());
  // Marking the ticket adds "*" to all three lines, including the one already erased, and zeroes
  // the header sums.
  EXPECT_EQ(linesOfShownTicket(), (std::vector<std::string>{"0001*", "0002*", "0003*"}));
  EXPECT_EQ(numField(wdata(), "GROSS"), 0);
  EXPECT_EQ(numField(wdata(), "TARE"), 0);
  EXPECT_EQ(s.statusText(), "[Delete]");
  for (int b : {kEdit, kPrint, kAppendLine, kEraseLine}) EXPECT_FALSE(s.buttonEnabled(b)) << b;
  EXPECT_TRUE(s.buttonEnabled(kDelete));
  s.pressButton(kEdit);  // disabled: nothing happens

  // Delete on a marked ticket recalls it and every line, so the sums come back whole: gross 1000 +
  // 2000 + 4000 = 7000 and tare 100 + 200 + 400 = 700.
  messages.answers = {true};
  s.pressButton(kDelete);
  EXPECT_EQ(messages.shown.back().text, "Cancel");
  EXPECT_FALSE(wdata().deleted());
  EXPECT_EQ(linesOfShownTicket(), (std::vector<std::string>{"0001", "0002", "0003"}));
  EXPECT_EQ(numField(wdata(), "GROSS"), 7000);
  EXPECT_EQ(numField(wdata(), "TARE"), 700);
  EXPECT_EQ(s.statusText(), "Print=0");
}

TEST_F(NavigationTest, ErasingTheOnlyLineZeroesTheSumsAndRecallBringsThemBack) {
  WeighingScreen& s = open();
  addTicket("ONE", 1000, 100);
  messages.answers = {true};
  s.pressButton(kEraseLine);
  // Erasing the only line marks it; the second Erase on the marked line recalls it.
  EXPECT_EQ(linesOfShownTicket(), std::vector<std::string>{"0001*"});
  EXPECT_EQ(numField(wdata(), "GROSS"), 0);
  EXPECT_TRUE(s.lines().deletedAt(s.lines().currentRow()));
  messages.answers = {true};
  s.pressButton(kEraseLine);
  EXPECT_EQ(linesOfShownTicket(), std::vector<std::string>{"0001"});
  EXPECT_EQ(numField(wdata(), "GROSS"), 1000);
}

TEST_F(NavigationTest, EditOnAMarkedTicketIsRefused) {
  WeighingScreen& s = open();
  addTicket("X", 1000, 100);
  messages.answers = {true};
  s.pressButton(kDelete);
  // Even when called directly, the rule holds through the button's own check.
  s.TRDISP();
  EXPECT_FALSE(s.buttonEnabled(kEdit));
}

TEST_F(NavigationTest, DisplayRenumbersLinesAndRewritesStaleSums) {
  WeighingScreen& s = open();
  addTicket("RENUM", 1000, 100);
  addLine("ROCK", 2000, 200);
  addLine("SAND", 3000, 300);
  const std::string key = ticketKeyOf(wdata());
  // Lines 0001, 0003, 0004 (as a pack would leave them) and a stale header sum.
  dbf::Area& d = detail();
  rt.tables().select(d.number());
  d.goBottom();
  ASSERT_TRUE(rt.access().REC_LOCK(0));
  d.putChar(d.fieldIndex("INDENT"), key + "0004");
  d.unlock();
  d.seekBytes(key + "0002");
  ASSERT_TRUE(rt.access().REC_LOCK(0));
  d.putChar(d.fieldIndex("INDENT"), key + "0003");
  d.unlock();
  dbf::Area& w = wdata();
  rt.tables().select(w.number());
  ASSERT_TRUE(rt.access().REC_LOCK(0));
  // A stale header gross; the display step rewrites it from the lines as 1000 + 2000 + 3000 =
  // 6000.
  w.putNum(w.fieldIndex("GROSS"), 1);
  w.unlock();
  s.TRDISP();
  EXPECT_EQ(linesOfShownTicket(), (std::vector<std::string>{"0001", "0002", "0003"}));
  EXPECT_EQ(numField(wdata(), "GROSS"), 6000);
  EXPECT_EQ(s.lines().textAt(0, 0), "0001");
  EXPECT_EQ(s.lines().textAt(2, 0), "0003");

  // Two lines with the same number get consecutive numbers.
  d.seekBytes(key + "0003");
  rt.tables().select(d.number());
  ASSERT_TRUE(rt.access().REC_LOCK(0));
  d.putChar(d.fieldIndex("INDENT"), key + "0002");
  d.unlock();
  s.TRDISP();
  EXPECT_EQ(linesOfShownTicket(), (std::vector<std::string>{"0001", "0002", "0003"}));
}

// One permission level and the buttons that must be enabled at it; all others must be disabled.
struct LevelCase {
  int level;
  std::vector<int> available;
};

TEST_F(NavigationTest, ButtonsFollowThePermissionLevel) {
  const std::vector<int> browse = {kBack, kNext, kTop, kBottom, kSearch, kExit};
  // The browse buttons are available at every level, so each case lists only its extras.
  auto plus = [&browse](std::vector<int> more) {
    more.insert(more.end(), browse.begin(), browse.end());
    return more;
  };
  const LevelCase cases[] = {
      {0, browse},
      {1, browse},
      {2, plus({kPrint})},
      {3, plus({kPrint, kAdd, kAppendLine})},
      {4, plus({kPrint, kAdd, kAppendLine, kEdit, kEraseLine})},
      {5, plus({kPrint, kAdd, kAppendLine, kEdit, kEraseLine, kDelete})},
      {6, plus({kPrint, kAdd, kAppendLine, kEdit, kEraseLine, kDelete})},
  };
  // The ticket is added at level 6, then the screen is dropped so each case opens a fresh screen
  // at its own level.
  open(6);
  addTicket("LEVELS", 1000, 100);
  screen.reset();
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.level);
    WeighingScreen& s = open(c.level);
    EXPECT_EQ(rt.vars().number("CTRUSLEVEL"), c.level);
    std::vector<int> disabled;
    for (int b = 1; b <= kButtons; ++b) {
      const bool expected = std::find(c.available.begin(), c.available.end(), b) != c.available.end();
      EXPECT_EQ(s.buttonEnabled(b), expected) << "button " << b;
      if (!expected) disabled.push_back(b);
    }
    // A disabled button does nothing.
    messages.answers = {true, true};
    for (int b : disabled) s.pressButton(b);
    // Step 0 shows that no disabled Add or Edit entered its entry state.
    EXPECT_EQ(s.step(), 0);
    EXPECT_EQ(wdata().recCount(), 1);
    EXPECT_FALSE(wdata().deleted());
    screen.reset();
  }
}

TEST_F(NavigationTest, PrintAndSerialOutputGoToTheTicketOutput) {
  WeighingScreen& s = open();
  addTicket("PRN", 1000, 100);
  s.pressButton(kPrint);
  // The second argument selects the right button: a left Print gives PROPRN(1), a right Print
  // gives PROPRN(2), and activating a line gives BARPRN.
  s.pressButton(kPrint, true);
  s.pressButton(kTop, true);  // only Print answers the right button
  s.lineActivated();
  EXPECT_EQ(output.calls, (std::vector<std::string>{"PROPRN(1)", "PROPRN(2)", "BARPRN"}));
}

TEST_F(NavigationTest, AMissingTableMeansNoScreenAndNothingLeftOpen) {
  // Without this table the opening fails, so TRPROC must report it, never run the screen, and
  // release the areas and variables it had created.
  std::filesystem::remove(folder + "Subcon.dbf");
  int screens = 0;
  struct CountingUi : FakeSearchUi {
    int* n;
    void runScreen(WeighingScreen&) override { ++*n; }
  } ui;
  ui.n = &screens;
  TRPROC(ScreenServices{rt, picker, weights, clock, &output}, ui, 6);
  EXPECT_EQ(screens, 0);
  EXPECT_FALSE(messages.shown.empty());
  EXPECT_EQ(rt.tables().area("wdata"), nullptr);
  EXPECT_EQ(rt.tables().area("cartype"), nullptr);
  EXPECT_FALSE(rt.vars().exists("CSTEP"));
  EXPECT_FALSE(rt.vars().exists("CIDCODE"));
}

TEST_F(NavigationTest, TrprocRunsTheScreenAndReleasesEverything) {
  int screens = 0;
  struct CountingUi : FakeSearchUi {
    int* n;
    void runScreen(WeighingScreen& s) override {
      ++*n;
      EXPECT_EQ(s.recordText(), "Record=0/0");
      s.pressButton(kAdd);  // then the screen is closed in state 1
    }
  } ui;
  ui.n = &screens;
  TRPROC(ScreenServices{rt, picker, weights, clock, &output}, ui, 6);
  EXPECT_EQ(screens, 1);
  EXPECT_FALSE(rt.vars().exists("CSTEP"));
  EXPECT_EQ(rt.tables().area("wdata"), nullptr);
  // The number drawn in state 1 is not given again.
  TRPROC(ScreenServices{rt, picker, weights, clock, &output}, ui, 6);
  WeighingScreen& s = open();
  s.pressButton(kAdd);
  EXPECT_EQ(var("CTICKET"), "0000000003");
}

TEST_F(NavigationTest, DprotectWritesTheFirstByteOnly) {
  registerScreenFunctions(rt);
  const std::string path = folder + "WData.dbf";
  // Through the evaluator DPROTECT returns logical true; logicalOr(false) turns any non-logical
  // result into a failure.
  EXPECT_TRUE(rt.eval().eval("DPROTECT(3)").value.logicalOr(false));
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(in.get(), 3);
  // A value of 300 is refused, as is a CDRV2 folder that does not exist.
  EXPECT_FALSE(DPROTECT(rt, 300));
  rt.vars().set("CDRV2", Value(folder + "missing/"));
  EXPECT_FALSE(DPROTECT(rt, 3));
}

}  // namespace
}  // namespace wbtest
