// The busy sign on the real weighing screen (offscreen, driven by clicks):
// each kind of wait the screen meets when another station holds a table
// (opening it, a record lock, a file lock, an append) shows the busy cursor
// once it has lasted half a second, takes it away when the wait ends, and a
// wait that runs out ends with one message that names the table.
//
// The other station is a second workspace on the same files: its locks are
// open-file-description locks, which conflict with ours as another
// process's do. The data layer's clock and pause are the test's, so the
// waits are measured in tries and the other station lets go at a chosen try.
#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>

#include <fstream>

#include "data/dbf/paths.h"
#include "dialog_fixture.h"
#include "kit/qt_services.h"
#include "support/counting_prints.h"
#include "ticket/screen_output.h"
#include "weighing/weighing_dialog.h"

namespace wbtest {
namespace {

// The program's busy cursor, with a record of when it went up and down
// (counted in messages shown so far).
struct WatchedCursor : BusySign {
  kit::QtBusyCursor cursor;
  kit::FakeMessageService* messages = nullptr;
  std::vector<std::string> seen;
  const double* clock = nullptr;
  double shownAt = 0, hiddenAt = 0;
  void show() override {
    shownAt = *clock;
    cursor.show();
    seen.push_back("show after " + std::to_string(messages->shown.size()));
  }
  void hide() override {
    hiddenAt = *clock;
    cursor.hide();
    seen.push_back("hide after " + std::to_string(messages->shown.size()));
  }
};

bool busyCursorShown() {
  const QCursor* c = QApplication::overrideCursor();
  return c && c->shape() == Qt::WaitCursor;
}

class BusySignTest : public DialogScreenTest {
 protected:
  BusySignTest() {
    sign.messages = &messages;
    sign.clock = &now;
    rt.access().setBusySign(&sign);
    // A tenth of a second passes with every look at the clock.
    rt.access().setClock([this] { return now += 0.1; });
  }
  ~BusySignTest() override {
    dialog.reset();
    rt.access().setBusySign(nullptr);
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  }

  // The other station lets go after `tries` pauses of an endless wait; what
  // the operator sees at that moment is kept.
  void releaseAfter(int tries, std::function<void()> release) {
    rt.access().setPause([this, tries, release] {
      if (++pauses != tries) return;
      cursorWhileWaiting = busyCursorShown();
      messagesWhileWaiting = messages.shown.size();
      release();
    });
  }

  std::string table(const char* name) { return resolvePath(folder + name); }

  // One wait showed the sign and ended without a message; `before`
  // messages (a question) came before it.
  void expectOneQuietWait(std::size_t before = 0) {
    EXPECT_TRUE(cursorWhileWaiting);
    EXPECT_EQ(messagesWhileWaiting, before);
    const std::string n = std::to_string(before);
    EXPECT_EQ(sign.seen, (std::vector<std::string>{"show after " + n, "hide after " + n}));
    EXPECT_FALSE(busyCursorShown());
    EXPECT_EQ(messages.shown.size(), before) << ::testing::PrintToString(shown());
  }

  // The screen with a ticket output that counts what it prints: one ticket
  // saved and printed once, the template work table made and used while
  // nobody held it.
  void openScreenThatPrintedOnce() {
    printServices.pause = [](double) {};
    printOut = std::make_unique<ticket::ScreenTicketOutput>(rt, printServices);
    rt.vars().declarePublic("CDRV4", Value(folder));
    rt.vars().declarePublic("CPRINTER", Value("N"));
    std::ofstream(folder + "TICKET.txt") << "";
    screen = std::make_unique<WeighingScreen>(ScreenServices{rt, picker, weights, clock, printOut.get()}, 6);
    screen->ui = &searchUi;
    ASSERT_TRUE(screen->open());
    screen->TRDISP();
    addTicket("AB-1", 12000, 1500);
    show();
    click(kPrint);
    ASSERT_EQ(prints.begun, 1);
    ASSERT_TRUE(messages.shown.empty()) << ::testing::PrintToString(shown());
    sign.seen.clear();
  }

  CountingPrints prints;
  kit::FakeBeeper tones;
  ticket::TicketServices printServices{prints, tones};
  std::unique_ptr<ticket::ScreenTicketOutput> printOut;
  WatchedCursor sign;
  double now = 1000;
  int pauses = 0;
  bool cursorWhileWaiting = false;
  std::size_t messagesWhileWaiting = 0;
  dbf::Workspace other;
};

// Opening: the screen's tickets held exclusively by another station. The
// open is tried for ten seconds under the busy cursor; the cursor goes before
// the one message, which names the table, and no screen opens.
TEST_F(BusySignTest, AnOpenThatRunsOutNamesTheTableAfterTheCursorGoes) {
  ASSERT_TRUE(other.open(table("WData"), "", true));
  struct NoScreen : ScreenUi {
    int shown = 0;
    void runScreen(WeighingScreen&) override { ++shown; }
    void runSearch(TicketSearch&) override {}
  } ui;
  TRPROC(ScreenServices{rt, picker, weights, clock, &output}, ui, 6);
  EXPECT_EQ(ui.shown, 0);
  EXPECT_EQ(sign.seen, (std::vector<std::string>{"show after 0", "hide after 0"}));
  EXPECT_FALSE(busyCursorShown());
  EXPECT_EQ(shown(), std::vector<std::string>{"WData : File Open Error"});
  EXPECT_FALSE(rt.vars().exists("CSTEP"));  // the screen has ended
}

// A record lock: Save of an edited ticket waits for the header row another
// station has locked, under the busy cursor, and stores once it is free.
TEST_F(BusySignTest, ASaveWaitingForALockedRowShowsTheCursorUntilTheRowIsFree) {
  open();
  addTicket("AB-1", 12000, 1500);
  show();
  click(kEdit);
  ASSERT_EQ(screen->step(), kEditingTicket);
  typeInto("CDTARE", "2000");
  ASSERT_TRUE(other.open(table("WData")));
  other.current().goTo(1);
  ASSERT_TRUE(other.current().lockRecord());
  releaseAfter(20, [this] { other.current().unlock(); });
  click(kSave);
  EXPECT_EQ(screen->step(), kBrowsing);
  EXPECT_EQ(pauses, 20);
  expectOneQuietWait();
  EXPECT_DOUBLE_EQ(numField(wdata(), "TARE"), 2000);
}

// A file lock: Delete waits while another station holds the whole table.
TEST_F(BusySignTest, ADeleteWaitingForALockedTableShowsTheCursorUntilTheTableIsFree) {
  open();
  addTicket("AB-1", 12000, 1500);
  show();
  ASSERT_TRUE(other.open(table("WData")));
  ASSERT_TRUE(other.current().lockFile());
  releaseAfter(20, [this] { other.current().unlock(); });
  messages.answers = {true};
  click(kDelete);
  EXPECT_EQ(pauses, 20);
  expectOneQuietWait(1);  // the question, asked before the wait
  EXPECT_TRUE(wdata().deleted());
}

// An append: the new ticket's line waits while another station holds the
// line table, and the ticket is stored once, when it is free.
TEST_F(BusySignTest, ANewTicketWaitingToAppendShowsTheCursorUntilTheTableIsFree) {
  open();
  show();
  click(kAdd);
  ASSERT_EQ(screen->step(), kNewTicket);
  typeInto("CIDCODE", "AB-2");
  typeInto("CCARTYPE", "TR10");
  typeInto("CCOMPANY", "ACME");
  typeInto("CSUBCON", "SELF");
  typeInto("CPRODUCT", "SAND");
  weights.weights = {12000, 1500};
  click(kGross);
  click(kTare);
  ASSERT_TRUE(other.open(table("Detail")));
  ASSERT_TRUE(other.current().lockFile());
  releaseAfter(20, [this] { other.current().unlock(); });
  click(kSave);
  EXPECT_EQ(screen->step(), kBrowsing) << ::testing::PrintToString(shown());
  EXPECT_EQ(pauses, 20);
  expectOneQuietWait();
  EXPECT_EQ(wdata().recCount(), 1);
  EXPECT_EQ(detail().recCount(), 1);
}

// The template work table: another station of the same user has it open
// when Print is clicked. The table is waited for once, ten seconds in all,
// under the busy cursor; then one message names it and nothing prints.
TEST_F(BusySignTest, PrintWhileAnotherStationHoldsTheWorkTableWaitsTenSecondsAndNamesTheTable) {
  ASSERT_NO_FATAL_FAILURE(openScreenThatPrintedOnce());

  ASSERT_TRUE(other.open(table("P_ADMIN")));
  const double clicked = now;
  click(kPrint);
  EXPECT_EQ(prints.begun, 1);
  EXPECT_EQ(sign.seen, (std::vector<std::string>{"show after 0", "hide after 0"}));
  EXPECT_FALSE(busyCursorShown());
  EXPECT_EQ(shown(), std::vector<std::string>{"P_ADMIN : Printer Not Ready!"});
  EXPECT_EQ(messages.shown[0].title, "Printing Section");
  // One limit of ten seconds, not one for the creation and one more for the open.
  EXPECT_GE(sign.hiddenAt - clicked, 9.9);
  EXPECT_LE(sign.hiddenAt - clicked, 10.5);
  EXPECT_EQ(numField(wdata(), "PRINT"), 1);  // the counter stays

  // Once the other station lets go, Print works again.
  other.closeAll();
  messages.shown.clear();
  click(kPrint);
  EXPECT_EQ(prints.begun, 2);
  EXPECT_TRUE(messages.shown.empty()) << ::testing::PrintToString(shown());
}

// The one limit is shared: the other station lets go of the work table
// after six seconds, so it is made anew, and takes it again before it is
// opened. The open waits only for what is left of the ten seconds.
TEST_F(BusySignTest, TheWorkTableWaitsOneLimitForItsMakingAndItsOpening) {
  ASSERT_NO_FATAL_FAILURE(openScreenThatPrintedOnce());

  const std::string dbf = table("P_ADMIN") + ".dbf";
  auto inode = [&dbf] {
    struct stat st {};
    return ::stat(dbf.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  ASSERT_TRUE(other.open(table("P_ADMIN")));
  const ino_t held = inode();
  ASSERT_NE(held, 0u);
  const double clicked = now;
  int phase = 0;
  rt.access().setClock([&] {
    now += 0.1;
    if (phase == 0 && now - clicked >= 6) {
      other.closeAll();  // lets go: the table is made anew
      phase = 1;
    } else if (phase == 1 && inode() != held) {
      EXPECT_TRUE(other.open(table("P_ADMIN"), "", true));  // and takes it before it is opened
      phase = 2;
    }
    return now;
  });
  click(kPrint);
  EXPECT_EQ(phase, 2);
  EXPECT_EQ(prints.begun, 1);
  EXPECT_EQ(shown(), std::vector<std::string>{"P_ADMIN : Printer Not Ready!"});
  EXPECT_EQ(sign.seen, (std::vector<std::string>{"show after 0", "hide after 0", "show after 0", "hide after 0"}));
  EXPECT_LE(sign.hiddenAt - clicked, 10.5) << "the making and the opening each waited a limit of their own";
  other.closeAll();
}

}  // namespace
}  // namespace wbtest
